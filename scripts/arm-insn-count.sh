#!/usr/bin/env bash
# Instructions one public call executes on 64-bit ARM, per form: plain,
# portable, NEON (QEMU_CPU=cortex-a72) and SVE (QEMU_CPU=max), counted under
# qemu-aarch64 (-singlestep makes every translated block one instruction and
# -d nochain,exec logs each block it runs), minus a run without the call.
# Needs the arm64 cross build: cmake --preset arm64 && cmake --build --preset arm64
# Usage: scripts/arm-insn-count.sh [build-arm64]   (a few minutes)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-arm64}
exe=$build/insn_count
aarch64-linux-gnu-g++ -O2 -std=c++17 -DTESSIVAR_BENCH_DATA_DIR='"/nonexistent"' \
  -Ibench -Iinclude bench/insn_count_main.cpp bench/bench_scene.cpp \
  -L"$build/src" -ltessivar -Wl,-rpath,"$PWD/$build/src" -o "$exe"
count() {  # cpu kernels step
  QEMU_CPU=$1 TESSIVAR_KERNELS=$2 qemu-aarch64 -singlestep -d nochain,exec -D /dev/stdout \
    "$exe" "$3" | grep -c '^Trace'
}
printf '| call | plain | portable | NEON | SVE |\n|---|---:|---:|---:|---:|\n'
for step in nr50 colorbar_alarm colormap_gray colormap_gray_fast colormap_value colormap_alarm \
    colormap_alarm_style1 colormap_alarm_multi; do
  base=none
  [ "$step" = nr50 ] && base=nr50_setonly
  [ "$step" = colormap_alarm_style1 ] && base=alarm_style1_setonly
  [ "$step" = colormap_alarm_multi ] && base=alarm_multi_setonly
  row="| $step |"
  for form in "plain cortex-a72" "portable cortex-a72" "neon cortex-a72" "sve max"; do
    set -- $form
    row="$row $(( $(count "$2" "$1" "$step") - $(count "$2" "$1" "$base") )) |"
  done
  echo "$row"
done
