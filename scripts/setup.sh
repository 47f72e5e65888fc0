#!/usr/bin/env bash
# Installs what qarsim needs on a Debian 12 machine (as root, or with sudo)
# and configures and builds the project in build/.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(g++ make cmake octave octave-dev libgtest-dev libbenchmark-dev clang libclang-rt-14-dev valgrind octave-parallel gnuplot-nox fonts-freefont-otf)

# The generator of base/number_format_tables.h, which a test runs.
PACKAGES+=(python3)

# The one-node Slurm cluster of the job-array test (tests/slurm).
PACKAGES+=(slurm-wlm munge)

bash scripts/install_packages.sh "${PACKAGES[@]}"

# QARSIM_CMAKE_OPTIONS: further options for the configuration, e.g.
# -DQARSIM_WERROR=ON (CI) to make every compiler warning an error.
# QARSIM_JOBS: parallel build jobs (nproc).
# shellcheck disable=SC2086
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo ${QARSIM_CMAKE_OPTIONS:-}
cmake --build build -j "${QARSIM_JOBS:-$(nproc)}"
