#!/bin/sh
# Installs the browser tests' npm packages (playwright-core, pngjs) from the
# committed lock file into DIR in the build tree. Outside CI a machine
# without npm or without the registry skips the browser tests (exit 77).
set -u
src=$(dirname "$0")
dir=$1
mkdir -p "$dir" && cp "$src/package.json" "$src/package-lock.json" "$dir/" || exit 1
if ! command -v npm >/dev/null 2>&1; then
  echo "npm is missing"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
# Installed already from this very lock file: nothing to do.
if [ -f "$dir/node_modules/.package-lock.json" ] && [ -f "$dir/node_modules/.installed-lock" ] &&
   cmp -s "$dir/package-lock.json" "$dir/node_modules/.installed-lock"; then
  exit 0
fi
if ! (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error); then
  echo "npm ci failed"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
cp "$dir/package-lock.json" "$dir/node_modules/.installed-lock"
