#!/usr/bin/env bash
# Sets everything up, builds the module and runs the demonstration.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Run beside the module: in the repository root the help file qarsim.m would
# stand in front of it. The demonstration's name is also that of an Octave
# function, which it knowingly shadows.
cd build/octave
octave-cli --no-gui --no-window-system --quiet --norc \
  --eval "warning('off', 'Octave:shadowed-function'); addpath('../../examples'); demo"
