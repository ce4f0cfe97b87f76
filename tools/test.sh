#!/usr/bin/env bash
# Builds quorvane and runs every test: once in a normal build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer, and the tests of the work
# spread over threads once more with ThreadSanitizer.
# Usage: tools/test.sh [--quick]   (--quick skips the sanitizer builds)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

if [ "${1:-}" != "--quick" ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=ON -DQUORVANE_BENCH=OFF >/dev/null
  cmake --build build-asan -j"$jobs"
  ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"

  # The tests that run work on several threads (the whole program with 1 to
  # 4 threads included, the program itself built with ThreadSanitizer).
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_TSAN=ON -DQUORVANE_BENCH=OFF >/dev/null
  cmake --build build-tsan -j"$jobs" --target quorvane test_driver
  TSAN_OPTIONS=halt_on_error=1:exitcode=66 \
    ctest --test-dir build-tsan --output-on-failure -j"$jobs" -R 'ThreadCount|ThreadSetting|ReaderBatches|PlotBroadening|Background'
fi
