#!/usr/bin/env bash
# The cluster example on a real Slurm, as README's cluster section has it:
# starts munged, slurmctld and slurmd for a one-node cluster on this machine
# (its configuration in a scratch folder), submits
# examples/slurm/quorvane-array.sbatch in 10 shares over 300 generated
# tables (two of them made to fail) in a folder whose name has blanks,
# cancels one task before it runs, watches the job to its end, merges (the
# cancelled task's tables named missing), submits that task again alone and
# merges again: exactly one line per table, the two failures named. The
# daemons it started are stopped by their process ids, whatever happens.
# Needs root (to install slurm-wlm and munge, and to run the daemons); run
# by someone else, it says it is skipped.
# Usage: tools/slurm-test.sh QUORVANE
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ "$(id -u)" -ne 0 ]; then
  echo "slurm test skipped: starting a Slurm cluster needs root"
  exit 0
fi
quorvane=$(realpath "${1:?usage: tools/slurm-test.sh QUORVANE}")
tools/install-deps.sh --slurm

fail() {
  echo "slurm test FAILED: $*" >&2
  exit 1
}

scratch=$(mktemp -d /tmp/quorvane-slurm-XXXXXX)
chmod 755 "$scratch"
pids=()
stop_daemons() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap stop_daemons EXIT

# munged, with a key of its own in the scratch folder.
mkdir -p "$scratch/munge"
dd if=/dev/urandom of="$scratch/munge/munge.key" bs=1024 count=1 2>/dev/null
chmod 700 "$scratch/munge"
chmod 400 "$scratch/munge/munge.key"
munged --force --key-file="$scratch/munge/munge.key" --socket="$scratch/munge/socket" \
  --pid-file="$scratch/munge/munged.pid" --log-file="$scratch/munge/munged.log" --seed-file="$scratch/munge/seed"
pids+=("$(cat "$scratch/munge/munged.pid")")

# A one-node cluster: this machine, by its short name and its cores.
node=$(hostname -s)
cores=$(nproc)
mkdir -p "$scratch/state" "$scratch/spool"
cat >"$scratch/slurm.conf" <<EOF
ClusterName=quorvane-test
SlurmctldHost=$node
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$scratch/munge/socket
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
MpiDefault=none
ReturnToService=2
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd.pid
SlurmctldLogFile=$scratch/slurmctld.log
SlurmdLogFile=$scratch/slurmd.log
SlurmctldPort=16817
SlurmdPort=16818
NodeName=$node CPUs=$cores State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$scratch/slurm.conf
slurmctld -f "$SLURM_CONF"
slurmd -f "$SLURM_CONF"
for _ in $(seq 100); do
  [ -s "$scratch/slurmctld.pid" ] && [ -s "$scratch/slurmd.pid" ] && break
  sleep 0.1
done
pids+=("$(cat "$scratch/slurmctld.pid")" "$(cat "$scratch/slurmd.pid")")
for _ in $(seq 300); do
  state=$(sinfo -h -N -o %t 2>/dev/null || true)
  [[ $state == idle* ]] && break
  sleep 0.1
done
[[ $state == idle* ]] || { tail -20 "$scratch"/slurm*.log >&2; fail "the node is '$state', not idle"; }

# 300 tables in ten folders, two of them made to fail (a single point has
# no mesh); names with blanks, and the same names in every folder.
work="$scratch/my work"
mkdir -p "$work"
for k in $(seq 0 299); do
  folder="$work/calc $((k % 10))"
  mkdir -p "$folder"
  table="$folder/table $((k / 10)).dat"
  if [ $k -eq 17 ] || [ $k -eq 133 ]; then
    printf '1 1\n' >"$table"
  else
    awk -v k=$k 'BEGIN { for (i = 0; i < 100; i++) printf "%.2f %.5f\n", 700 + 0.1 * i, 1 + sin(i / 7 + k) + 0.01 * i }' >"$table"
  fi
  printf '%s\n' "$table" >>"$work/tables.txt"
done
printf '%s\n' 1 n n >"$work/answers.txt"
chmod -R a+rX "$scratch"
cd "$work"
script=$root/examples/slurm/quorvane-array.sbatch
merge=$root/examples/slurm/merge-summaries.sh
arguments=(10 "$work/tables.txt" "$work/answers.txt" "$work/out")

# Submit (held, so that task 9 is surely cancelled before it runs), cancel
# task 9, let the others go, and watch the job to its end.
job=$(QUORVANE=$quorvane sbatch --parsable --hold --array=0-9 --cpus-per-task=1 --output="$work/task-%a.out" \
  "$script" "${arguments[@]}")
job=${job%%;*}
scancel "${job}_9"
scontrol release "$job"
for _ in $(seq 3000); do
  [ -z "$(squeue -h -j "$job" 2>/dev/null)" ] && break
  sleep 0.1
done
[ -z "$(squeue -h -j "$job")" ] || fail "job $job still in the queue: $(squeue -j "$job")"
sacct -j "$job" -X -n -o JobID,State,ExitCode 2>/dev/null || true

set +e
"$merge" "$work/out" >"$work/merged-without-9.txt"
merged=$?
set -e
[ $merged -eq 2 ] || fail "the merge without task 9 ended with $merged, not 2"
[ "$(grep -c '^missing: .* (task 9)$' "$work/merged-without-9.txt")" -eq 30 ] ||
  fail "missing tables listed: $(cat "$work/merged-without-9.txt")"
[ "$(grep -c '^missing' "$work/merged-without-9.txt")" -eq 30 ] || fail "$(cat "$work/merged-without-9.txt")"

# Task 9 again, alone, with the same arguments.
QUORVANE=$quorvane sbatch --wait --array=9 --cpus-per-task=1 --output="$work/task-9.out" "$script" "${arguments[@]}" \
  >"$work/sbatch.txt" 2>&1 || fail "task 9 submitted again failed: $(cat "$work/sbatch.txt" "$work/task-9.out")"
grep -qx "task 9 of 10: 30 tables" "$work/task-9.out" || fail "task 9 again: $(cat "$work/task-9.out")"

set +e
"$merge" "$work/out" >"$work/failures.txt"
merged=$?
set -e
# Two tasks hold a failing table.
[ $merged -eq 1 ] || fail "merge-summaries.sh ended with $merged, not 1: $(cat "$work/failures.txt")"

lines=$(($(wc -l <"$work/out/summary.tsv") - 1))
[ "$lines" -eq 300 ] || fail "the merged summary has $lines tables, not 300"
[ "$(tail -n +2 "$work/out/summary.tsv" | cut -f1)" = "$(cat "$work/tables.txt")" ] || fail "the merged summary's tables differ from the list"
[ "$(wc -l <"$work/failures.txt")" -eq 2 ] || fail "failures listed: $(cat "$work/failures.txt")"
grep -qF "failed: $work/calc 7/table 1.dat (status 1): STOP Error" "$work/failures.txt" || fail "$(cat "$work/failures.txt")"
grep -qF "failed: $work/calc 3/table 13.dat (status 1): STOP Error" "$work/failures.txt" || fail "$(cat "$work/failures.txt")"
good=0
while IFS=$'\t' read -r table run status seconds error why; do
  [ "$table" = table ] && continue
  if [ "$status" = 0 ]; then
    [ -s "$work/out/$run/graph.ps" ] || fail "no graph in $run for $table"
    [ -s "$work/out/$run/equi_en" ] || fail "no equi_en in $run for $table"
    good=$((good + 1))
  fi
done <"$work/out/summary.tsv"
[ $good -eq 298 ] || fail "$good good runs, not 298"
[ "$(ls -d "$work"/out/task-*/ | wc -l)" -eq 10 ] || fail "not ten task folders"
echo "slurm test passed: 300 tables in 10 shares, task 9 cancelled, merged as missing, submitted again; 298 graphs, 2 failures listed"
