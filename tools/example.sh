#!/usr/bin/env bash
# Builds quorvane and runs it on the bundled XAS example table in a scratch
# folder, answering the plot dialogue with its defaults. Leaves graph.ps and
# gxas.eps in out/example.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target quorvane
mkdir -p out/example
cp examples/spect-xas.dat out/example/
cd out/example
printf '\n' | ../../build/app/quorvane xas
echo
echo "graph written to $(pwd)/graph.ps"
