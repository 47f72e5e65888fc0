#!/bin/bash
# Rewrites the digests of the golden table of whole calls
# (tests/golden/golden_calls.txt) from the current sources, built plain in
# build-golden/. Run it only after a deliberate change of results or console
# text, or after adding lines to the table; review `git diff` and commit the
# table with the change that explains it.
set -euo pipefail
cd "$(dirname "$0")/.."
# QARSIM_GOLDEN_BUILD: the build folder; QARSIM_JOBS: parallel jobs (nproc).
build=${QARSIM_GOLDEN_BUILD:-build-golden}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQARSIM_SANITIZERS=OFF \
  -DQARSIM_THREAD_SANITIZER=OFF -DQARSIM_FUZZER=OFF -DQARSIM_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j"${QARSIM_JOBS:-$(nproc)}" --target golden_generate >/dev/null
"$build/golden_generate" tests/golden/golden_calls.txt
