#!/usr/bin/env bash
# Installs what the 64-bit ARM cross build needs on a Debian 12 machine
# (cmake/toolchains/aarch64-linux-gnu.cmake): the arm64 architecture for
# dpkg, Debian's cross compiler, qemu-user to run the tests, and the arm64
# packages of the libraries the library, host, tool and tests link.
# scripts/install-deps.sh installs the rest (cmake, CLI11, pkg-config, ...).
# Run as root (or through sudo). Safe to run again.
set -euo pipefail

packages=(
  g++-aarch64-linux-gnu qemu-user
  libstdc++-12-dev:arm64
  libgtest-dev:arm64 libgmock-dev:arm64
  libpng-dev:arm64 libtiff-dev:arm64
  libhwy-dev:arm64
)

# --list prints the package names (one per line) and installs nothing.
if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$0" "$@"
fi

export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  dpkg --add-architecture arm64
fi
apt-get update
apt-get install -y --no-install-recommends "${packages[@]}"
