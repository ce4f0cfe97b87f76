#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a given time.
# Usage: tools/fuzz.sh [seconds-per-target] [target ...]
# New crashing inputs land in out/fuzz/<target>/; copy them into
# tests/fuzz_regressions/<target>/ once fixed, where the tests replay them.
# An input that runs longer than QV_FUZZ_TIMEOUT seconds is reported as a
# hang: 60 by default; 20 for the figure target (fuzz_graph), which holds
# each conversion to its promise (a document converts or is refused in
# under 2 s of CPU in the normal build) with room for this build's
# slowness and a machine busy with other work. That target takes inputs of
# up to 64 KiB with its dictionary (tools/fuzz/fuzz_graph.dict). Every
# target is stopped past QV_FUZZ_RSS_MB (default 2048: the promise's
# 300 MB and the sanitizers' own).
# QV_FUZZ_SANITIZERS=undefined QV_FUZZ_BUILD_DIR=build-fuzz-ub tools/fuzz.sh ...
# fuzzes without AddressSanitizer, many times faster for the targets that
# run the whole program; the corpus is shared, so the next run of the
# default build replays everything it found under AddressSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --fuzz
seconds=${1:-60}
shift || true
build=${QV_FUZZ_BUILD_DIR:-build-fuzz}
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVANE_FUZZ=ON -DQUORVANE_FUZZ_SANITIZERS="${QV_FUZZ_SANITIZERS:-address,undefined}" \
  -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/tools/fuzz/fuzz_*; do targets+=("$(basename "$t")"); done
fi
# Absolute paths: the targets that run the whole program move into a
# scratch directory of their own before they read the corpus.
root=$(pwd)
max_len() { if [ "$1" = fuzz_graph ]; then echo 65536; else echo 4096; fi; }
time_limit() { if [ "$1" = fuzz_graph ]; then echo "${QV_FUZZ_TIMEOUT:-20}"; else echo "${QV_FUZZ_TIMEOUT:-60}"; fi; }
dictionary() { [ -f "$root/tools/fuzz/$1.dict" ] && echo "-dict=$root/tools/fuzz/$1.dict"; true; }
for t in "${targets[@]}"; do
  out=$root/out/fuzz/$t
  mkdir -p "$out/corpus" "$out/crashes"
  seeds=$root/tools/fuzz/seeds/$t
  [ -d "$seeds" ] || seeds=
  echo "== $t for ${seconds}s"
  ( cd "$out" && ASAN_OPTIONS=halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1 \
      "$root/$build/tools/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$out/crashes/" -max_len="$(max_len "$t")" -timeout="$(time_limit "$t")" -rss_limit_mb="${QV_FUZZ_RSS_MB:-2048}" $(dictionary "$t") "$out/corpus" ${seeds:+"$seeds"} ) 2>&1 | tail -n 25
done
