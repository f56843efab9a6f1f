# shellcheck shell=bash
# Sourced by the install scripts: install_packages installs the array
# `packages` with apt-get, as root (through sudo when run as a user).
# A script that needs a step before the package lists are fetched defines
# before_update. "--list" prints the package names (one per line) and
# installs nothing.
# shellcheck disable=SC2154 # packages is set by the script that sources this
install_packages() {
  if [ "${1:-}" = "--list" ]; then
    printf '%s\n' "${packages[@]}"
    exit 0
  fi

  if [ "$(id -u)" -ne 0 ]; then
    exec sudo "$0" "$@"
  fi

  export DEBIAN_FRONTEND=noninteractive
  if declare -F before_update >/dev/null; then
    before_update
  fi
  apt-get update
  apt-get install -y --no-install-recommends "${packages[@]}"
}
