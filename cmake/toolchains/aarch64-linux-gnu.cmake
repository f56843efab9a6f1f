# Cross build for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu) against Debian's arm64 packages (multiarch,
# `dpkg --add-architecture arm64`), run under qemu-user:
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
#   cmake --build build-arm64 -j4 && ctest --test-dir build-arm64
#
# ctest runs every test program (and gtest discovery) through qemu-aarch64;
# QEMU_CPU=max in the environment gives the emulated processor SVE.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Debian multiarch: arm64 libraries live in /usr/lib/aarch64-linux-gnu and
# their CMake packages in /usr/lib/aarch64-linux-gnu/cmake; headers are shared
# in /usr/include. The library architecture makes find_package/find_library
# look there (and not in the host's /usr/lib/x86_64-linux-gnu).
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/cmake)
# pkg-config (used by find_package(PkgConfig) modules) sees only arm64 files.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# Test programs run under user-mode emulation with the arm64 loader and C
# library of the multiarch packages (libc6:arm64, /lib/ld-linux-aarch64.so.1),
# the same ones every arm64 library found above was built against. No
# `-L /usr/aarch64-linux-gnu`: that would take the loader from Debian's cross
# package (libc6-arm64-cross) while the loader still finds libc.so.6 through
# /etc/ld.so.cache in the multiarch folder; when the two glibc builds differ
# (2.36-8cross1 beside 2.36-9+deb12u15 here), the first thread a program
# starts never runs.
find_program(TESSIVAR_QEMU_AARCH64 qemu-aarch64)
if(NOT TESSIVAR_QEMU_AARCH64)
  message(FATAL_ERROR "qemu-aarch64 not found (Debian package qemu-user)")
endif()
if(NOT EXISTS /lib/ld-linux-aarch64.so.1)
  message(FATAL_ERROR "the arm64 C library is missing (Debian package libc6:arm64)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${TESSIVAR_QEMU_AARCH64})
