#!/bin/bash
# Merges the summaries of the tasks of quorvane-array.sbatch into
# OUT/summary.tsv: one header, then one line for every table of the
# batch's list (OUT/tables.txt, shared out in OUT/shares shares), in the
# list's order, its run folder as task-k/RUN. A table whose task left no
# line for it (a task cancelled, never run, or still running) gets the
# status "missing". Lists every table whose run did not end with status 0
# ("failed: ...") and every missing one ("missing: ... (task k)").
# Exit status 0 when every table's run ended with 0, 1 when some failed,
# 2 when some are missing (or the batch's list is not in OUT).
# Usage: merge-summaries.sh OUT
set -euo pipefail
export LC_ALL=C
me=merge-summaries.sh
out=${1:?usage: merge-summaries.sh OUT}
if [ ! -r "$out/tables.txt" ] || [ ! -r "$out/shares" ]; then
  echo "$me: no tables.txt and shares in $out: not a folder of quorvane-array.sbatch" >&2
  exit 2
fi
shares=$(cat "$out/shares")

# The list first, then every task's summary, each after its task number.
inputs=("$out/tables.txt")
for ((k = 0; k < shares; k++)); do
  [ -r "$out/task-$k/summary.tsv" ] && inputs+=("task=$k" "$out/task-$k/summary.tsv")
done
merged=$(mktemp "$out/.summary.tsv.XXXXXX")
set +e
awk -v shares="$shares" -v merged="$merged" '
  BEGIN { FS = "\t"; OFS = "\t"; header = "table\trun\tstatus\tseconds\terror\twhy" }
  # A name as the batch writes it in its summary; bytes above 127 are
  # kept, and `ascii` says whether there were none (the batch escapes those
  # that are not UTF-8, so only an ASCII name can be compared).
  function escaped(s,    i, c, t) {
    t = ""
    ascii = 1
    for (i = 1; i <= length(s); i++) {
      c = substr(s, i, 1)
      if (c == "\\") t = t "\\\\"
      else if (c == "\t") t = t "\\t"
      else if (c > "\177") { t = t c; ascii = 0 }
      else if (c == "\r") t = t "\\r"
      else if (c < " " || c == "\177") t = t sprintf("\\x%02X", index("\001\002\003\004\005\006\007\010\011\012\013\014\015\016\017\020\021\022\023\024\025\026\027\030\031\032\033\034\035\036\037", c))
      else t = t c
    }
    return t
  }
  FILENAME == ARGV[1] {
    if ($0 ~ /[^ \t]/) {
      k = (FNR - 1) % shares
      count[k]++
      name[k, count[k]] = $0
      order[++total] = k SUBSEP count[k]
    }
    next
  }
  FNR == 1 { header = $0; next }
  { got[task]++; line[task, got[task]] = $0 }
  END {
    print header > merged
    for (i = 1; i <= total; i++) {
      split(order[i], at, SUBSEP)
      k = at[1]; j = at[2]
      shown = escaped(name[k, j])
      if (got[k] != count[k] || split(line[k, j], field, "\t") < 3 || (ascii && field[1] != shown)) {
        print shown, "", "missing", "", "no line in task-" k "/summary.tsv", "" > merged
        print "missing: " shown " (task " k ")"
        missing = 1
        continue
      }
      $0 = line[k, j]
      if ($2 != "") $2 = "task-" k "/" $2
      print > merged
      if ($3 != "0") {
        print "failed: " $1 " (status " $3 ")" ($5 == "" ? "" : ": " $5)
        failed = 1
      }
    }
    exit missing ? 2 : failed ? 1 : 0
  }
' "${inputs[@]}"
status=$?
set -e
if [ $status -gt 2 ]; then
  rm -f "$merged"
  exit $status
fi
mv -f "$merged" "$out/summary.tsv"
exit $status
