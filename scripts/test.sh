#!/usr/bin/env bash
# Sets everything up and runs every test in build/ (RelWithDebInfo): the unit
# tests (plain, under the sanitizers and valgrind), the fuzzer, the
# end-to-end tests in GNU Octave, the package and the Slurm job array. Then
# the same sources once more as a Release build in build-release/ (-O3:
# other machine code, the same results and texts bit for bit), for what the
# build type changes: no sanitizer builds and not the tests labelled
# valgrind there (memory errors and undefined behaviour of the same source,
# which build/ checks), no fuzzer (a clang build of its own, of no build
# type) and not the tests labelled slurm (the cluster's plumbing around the
# module that the other tests check). Exits non-zero when either run has a
# failure. QARSIM_JOBS: parallel jobs (nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${QARSIM_JOBS:-$(nproc)}
status=0
(cd build && ctest --output-on-failure -j "$jobs") || status=1

# shellcheck disable=SC2086
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DQARSIM_SANITIZERS=OFF \
  -DQARSIM_THREAD_SANITIZER=OFF -DQARSIM_FUZZER=OFF ${QARSIM_CMAKE_OPTIONS:-}
cmake --build build-release -j "$jobs"
(cd build-release && ctest --output-on-failure -j "$jobs" -LE "valgrind|slurm") || status=1
exit $status
