#!/usr/bin/env bash
# `cmake --install` puts the program, the manual page, the example tables and
# the bash completion where a system looks for them, the installed program
# runs an installed example, and the cluster scripts keep their run bits.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source_dir=$(realpath "$2")
# shellcheck source=tests/shell/check.sh
source "$(dirname "$0")/check.sh"

prefix=$scratch
cmake --install "$build" --prefix "$prefix" >/dev/null

[ -x "$prefix/bin/quorvane" ] || fail "no bin/quorvane"
cmp -s "$source_dir/docs/quorvane.1" "$prefix/share/man/man1/quorvane.1" || fail "share/man/man1/quorvane.1 differs"
cmp -s "$source_dir/completion/quorvane" "$prefix/share/bash-completion/completions/quorvane" ||
  fail "share/bash-completion/completions/quorvane differs"
for table in "$source_dir"/examples/*.dat; do
  cmp -s "$table" "$prefix/share/doc/quorvane/examples/$(basename "$table")" || fail "example $(basename "$table") not installed"
done
# The cluster scripts run as they are installed.
for script in quorvane-array.sbatch merge-summaries.sh; do
  [ -x "$prefix/share/doc/quorvane/examples/slurm/$script" ] || fail "examples/slurm/$script installed without its run bit"
done
status=0
"$prefix/share/doc/quorvane/examples/slurm/merge-summaries.sh" "$prefix/nothing" 2>/dev/null || status=$?
[ $status -eq 2 ] || fail "the installed merge-summaries.sh does not run (status $status)"

# The Python module, in the folder of the prefix that the system's python3
# searches under /usr/local (and /usr), when the build has it.
module=$(find "$prefix/lib" -name 'quorvane.cpython-*.so' 2>/dev/null | head -n 1)
if [ -n "$module" ]; then
  relative=$(dirname "${module#"$prefix"/}")
  /usr/bin/python3 -c "import sys; sys.exit(0 if '/usr/local/$relative' in sys.path else 1)" ||
    fail "python3 does not search /usr/local/$relative"
  # A sanitizer build's module needs its runtime loaded first (QUORVANE_PYTHON_PRELOAD).
  LD_PRELOAD=${QUORVANE_PYTHON_PRELOAD:-} PYTHONPATH=$(dirname "$module") /usr/bin/python3 -c "import quorvane" ||
    fail "the installed module does not import"
elif grep -q "QUORVANE_PYTHON:BOOL=ON" "$build/CMakeCache.txt"; then
  fail "the Python module was not installed"
fi

mkdir "$prefix/run"
cp "$prefix/share/doc/quorvane/examples/spect-xmcd.dat" "$prefix/run/"
(cd "$prefix/run" && printf '\n\n\n' | "$prefix/bin/quorvane" xmcd >/dev/null) || fail "installed example run: exit status $?"
[ -s "$prefix/run/graph.ps" ] || fail "installed example run wrote no graph.ps"

exit $failed
