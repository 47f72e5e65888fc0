#!/usr/bin/env bash
# Writes the Octave package build/qarsim-<version>.tar.gz from the tree (the
# version from DESCRIPTION), ready for "pkg install"; into DIR instead of
# build/ with "bash scripts/package.sh DIR". Prints the archive's path. The package holds the
# package files, inst/ with the m-files and the module's help file, src/ with
# the Makefile, and the C++ sources one level above it, as in the
# repository. The archive is the same bytes for the same tree.
set -euo pipefail
cd "$(dirname "$0")/.."

field() { sed -n "s/^$1:[[:space:]]*//p" DESCRIPTION | head -n 1; }
name=$(field Name)
version=$(field Version)
date=$(field Date)
if [ -z "$name" ] || [ -z "$version" ]; then
  echo "package.sh: DESCRIPTION lacks Name or Version" >&2
  exit 1
fi

out_dir=${1:-build}
mkdir -p "$out_dir"
out_dir=$(cd "$out_dir" && pwd)
stage_root="$out_dir/package"
stage="$stage_root/$name-$version"
rm -rf "$stage_root"
mkdir -p "$stage/inst" "$stage/src"

cp DESCRIPTION COPYING INDEX NEWS post_install.m "$stage/"
# The m-files of inst/ (private/ included), and the help file, kept beside
# the module's sources in the repository, beside the module once installed.
shopt -s nullglob
if [ -d inst ]; then
  cp -R inst/. "$stage/inst/"
fi
cp gateway/qarsim.m "$stage/inst/"
cp src/Makefile "$stage/src/"
for dir in gateway gateway/campaign base containers channel detectors detectors/kernels simulation; do
  mkdir -p "$stage/$dir"
  for file in "$dir"/*.cpp "$dir"/*.h "$dir"/*.hpp "$dir"/*.inc "$dir"/*.map; do
    cp "$file" "$stage/$dir/"
  done
done

tarball="$out_dir/$name-$version.tar.gz"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="${date:-1970-01-01} 00:00:00Z" \
  -C "$stage_root" -cf - "$name-$version" | gzip -n -9 > "$tarball"
echo "$tarball"
