#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, test and benchmark Tessivar.
# Run as root (or through sudo). Safe to run again: apt-get skips what is there.
set -euo pipefail

packages=(
  cmake make g++ clang pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libtiff-dev libdeflate-dev libisal-dev libcli11-dev libhwy-dev
  libexiv2-dev libimage-exiftool-perl
  libclang-rt-14-dev
  libopencv-dev libyuv-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-tools
  python3
  python3-dev pybind11-dev python3-numpy python3-pytest python3-tqdm
  python3-dask python3-distributed python3-pil mypy
  python3-jsonschema
  nlohmann-json3-dev
  libcpp-httplib-dev chromium
  libcairo2-dev poppler-utils
)
# tessivar view's tests run node and npm (playwright-core from the lock file
# in tests/viewer); Debian's are installed only where no node is on PATH.
if ! command -v node >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

# shellcheck source-path=SCRIPTDIR source=apt-install.sh
source "$(dirname "${BASH_SOURCE[0]}")/apt-install.sh"
install_packages "$@"
