#!/usr/bin/env bash
# Shows where a regression-corpus case's outputs differ between this working
# tree's build and an older commit's: for every output that differs, its
# first differing line in both builds.
# Usage: tools/corpus-diff.sh REV CASE [one|default|forced]
#   REV   any commit (a hash, a tag, HEAD~3, main)
#   CASE  a case name, as tests/corpus/generate.py --list shows them
# The older commit is exported with git archive into build-corpus-diff/REV
# and built there (only the program); later calls reuse that build.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  sed -n '2,10p' "$0" >&2
  exit 2
fi
rev=$(git rev-parse --verify "$1^{commit}")
case_name=$2
mode=${3:-default}

old=build-corpus-diff/$rev
if [ ! -x "$old/build/app/quorvane" ]; then
  mkdir -p "$old/src"
  git archive "$rev" | tar -x -C "$old/src"
  cmake -S "$old/src" -B "$old/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_TESTS=OFF \
    -DQUORVANE_BENCH=OFF >/dev/null
  cmake --build "$old/build" -j"$(nproc)" --target quorvane >/dev/null
fi
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target quorvane >/dev/null
python3 tests/corpus/check.py --bin build/app/quorvane --compare-with "$old/build/app/quorvane" \
  --mode "$mode" "$case_name"
