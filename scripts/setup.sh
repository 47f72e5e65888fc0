#!/usr/bin/env bash
# Installs what qarsim needs on a Debian 12 machine (as root, or with sudo)
# and configures and builds the project in build/.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(g++ make cmake octave octave-dev libgtest-dev libbenchmark-dev clang libclang-rt-14-dev valgrind octave-parallel gnuplot-nox fonts-freefont-otf)

# The one-node Slurm cluster of the job-array test (tests/slurm).
PACKAGES+=(slurm-wlm munge)

missing=()
for package in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# QARSIM_CMAKE_OPTIONS: further options for the configuration, e.g.
# -DQARSIM_WERROR=ON (CI) to make every compiler warning an error.
# shellcheck disable=SC2086
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo ${QARSIM_CMAKE_OPTIONS:-}
cmake --build build -j "$(nproc)"
