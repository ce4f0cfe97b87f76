#!/usr/bin/env bash
# The cluster example's scripts without a cluster: every task of the array
# script run by hand as Slurm would start it, one of them left out as if
# cancelled, the merge naming exactly its tables as missing; that task then
# submitted again alone (Slurm then says it is task 0 of 1 of its array,
# which must not matter), and the merge listing every table once, the two
# failures named. A task given another list or number of shares is refused.
# Usage: cluster_scripts_test.sh SLURM_EXAMPLES QUORVANE
set -euo pipefail
export LC_ALL=C
examples=$(realpath "$1")
export QUORVANE
QUORVANE=$(realpath "$2")
# shellcheck source=tests/shell/check.sh
source "$(dirname "$0")/check.sh"

work="$scratch/my work"
mkdir -p "$work/calc one" "$work/calc two"
: >"$work/tables.txt"
for k in $(seq 0 29); do
  table="$work/calc $([ $((k % 2)) -eq 0 ] && echo one || echo two)/table $k.dat"
  if [ $k -eq 7 ] || [ $k -eq 22 ]; then
    printf '1 1\n' >"$table"  # a single point: the run stops with an error
  else
    awk -v k=$k 'BEGIN { for (i = 0; i < 60; i++) printf "%.2f %.5f\n", 700 + 0.1 * i, 1 + sin(i / 7 + k) }' >"$table"
  fi
  printf '%s\n' "$table" >>"$work/tables.txt"
done
printf '%s\n' 1 n n >"$work/answers.txt"
out="$work/out dir"

# Task k of an array submitted as --array=FIRST-LAST.
task() {
  local k=$1 first=$2 last=$3
  shift 3
  (cd "$work" && SLURM_ARRAY_TASK_ID=$k SLURM_ARRAY_TASK_MIN=$first SLURM_ARRAY_TASK_MAX=$last \
    SLURM_ARRAY_TASK_COUNT=$((last - first + 1)) bash "$examples/quorvane-array.sbatch" "$@" >"$work/task-$k.out" 2>&1)
}

for k in 0 1 2 4; do
  status=0
  task $k 0 4 5 tables.txt answers.txt "$out" || status=$?
  expected=0
  [ $k -eq 2 ] && expected=1  # tables 7 and 22 are task 2's
  [ $status -eq $expected ] || fail "task $k ended with $status, not $expected: $(cat "$work/task-$k.out")"
done

merge() { "$examples/merge-summaries.sh" "$out" >"$work/merge.txt" 2>&1; }
status=0
merge || status=$?
[ $status -eq 2 ] || fail "merge without task 3 ended with $status, not 2"
expected=""
for k in 3 8 13 18 23 28; do expected+="missing: $work/calc $([ $((k % 2)) -eq 0 ] && echo one || echo two)/table $k.dat (task 3)"$'\n'; done
[ "$(grep '^missing' "$work/merge.txt")" = "${expected%$'\n'}" ] || fail "missing tables listed: $(cat "$work/merge.txt")"
[ "$(($(wc -l <"$out/summary.tsv") - 1))" -eq 30 ] || fail "the merged summary does not have 30 tables"

# Task 3 again, alone: its own share, nothing else.
task 3 3 3 5 tables.txt answers.txt "$out" || fail "task 3 again ended with $?: $(cat "$work/task-3.out")"
grep -qx "task 3 of 5: 6 tables" "$work/task-3.out" || fail "task 3 again: $(cat "$work/task-3.out")"
[ "$(($(wc -l <"$out/task-3/summary.tsv") - 1))" -eq 6 ] || fail "task 3 again ran $(cat "$out/task-3/summary.tsv")"
status=0
merge || status=$?
[ $status -eq 1 ] || fail "merge of all tasks ended with $status, not 1: $(cat "$work/merge.txt")"
expected="failed: $work/calc two/table 7.dat (status 1): STOP Error"$'\n'"failed: $work/calc one/table 22.dat (status 1): STOP Error"
[ "$(cat "$work/merge.txt")" = "$expected" ] || fail "merge reported: $(cat "$work/merge.txt")"
# One line a table, in the order of the list, each with its run's graph.
[ "$(tail -n +2 "$out/summary.tsv" | cut -f1)" = "$(cat "$work/tables.txt")" ] || fail "the merged summary's tables: $(cut -f1 "$out/summary.tsv")"
while IFS=$'\t' read -r table run status _; do
  [ "$status" = 0 ] || continue
  [ -s "$out/$run/graph.ps" ] || fail "no graph for $table in $run"
done < <(tail -n +2 "$out/summary.tsv")

# Another list or number of shares into the same OUT is refused.
head -n 10 "$work/tables.txt" >"$work/fewer.txt"
task 0 0 4 5 fewer.txt answers.txt "$out" && fail "a task with another list was not refused"
grep -q "was started with another list of tables" "$work/task-0.out" || fail "$(cat "$work/task-0.out")"
task 0 0 3 4 tables.txt answers.txt "$out" && fail "a task with another number of shares was not refused"
grep -q "was started with another number of shares" "$work/task-0.out" || fail "$(cat "$work/task-0.out")"
task 5 0 5 5 tables.txt answers.txt "$out" && fail "task 5 of 5 shares was not refused"

exit $failed
