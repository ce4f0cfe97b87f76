#!/bin/bash
# Merges the summaries of the tasks of quorvane-array.sbatch: writes
# OUT/summary.tsv (one header, then every task's lines, their run folders
# as task-k/RUN) and lists every table whose run did not end with status 0.
# Exit status 0 when there is none, 1 otherwise, 2 when no summary is found.
# Usage: merge-summaries.sh OUT
set -euo pipefail
out=${1:?usage: merge-summaries.sh OUT}
shopt -s nullglob
summaries=("$out"/task-*/summary.tsv)
if [ ${#summaries[@]} -eq 0 ]; then
  echo "merge-summaries.sh: no summary in $out/task-*/" >&2
  exit 2
fi
awk -F'\t' -v OFS='\t' '
  FNR == 1 { if (NR == 1) print; task = FILENAME; sub(/\/summary\.tsv$/, "", task); sub(/.*\//, "", task); next }
  { $2 = task "/" $2; print }
' "${summaries[@]}" >"$out/summary.tsv"
awk -F'\t' 'NR > 1 && $3 != "0" { print "failed: " $1 " (status " $3 ")" ($5 == "" ? "" : ": " $5); bad = 1 }
  END { exit bad }' "$out/summary.tsv"
