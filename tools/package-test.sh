#!/usr/bin/env bash
# Builds the Debian packages quorvane and python3-quorvane (from BUILD_DIR,
# already configured and built, or else from a Release build of its own),
# shows their control data (the dependencies dpkg-shlibdeps computed from
# the binaries), installs them with dpkg, runs the installed program on an
# installed example table, imports the installed module with the system's
# python3, and removes the packages again. dpkg needs root: run by someone
# else, or on a machine where quorvane is installed already, the test says
# so and passes over.
# Usage: tools/package-test.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "package test skipped: installing a package with dpkg needs root"
  exit 0
fi
if dpkg -s quorvane >/dev/null 2>&1 || [ -e /usr/bin/quorvane ]; then
  echo "package test skipped: quorvane is already installed on this machine"
  exit 0
fi
tools/install-deps.sh

build=${1:-}
if [ -z "$build" ]; then
  build=build-package
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF >/dev/null
  cmake --build "$build" -j2 --target quorvane quorvane_python
fi
rm -f "$build"/quorvane_*.deb "$build"/python3-quorvane_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(echo "$build"/quorvane_*.deb)
python_deb=$(echo "$build"/python3-quorvane_*.deb)
version=$(dpkg-deb -f "$deb" Version)

fail() {
  echo "package test FAILED: $*" >&2
  exit 1
}

dpkg-deb -I "$deb"
depends=$(dpkg-deb -f "$deb" Depends)
# The C and C++ run-time libraries, cairo for the figures (all from the
# binary) and the fonts the figures are drawn with.
for library in libc6 libstdc++6 libcairo2 fonts-urw-base35; do
  [[ ", $depends," == *", $library ("* || ", $depends," == *", $library,"* ]] || fail "Depends lacks $library: $depends"
done

dpkg-deb -I "$python_deb"
python_depends=$(dpkg-deb -f "$python_deb" Depends)
for package in libcairo2 python3-numpy fonts-urw-base35; do
  [[ ", $python_depends," == *", $package ("* || ", $python_depends," == *", $package,"* ]] ||
    fail "python3-quorvane's Depends lacks $package: $python_depends"
done

# The module loads only in the Python it was built for.
python_version=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
[[ ", $python_depends," == *", python3 (>= $python_version),"* ]] ||
  fail "python3-quorvane does not depend on python3 $python_version: $python_depends"
[[ ", $python_depends," == *", python3 (<< "* ]] ||
  fail "python3-quorvane does not bound python3 from above: $python_depends"

scratch=$(mktemp -d)
cleanup() {
  dpkg -r python3-quorvane quorvane >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

dpkg -i "$deb" "$python_deb"
quorvane=/usr/bin/quorvane
[ -x $quorvane ] || fail "no $quorvane"
[ "$($quorvane --version)" = "quorvane vers 231007_QZ (version $version)" ] || fail "quorvane --version: $($quorvane --version)"
[ "$(man -w quorvane)" = /usr/share/man/man1/quorvane.1 ] || fail "man -w quorvane: $(man -w quorvane)"
[ -f /usr/share/bash-completion/completions/quorvane ] || fail "no bash completion installed"

# The XAS example, answered with the defaults, from the installed files.
cp /usr/share/doc/quorvane/examples/spect-xas.dat "$scratch/"
(cd "$scratch" && printf '\n' | $quorvane xas >console.txt 2>errors.txt) || fail "example run: exit status $?"
[ -s "$scratch/graph.ps" ] || fail "example run wrote no graph.ps"
cmp -s "$scratch/graph.ps" "$scratch/gxas.eps" || fail "example run: gxas.eps is not a copy of graph.ps"
[ ! -s "$scratch/errors.txt" ] || fail "example run: $(cat "$scratch/errors.txt")"
(cd "$scratch" && $quorvane --convert graph.ps) || fail "--convert graph.ps: exit status $?"
[ -s "$scratch/graph.pdf" ] || fail "--convert wrote no graph.pdf"

# The module, from another folder than the build's, with the system's python3.
(cd "$scratch" && /usr/bin/python3 -c "import quorvane; help(quorvane)" >help.txt) || fail "import quorvane: status $?"
grep -q "bit for bit" "$scratch/help.txt" || fail "help(quorvane) shows no documentation"
(cd "$scratch" && /usr/bin/python3 -c "
import quorvane
t = quorvane.read('spect-xas.dat', folder='/usr/share/doc/quorvane/examples')
assert t.points > 0 and t.intensities.shape == (t.spectra, t.points)") || fail "the installed module cannot read a table"

dpkg -r python3-quorvane quorvane
[ ! -e $quorvane ] || fail "$quorvane is still there after removal"
[ ! -e /usr/share/man/man1/quorvane.1 ] || fail "the manual page is still there after removal"
echo "package test passed: $deb"
