#!/usr/bin/env bash
# Runs the libFuzzer harnesses for a bounded time each.
#
#   fuzz/run.sh BUILD_DIR [SECONDS] [HARNESS ...]
#
# BUILD_DIR is a build configured with -DTESSIVAR_FUZZ=ON and clang (the "fuzz"
# preset); SECONDS (default 60) is the time per harness; the harnesses default
# to every fuzz_* program in BUILD_DIR/fuzz. Each run starts from a fresh
# corpus in a temporary folder, seeded with fuzz/seeds/<harness>,
# fuzz/regressions/<harness> and, for the file readers, the real sample files
# (TESSIVAR_DATA_DIR, default ../shared/data). Set FUZZ_CORPUS_DIR to keep the
# corpora between runs (one sub-folder per harness). A crash stops the script
# with the input saved under BUILD_DIR/fuzz-artifacts. Every run has a limit
# per allocation (FUZZ_MALLOC_LIMIT_MB, default 128) and the file harnesses a
# dictionary of their format (fuzz/dict).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS] [HARNESS ...]}"
build="$(cd "$build" && pwd)"
seconds="${2:-60}"
shift $(( $# >= 2 ? 2 : 1 ))
data="${TESSIVAR_DATA_DIR:-$root/../shared/data}"

harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for bin in "$build"/fuzz/fuzz_*; do
    [ -x "$bin" ] && harnesses+=("$(basename "$bin")")
  done
fi
if [ ${#harnesses[@]} -eq 0 ]; then
  echo "fuzz/run.sh: no harnesses in $build/fuzz" >&2
  exit 1
fi

# Real sample files for a reader harness, copied into its corpus (never kept
# in the tree), each with truncated copies as small broken inputs. The raw and
# PGM readers get the thermal frame of a sample TIFF (one strip at offset 204,
# 640 x 480 little-endian samples) in their own container.
seed_samples() {
  local name="$1" corpus="$2" f
  [ -d "$data" ] || return 0
  case "$name" in
    fuzz_jpeg) set -- "$data"/*.jpg ;;
    fuzz_seq)  set -- "$data"/*.seq ;;
    fuzz_tiff) set -- "$data"/*.tif ;;
    fuzz_raw|fuzz_pgm) set -- "$data"/*_raw.tif ;;
    *) return 0 ;;
  esac
  for f in "$@"; do
    [ -f "$f" ] || continue
    local base="$corpus/sample-$(basename "$f")"
    case "$name" in
      fuzz_raw)
        { printf '\x80\x02\xe0\x01'; tail -c +205 "$f"; } >"$base.raw" ;;
      fuzz_pgm)
        { printf 'P5\n640 480\n65535\n'; tail -c +205 "$f" | dd conv=swab status=none; } >"$base.pgm" ;;
      *)
        cp "$f" "$base"
        head -c 4096 "$f" >"$base.head4k"
        head -c 65536 "$f" >"$base.head64k" ;;
    esac
  done
}

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
summary=()
status=0
for name in "${harnesses[@]}"; do
  bin="$build/fuzz/$name"
  if [ -n "${FUZZ_CORPUS_DIR:-}" ]; then
    corpus="$FUZZ_CORPUS_DIR/$name"
    mkdir -p "$corpus"
  else
    corpus="$(mktemp -d "${TMPDIR:-/tmp}/tessivar-$name.XXXXXX")"
  fi
  for dir in "$root/fuzz/seeds/$name" "$root/fuzz/regressions/$name"; do
    [ -d "$dir" ] && find "$dir" -maxdepth 1 -type f ! -name '.*' -exec cp {} "$corpus"/ \;
  done
  seed_samples "$name" "$corpus"
  log="$artifacts/$name.log"
  echo "== $name: ${seconds}s, corpus $corpus ($(ls "$corpus" | wc -l) seeds)"
  set +e
  # A dictionary of the harness's container format, when there is one.
  dict=()
  case "$name" in
    fuzz_jpeg) dict=(-dict="$root/fuzz/dict/jpeg.dict") ;;
    fuzz_seq) dict=(-dict="$root/fuzz/dict/fff.dict") ;;
    fuzz_tiff|fuzz_png|fuzz_pgm) dict=(-dict="$root/fuzz/dict/${name#fuzz_}.dict") ;;
    fuzz_render) dict=(-dict="$root/fuzz/dict/render.dict") ;;
  esac
  # -malloc_limit_mb: one allocation above the limit is a finding, so that a
  # small input expanding into a large allocation is reported, not passed.
  "$bin" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -malloc_limit_mb="${FUZZ_MALLOC_LIMIT_MB:-128}" \
    -print_final_stats=1 "${dict[@]}" -artifact_prefix="$artifacts/$name-" "$corpus" >"$log" 2>&1
  rc=$?
  set -e
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)"
  cov="$(grep -o 'cov: [0-9]*' "$log" | tail -1 || true)"
  summary+=("$name: ${runs:-?} runs, ${rate:-?} exec/s, ${cov:-cov: ?}, exit $rc")
  if [ $rc -ne 0 ]; then
    echo "fuzz/run.sh: $name failed (exit $rc); log follows" >&2
    tail -n 60 "$log" >&2
    echo "Reproduce: $bin <input from $artifacts>; keep the input in fuzz/regressions/$name/" >&2
    status=1
  fi
  [ -z "${FUZZ_CORPUS_DIR:-}" ] && rm -rf "$corpus"
  [ $status -ne 0 ] && break
done
echo "== fuzz summary"
printf '%s\n' "${summary[@]}"
exit $status
