#!/usr/bin/env bash
# Instructions one public call executes on 64-bit ARM, per form: plain,
# portable, NEON (QEMU_CPU=cortex-a72) and SVE (QEMU_CPU=max), counted under
# qemu-aarch64 (-singlestep makes every translated block one instruction and
# -d nochain,exec logs each block it runs), minus a run without the call.
# Needs the arm64 cross build: cmake --preset arm64 && cmake --build --preset arm64
# Usage: scripts/arm-insn-count.sh [build-arm64] [sizes]   (a few minutes)
#   sizes: also (or with "only", only) the colour bar with alarm (the region
#   mask) at 160x120 -> 640x480 and 640x480, about forty minutes more (one
#   run at 640x480 output takes 3-4 minutes under -singlestep).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-arm64}
exe=$build/insn_count
aarch64-linux-gnu-g++ -O2 -std=c++17 -DTESSIVAR_BENCH_DATA_DIR='"/nonexistent"' \
  -Ibench -Iinclude -Itesting/include -Ihost/include bench/insn_count_main.cpp \
  bench/bench_scene.cpp "$build/testing/libtessivar_testing.a" "$build/host/libtessivar_host.a" \
  -L"$build/src" -ltessivar -Wl,-rpath,"$(cd "$build/src" && pwd)" -o "$exe"
count() {  # cpu kernels step [size pair]
  QEMU_CPU=$1 TESSIVAR_KERNELS=$2 qemu-aarch64 -singlestep -d nochain,exec -D /dev/stdout \
    "$exe" "$3" ${4:-} | grep -c '^Trace'
}
sizes=${2:-}
# A step may name its size pair after an @ (the enlargement by 4 runs the
# scaler's factor-4 path; the default pair enlarges by 2).
steps="nr50 colorbar_alarm colormap_gray colormap_gray_fast colormap_value colormap_alarm
  colormap_alarm_style1 colormap_alarm_multi colorbar_alarm@64x48:256x192
  colormap_gray@64x48:256x192"
[ "$sizes" = only ] && steps=""
[ -z "$steps" ] || printf '| call | plain | portable | NEON | SVE |\n|---|---:|---:|---:|---:|\n'
for entry in $steps; do
  step=${entry%@*}
  pair=
  [ "$entry" = "$step" ] || pair=${entry#*@}
  base=none
  [ "$step" = nr50 ] && base=nr50_setonly
  [ "$step" = colormap_alarm_style1 ] && base=alarm_style1_setonly
  [ "$step" = colormap_alarm_multi ] && base=alarm_multi_setonly
  row="| $entry |"
  for form in "plain cortex-a72" "portable cortex-a72" "neon cortex-a72" "sve max"; do
    set -- $form
    row="$row $(( $(count "$2" "$1" "$step" "$pair") - $(count "$2" "$1" "$base" "$pair") )) |"
  done
  echo "$row"
done
[ -n "$sizes" ] || exit 0
printf '\n| colour bar with alarm | plain | portable | NEON | SVE 128 | SVE 512 |\n|---|---:|---:|---:|---:|---:|\n'
for pair in 160x120:640x480 640x480:640x480; do
  row="| $pair |"
  for form in "plain cortex-a72" "portable cortex-a72" "neon cortex-a72" \
              "sve max,sve-default-vector-length=16" "sve max"; do
    set -- $form
    row="$row $(( $(count "$2" "$1" colorbar_alarm "$pair") - $(count "$2" "$1" none "$pair") )) |"
  done
  echo "$row"
done
