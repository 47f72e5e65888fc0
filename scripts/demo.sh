#!/usr/bin/env bash
# Sets everything up, builds the module and runs the demonstration.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
octave-cli --no-gui --no-window-system --quiet --norc \
  --eval "addpath('build/octave'); addpath('examples'); qarsim_demo"
