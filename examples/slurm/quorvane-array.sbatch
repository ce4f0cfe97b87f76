#!/bin/bash
#SBATCH --job-name=quorvane
#SBATCH --array=0-3
#SBATCH --cpus-per-task=2
#SBATCH --output=quorvane-%A_%a.out
# Draws every table of a list with quorvane, shared out over the tasks of a
# Slurm job array: the list is cut into SHARES shares, and task k (its
# array index) takes lines k+1, k+1+SHARES, k+1+2*SHARES, ... and runs
# `quorvane --batch` on them into OUT/task-k/ (its run folders and its
# summary.tsv), as many runs at a time as the task has processors.
# SHARES is given on the command line, so that a task submitted again
# alone (sbatch --array=3 ... with the same arguments) takes the same
# share. The first task keeps the list and SHARES in OUT/tables.txt and
# OUT/shares; every task refuses to work into an OUT started with another
# list or number of shares. Afterwards, merge-summaries.sh OUT writes
# OUT/summary.tsv for all tables and lists the failed and the missing ones.
#
# Usage: sbatch --array=0-<SHARES-1> quorvane-array.sbatch SHARES LIST ANSWERS OUT [OPTION]...
#   SHARES   the number of shares, the same for every submission
#   LIST     a file of table paths, one a line
#   ANSWERS  the answers to the dialogue of every run, one a line
#   OUT      the output folder all tasks share (on a shared file system)
#   OPTION   further options of --batch: --kind xas, --pdf, --png, --force...
# A task ends with the batch's status: 0 when all its runs did. QUORVANE
# names the program when it is not on PATH. A task run again skips the
# tables it has done, unless what was asked changed.
set -euo pipefail
if [ $# -lt 4 ]; then
  sed -n '6,26p' "$0" >&2
  exit 2
fi
shares=$1
list=$2
answers=$3
out=$4
shift 4
me=quorvane-array.sbatch
if ! [[ $shares =~ ^[1-9][0-9]*$ ]]; then
  echo "$me: SHARES must be a whole number from 1, not '$shares'" >&2
  exit 2
fi
task=${SLURM_ARRAY_TASK_ID:-0}
if [ "$task" -ge "$shares" ]; then
  echo "$me: task $task, but there are $shares shares (tasks 0 to $((shares - 1)))" >&2
  exit 2
fi
[ -r "$list" ] || { echo "$me: cannot read the list $list" >&2; exit 2; }

# OUT/NAME holds FILE's bytes: made by the first task to come (a hard link
# is made whole or not at all), compared by every later one.
settle() {
  local name=$1 candidate=$2 what=$3
  if ! ln "$candidate" "$out/$name" 2>/dev/null && ! cmp -s "$candidate" "$out/$name"; then
    rm -f "$candidate"
    echo "$me: $out was started with another $what; give this batch an OUT of its own" >&2
    exit 2
  fi
  rm -f "$candidate"
}
mkdir -p "$out"
candidate=$(mktemp "$out/.tables.XXXXXX")
cat "$list" >"$candidate"
settle tables.txt "$candidate" "list of tables"
candidate=$(mktemp "$out/.shares.XXXXXX")
echo "$shares" >"$candidate"
settle shares "$candidate" "number of shares"

mapfile -t mine < <(awk -v k="$task" -v n="$shares" 'NF && (NR - 1) % n == k' "$out/tables.txt")
if [ ${#mine[@]} -eq 0 ]; then
  echo "task $task of $shares: no table"
  exit 0
fi
echo "task $task of $shares: ${#mine[@]} tables"
exec "${QUORVANE:-quorvane}" --batch "$answers" --out "$out/task-$task" -j "${SLURM_CPUS_PER_TASK:-1}" "$@" \
  -- "${mine[@]}"
