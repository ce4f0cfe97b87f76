#!/usr/bin/env bash
# The manual page renders without a single warning, has every section a
# reader looks for, and describes every option the program's own usage text
# lists.
# Usage: manual_test.sh PAGE QUORVANE
set -euo pipefail
page=$1
quorvane=$2
# shellcheck source=tests/shell/check.sh
source "$(dirname "$0")/check.sh"


# groff with every warning switched on: nothing may be said.
groff -man -Tutf8 -ww -P-cbou "$page" >"$scratch/page.txt" 2>"$scratch/groff.txt"
if [ -s "$scratch/groff.txt" ]; then
  fail "groff warns:"
  cat "$scratch/groff.txt" >&2
fi

# mandoc's checker is stricter about the macros themselves.
if ! mandoc -Tlint "$page" >"$scratch/lint.txt" 2>&1 || [ -s "$scratch/lint.txt" ]; then
  fail "mandoc -Tlint reports:"
  cat "$scratch/lint.txt" >&2
fi

for section in NAME SYNOPSIS DESCRIPTION DIALOGUE OPTIONS FILES 'EXIT STATUS' ENVIRONMENT EXAMPLES 'SEE ALSO'; do
  grep -qx "$section" "$scratch/page.txt" || fail "no section $section"
done

# The OPTIONS section, as rendered: from its heading to the next heading.
sed -n '/^OPTIONS$/,/^[A-Z]/p' "$scratch/page.txt" >"$scratch/options.txt"
"$quorvane" --help | grep -oE '(^|[ ,])--?[a-z-]*' | tr -d ' ,' | sort -u >"$scratch/help-options.txt"
[ -s "$scratch/help-options.txt" ] || fail "no option found in the usage text"
while read -r option; do
  grep -qE -- "(^|[ ,])$option([ ,=]|$)" "$scratch/options.txt" || fail "option $option of the usage text is not in OPTIONS"
done <"$scratch/help-options.txt"

# The environment variables the program reads.
for variable in QUORVANE_THREADS SOURCE_DATE_EPOCH; do
  sed -n '/^ENVIRONMENT$/,/^[A-Z]/p' "$scratch/page.txt" | grep -q "^ *$variable$" || fail "$variable not in ENVIRONMENT"
done

exit $failed
