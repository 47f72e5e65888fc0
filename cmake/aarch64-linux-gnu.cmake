# A cross build for arm64 (aarch64) Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu), its programs run through qemu-user with the
# arm64 C and C++ libraries of /usr/aarch64-linux-gnu (no binfmt needed).
# scripts/test_arm64.sh uses it:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# The project's own flags (-ffp-contract=off: arm64 has fused multiply-add,
# which GCC would otherwise contract a * b + c into) reach this build as any
# other; no x86 kernel file is compiled for it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries, headers and packages (GoogleTest built for arm64: add its
# prefix with -DCMAKE_PREFIX_PATH) only from the arm64 side; programs that
# run at build time from the host.
set(QARSIM_ARM64_ROOT /usr/aarch64-linux-gnu)
list(APPEND CMAKE_FIND_ROOT_PATH ${QARSIM_ARM64_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest, and the discovery of the GoogleTest cases, run the test programs
# through the emulator.
find_program(QARSIM_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
if(QARSIM_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QARSIM_QEMU_AARCH64} -L ${QARSIM_ARM64_ROOT})
endif()
