#!/bin/bash
#SBATCH --job-name=quorvane
#SBATCH --array=0-3
#SBATCH --cpus-per-task=2
#SBATCH --output=quorvane-%A_%a.out
# Draws every table of a list with quorvane, shared out over the tasks of a
# Slurm job array: task k of K takes lines k+1, k+1+K, k+1+2K, ... of the
# list and runs `quorvane --batch` on them into OUT/task-k/ (its run folders
# and its summary.tsv), as many runs at a time as the task has processors.
# Afterwards, merge-summaries.sh OUT writes OUT/summary.tsv for all tasks
# and lists the failures.
#
# Usage: sbatch [--array=0-K-1] quorvane-array.sbatch LIST ANSWERS OUT [OPTION]...
#   LIST     a file of table paths, one a line
#   ANSWERS  the answers to the dialogue of every run, one a line
#   OUT      the output folder all tasks share (on a shared file system)
#   OPTION   further options of --batch: --kind xas, --pdf, --png, --force...
# A task ends with the batch's status: 0 when all its runs did. QUORVANE
# names the program when it is not on PATH. A task run again (sbatch
# --array=3 ...) skips the tables done before.
set -euo pipefail
if [ $# -lt 3 ]; then
  sed -n '2,20p' "$0" >&2
  exit 2
fi
list=$1
answers=$2
out=$3
shift 3

task=$(( ${SLURM_ARRAY_TASK_ID:-0} - ${SLURM_ARRAY_TASK_MIN:-0} ))
tasks=${SLURM_ARRAY_TASK_COUNT:-1}
mapfile -t mine < <(awk -v k="$task" -v n="$tasks" 'NF && (NR - 1) % n == k' "$list")
if [ ${#mine[@]} -eq 0 ]; then
  echo "task $task of $tasks: no table"
  exit 0
fi
echo "task $task of $tasks: ${#mine[@]} tables"
exec "${QUORVANE:-quorvane}" --batch "$answers" --out "$out/task-$task" -j "${SLURM_CPUS_PER_TASK:-1}" "$@" \
  -- "${mine[@]}"
