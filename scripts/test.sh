#!/usr/bin/env bash
# Sets everything up and runs every test: the unit tests (plain and under the
# sanitizers) and the end-to-end tests in GNU Octave.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cd build
ctest --output-on-failure -j "$(nproc)"
