#!/usr/bin/env bash
# The Octave package end to end, as a user meets it: build the archive with
# scripts/package.sh, "pkg install" it into a scratch home, load it in a fresh
# session, call it, read its help, run every listed function's tests, compare
# its results bit for bit with the CMake-built module, and uninstall it.
#   run_package_test.sh SOURCE_DIR MODULE_DIR WORK_DIR
# MODULE_DIR holds the CMake-built qarsim.mex; WORK_DIR is emptied first.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
module_dir=$(cd "$2" && pwd)
work=$3

rm -rf "$work"
mkdir -p "$work/home"
work=$(cd "$work" && pwd)
# Nothing of the user's own Octave set-up takes part.
export HOME="$work/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME OCTAVE_HOME || true

tarball=$(bash "$source_dir/scripts/package.sh" "$work" | tail -n 1)
echo "archive: $tarball"

step() {
  octave-cli --no-gui --no-window-system --quiet --norc --eval \
    "addpath('$source_dir/tests/package'); package_step($1);"
}
step "'install', '$work', '$tarball'"
step "'reference', '$work', '$module_dir'"
step "'use', '$work', '$source_dir'"
step "'uninstall', '$work'"
echo "package test passed"
