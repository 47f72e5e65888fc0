#!/usr/bin/env bash
# The generic build's unit tests, the golden table of whole calls among them,
# for arm64: cross-compiled with Debian's g++-aarch64-linux-gnu and run under
# qemu-user (qemu-aarch64 -L /usr/aarch64-linux-gnu), so that the results
# are shown the same bit for bit on a processor without the x86 kernels.
# Installs what it needs with apt-get (as root, or through sudo), builds
# GoogleTest for arm64 from Debian's sources (/usr/src/googletest, from
# libgtest-dev) and the project in build-arm64/ (QARSIM_ARM64_BUILD: another
# folder) with cmake/aarch64-linux-gnu.cmake: the unit tests only, no Octave
# module, benchmarks, sanitizers or fuzzer. QARSIM_JOBS: parallel jobs
# (nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_packages.sh g++-aarch64-linux-gnu qemu-user cmake make libgtest-dev

build=${QARSIM_ARM64_BUILD:-build-arm64}
jobs=${QARSIM_JOBS:-$(nproc)}
toolchain=$PWD/cmake/aarch64-linux-gnu.cmake
mkdir -p "$build"
build=$(cd "$build" && pwd)

gtest_prefix=$build/googletest
if [ ! -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$build/googletest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest_prefix" > /dev/null
  cmake --build "$build/googletest-build" -j "$jobs" > /dev/null
  cmake --install "$build/googletest-build" > /dev/null
fi

# The host's mkoctfile, octave-cli and valgrind serve x86 only: set to OFF,
# CMake does not look for them, and no Octave module or valgrind test is made.
# shellcheck disable=SC2086
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_FIND_ROOT_PATH="$gtest_prefix" -DMKOCTFILE=OFF -DOCTAVE_CLI=OFF -DVALGRIND=OFF \
  -DQARSIM_BENCHMARKS=OFF -DQARSIM_FUZZER=OFF -DQARSIM_SANITIZERS=OFF -DQARSIM_THREAD_SANITIZER=OFF \
  ${QARSIM_CMAKE_OPTIONS:-}
cmake --build "$build" -j "$jobs"
cd "$build"
# Without the x86 kernels, QARSIM_KERNEL=avx2 and avx512 fall back to the
# generic kernel: kernel_avx2.* and kernel_avx512.* would repeat
# kernel_generic.* under the emulator.
ctest --output-on-failure -j "$jobs" -E '^kernel_(avx2|avx512)[.]'
