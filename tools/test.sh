#!/usr/bin/env bash
# Builds quorvane and runs every test: once in a normal build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer, and the tests of the work
# spread over threads once more with ThreadSanitizer; as root also the
# Debian packages and the cluster example on a one-node Slurm cluster.
# Usage: tools/test.sh [--quick]   (--quick skips the sanitizer builds)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=$(nproc)

# Every option is set explicitly: build/ may have been configured before
# with other values (tools/example.sh switches the tests off there), and a
# build without tests must not pass as a tested one.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_TESTS=ON -DQUORVANE_BENCH=ON \
  -DQUORVANE_SANITIZE=OFF -DQUORVANE_FUZZ=OFF >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j"$jobs"

if [ "${1:-}" != "--quick" ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_TESTS=ON -DQUORVANE_BENCH=OFF \
    -DQUORVANE_SANITIZE=ON -DQUORVANE_FUZZ=OFF >/dev/null
  cmake --build build-asan -j"$jobs"
  # The rendering comparisons are left out here: they measure the pictures
  # outside renderers draw, and the figure export they drive runs under the
  # sanitizers in the conversion tests (hostile documents, every format).
  ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure --no-tests=error -j"$jobs" -E '^Rendering\.'

  # The tests that run work on several threads (the whole program with 1 to
  # 4 threads included, the program itself built with ThreadSanitizer), and
  # the full-disk runs, whose failed writes are reported while threads work.
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_TESTS=ON -DQUORVANE_BENCH=OFF \
    -DQUORVANE_SANITIZE=OFF -DQUORVANE_TSAN=ON -DQUORVANE_FUZZ=OFF >/dev/null
  cmake --build build-tsan -j"$jobs" --target quorvane test_machinery test_numerics test_table test_spectra test_engine test_app
  TSAN_OPTIONS=halt_on_error=1:exitcode=66 \
    ctest --test-dir build-tsan --output-on-failure --no-tests=error -j"$jobs" -R 'ThreadCount|ThreadSetting|ReaderBatches|PlotBroadening|Background|Engine|full_disk'
fi

# The Debian packages of the normal build: made, installed, run and removed;
# the cluster example on a one-node Slurm cluster (both as root only).
tools/package-test.sh build
tools/slurm-test.sh build/app/quorvane
