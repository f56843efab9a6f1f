#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them twice: with the fast forms,
# then with the scalar forms forced (TESSIVAR_FORCE_SCALAR=1, our calls only).
# Writes the JSON results and a markdown report into $OUT (default
# build-bench/results) and prints the report. Repetitions of all benchmarks
# are interleaved in random order, so that a change in machine load hits
# ours and the peers alike and the medians stay comparable. Extra arguments
# go to both runs, e.g. scripts/bench.sh --benchmark_min_time=0.5; KERNELS=avx2,avx512
# adds our calls once per named instruction set to the first run.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build-bench}
out=${OUT:-$build/results}
reps=${REPS:-9}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESSIVAR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target tessivar_bench >/dev/null
mkdir -p "$out"

common=(--benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true
        --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2
        --benchmark_out_format=json)
# KERNELS=avx2,avx512 adds our calls once per named instruction set.
sets=()
if [ -n "${KERNELS:-}" ]; then sets=(--kernels="$KERNELS"); fi
"$build/bench/tessivar_bench" "${common[@]}" "${sets[@]}" --benchmark_out="$out/fast.json" "$@" >&2
TESSIVAR_FORCE_SCALAR=1 "$build/bench/tessivar_bench" "${common[@]}" \
  --benchmark_filter='^(colorbar|colormap|yuvnr|enhance|frame)/' \
  --benchmark_out="$out/scalar.json" "$@" >&2

python3 bench/report.py "$out/fast.json" --scalar "$out/scalar.json" | tee "$out/report.md"
