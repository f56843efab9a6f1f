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
  libpng-dev:arm64 libtiff-dev:arm64 libdeflate-dev:arm64 libexiv2-dev:arm64
  libhwy-dev:arm64
)

# dpkg takes arm64 packages once the architecture is added.
before_update() {
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    dpkg --add-architecture arm64
  fi
}

# shellcheck source-path=SCRIPTDIR source=apt-install.sh
source "$(dirname "${BASH_SOURCE[0]}")/apt-install.sh"
install_packages "$@"
