#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Usage: tools/install-deps.sh [--fuzz | --slurm]
set -euo pipefail
pkgs=(cmake g++ make pkg-config libgtest-dev libbenchmark-dev ghostscript libmd-dev
  libcairo2-dev libpng-dev libfontconfig-dev libfreetype-dev fonts-urw-base35 poppler-utils librsvg2-bin)
# The manual page checks, and the Debian package with its test.
pkgs+=(groff-base mandoc man-db dpkg-dev file)
# The check that small runs start no thread and stay small.
pkgs+=(strace time)
# The regression corpus is generated and checked by Python scripts; the
# Python module is built with pybind11 and tested with pytest, its README
# example and the example script draw with matplotlib.
pkgs+=(python3 python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pytest python3-matplotlib)
# The example notebook is executed by the module's tests in a python3 kernel.
pkgs+=(python3-nbclient python3-nbformat python3-ipykernel)
[ "${1:-}" = "--fuzz" ] && pkgs+=(clang libclang-rt-14-dev)
# The cluster example's test starts a one-node Slurm cluster.
[ "${1:-}" = "--slurm" ] && pkgs+=(slurm-wlm munge)
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
