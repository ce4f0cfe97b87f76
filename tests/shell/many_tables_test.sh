#!/usr/bin/env bash
# Runs the README's example for many tables at once, exactly as it stands
# there, on the bundled example tables and a few more, and checks that it
# reports exactly the runs that failed and that every other run drew its
# graph from the answers file in a folder of its own.
# Usage: many_tables_test.sh README EXAMPLES_FOLDER QUORVANE
set -euo pipefail
export LC_ALL=C
readme=$(realpath "$1")
examples=$(realpath "$2")
quorvane=$(realpath "$3")
# shellcheck source=tests/shell/check.sh
source "$(dirname "$0")/check.sh"

# The shell block that follows the example's marker line.
example=$(awk '/<!-- example: many tables/ { found = 1; next }
               found && /^```sh$/ { inside = 1; next }
               inside && /^```$/ { exit }
               inside { print }' "$readme")
[ -n "$example" ] || { echo "FAIL: no example block in $readme" >&2; exit 1; }

tables=$scratch/tables
mkdir "$tables"
cp "$examples"/*.dat "$tables/"
# Names that need quoting and "--".
cp "$examples/spectrum.dat" "$tables/my table.dat"
cp "$examples/spectrum.dat" "$tables/-dash.dat"
# A good table whose run cannot write its graph: graph.ps is a folder.
cp "$examples/spectrum.dat" "$tables/broken.dat"
mkdir -p "$tables/runs/broken/graph.ps"
# A table of one line: its run stops after an explanatory line.
printf '1.0 2.0\n' >"$tables/one-line.dat"

(cd "$scratch" && PATH="$(dirname "$quorvane"):$PATH" sh -c "$example" >"$scratch/report.txt" 2>"$scratch/stderr.txt") ||
  fail "the example ended with status $?"
[ -s "$scratch/stderr.txt" ] && fail "the example wrote to standard error: $(cat "$scratch/stderr.txt")"
# The expected report. The broken run ends with status 2 (a file that
# cannot be written). How a stop ends is the program's own business: its
# status is taken from the same run made alone, with the example's answers
# file, and a non-zero one must be reported.
expected="failed: broken.dat (exit status 2)"
mkdir "$scratch/alone"
cp "$tables/one-line.dat" "$scratch/alone/"
status=0
(cd "$scratch/alone" && "$quorvane" -- one-line.dat <"$tables/answers.txt" >/dev/null 2>&1) || status=$?
[ "$status" -eq 0 ] || expected+=$'\n'"failed: one-line.dat (exit status $status)"
reported=$(sort "$scratch/report.txt")
[ "$reported" = "$(sort <<<"$expected")" ] || fail "reported:"$'\n'"$reported"$'\n'"expected:"$'\n'"$expected"

# Every other run drew its graph in its own folder, with the answers of the
# file: the straight-line background leads to the question on the spectra
# as read.
for table in "$examples"/*.dat "$tables/my table.dat" "$tables/-dash.dat"; do
  name=$(basename "$table" .dat)
  run=$tables/runs/$name
  [ -s "$run/graph.ps" ] || fail "$name: no graph.ps in $run"
  [ -s "$run/errors.txt" ] && fail "$name: $(cat "$run/errors.txt")"
  grep -q 'want to see original data' "$run/console.txt" || fail "$name: the answers file was not read"
done

exit $failed
