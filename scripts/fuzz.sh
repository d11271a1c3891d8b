#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan, in build-fuzz) and runs each one, starting
# from seed corpora that the archive writer and the encoder (and, for the image drive, mkfs.fat
# and mcopy) make at run time in fuzz/corpus-<target>/ (kept between runs, git-ignored).
#
#   bash scripts/fuzz.sh [SECONDS]          each target for SECONDS (default 60)
#   FUZZ_RUNS=1000000 bash scripts/fuzz.sh  each target for that many executions instead
#   FUZZ_TARGETS="extract" ...              only the named targets
#   FUZZ_JOBS=1 ...                         one target at a time (default: one per core)
#
# Exits non-zero when a target finds something; the input that shows it is kept in
# build-fuzz/findings/ and can be replayed with build-fuzz/fuzz/fuzz_<target> <file>.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-build-fuzz}
read -r -a targets <<<"${FUZZ_TARGETS:-decode_chunk path_helpers archive_walk extract salvage image_drive imd_image td0_image packed_image identify}"

CC=clang CXX=clang++ cmake -S . -B "$build" -DBUILD_FUZZERS=ON -DBUILD_TESTING=OFF \
  -DBUILD_BENCHMARKS=OFF >/dev/null
# Only what the targets run need: the seed writers and their binaries.
cmake --build "$build" -j "$(nproc)" --target fuzz_seeds container_seeds \
  "${targets[@]/#/fuzz_}"
"$build/fuzz/fuzz_seeds" fuzz
mkdir -p "$build/findings" "$build/fuzz-logs"
rm -f "$build"/fuzz-logs/*.summary

# Small FAT images for the image drive: files, a subdirectory, a long name, a deleted entry, a
# label; and a DOS 1.x disk without a BPB (its first 64 KB).
image_seeds() {
  local corpus=fuzz/corpus-image_drive work mkfs
  mkfs=$(PATH="$PATH:/usr/sbin:/sbin" command -v mkfs.fat) || {
    echo "fuzz: mkfs.fat missing (scripts/install-deps.sh installs dosfstools and mtools)" >&2
    return 1
  }
  mkdir -p "$corpus"
  work=$(mktemp -d)
  export MTOOLS_SKIP_CHECK=1
  printf 'small\r\n' >"$work/small.txt"
  seq 1 1200 >"$work/big.bin"
  "$mkfs" -C -n SEED -r 16 -s 1 -R 1 "$work/a.img" 64 >/dev/null
  mcopy -i "$work/a.img" "$work/small.txt" ::SETUP.INF
  mcopy -i "$work/a.img" "$work/big.bin" ::BIG.BIN
  mmd -i "$work/a.img" ::SUB ::SUB/DEEP
  mcopy -i "$work/a.img" "$work/small.txt" ::SUB/DEEP/A.TXT
  mcopy -i "$work/a.img" "$work/small.txt" ::LongFileName.txt
  mcopy -i "$work/a.img" "$work/small.txt" ::GONE.TXT
  mdel -i "$work/a.img" ::GONE.TXT
  "$mkfs" -C -s 2 "$work/b.img" 64 >/dev/null
  mcopy -i "$work/b.img" "$work/big.bin" ::ONE.BIN
  "$mkfs" -C -M 0xFE -s 1 -r 64 -R 1 -f 2 -S 512 "$work/c.img" 160 >/dev/null
  mcopy -i "$work/c.img" "$work/small.txt" ::EARLY.TXT
  head -c 65536 "$work/c.img" | { head -c 512 /dev/zero; tail -c +513; } >"$work/early.img"
  for seed in a b early; do cp "$work/$seed.img" "$corpus/seed-$seed.img"; done
  # The same disks in containers, for the container readers: ImageDisk and Teledisk by the
  # tests' writers, zip, gzip and xz by the host's tools.
  "$build/fuzz/container_seeds" fuzz "$work/a.img" "$work/b.img"
  mkdir -p fuzz/corpus-packed_image
  (cd "$work" && zip -q a.zip a.img && gzip -k -n b.img && xz -k a.img)
  cp "$work/a.zip" "$work/b.img.gz" "$work/a.img.xz" fuzz/corpus-packed_image/
  # For identify: the disks as they come, and one with an archive in its root.
  mkdir -p fuzz/corpus-identify
  "$mkfs" -C -n SETUP -r 16 -s 1 -R 1 "$work/set.img" 64 >/dev/null
  mcopy -i "$work/set.img" fuzz/corpus-identify/hostile ::SETUPMN.ARV
  mcopy -i "$work/set.img" "$work/small.txt" ::SETUP.INF
  cp "$work/set.img" "$work/a.img" "$work/early.img" "$work/a.zip" "$work/b.img.gz" \
    fuzz/corpus-imd_image/a.imd fuzz/corpus-td0_image/a-packed.td0 fuzz/corpus-identify/
  rm -rf "$work"
}
image_seeded=0
for target in "${targets[@]}"; do
  case $target in
    image_drive | imd_image | td0_image | packed_image | identify)
      ((image_seeded)) || image_seeds
      image_seeded=1
      ;;
  esac
done

# A small quarantine and no fill of new blocks: both cost more than half the speed of the
# targets that allocate per call, and neither is needed to find an overrun.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=16:max_malloc_fill_size=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

max_len() {
  case $1 in
    path_helpers) echo 600 ;;  # two texts of 255 characters and their separator
    image_drive | imd_image | td0_image | packed_image | identify) echo 65536 ;; # the smallest images mkfs.fat makes
    *) echo 16384 ;;
  esac
}

# One target: its summary line into $build/fuzz-logs/<target>.summary; non-zero when it found
# something.
run_target() {
  local target=$1 binary="$build/fuzz/fuzz_$1" log="$build/fuzz-logs/$1.log" start status=0
  local args=(-timeout=30 -max_len="$(max_len "$target")" -print_final_stats=1
    -artifact_prefix="$build/findings/$target-")
  if [ -n "${FUZZ_RUNS:-}" ]; then
    args+=(-runs="$FUZZ_RUNS")
  else
    args+=(-max_total_time="$seconds")
  fi
  case $target in
    archive_walk | extract | salvage) args+=(-dict=fuzz/archive.dict) ;;
  esac
  start=$(date +%s%N)
  "$binary" "${args[@]}" "fuzz/corpus-$target" >"$log" 2>&1 || status=$?
  local elapsed runs rate line
  elapsed=$(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.1f", ns / 1e9 }')
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  line=$(printf '%-14s %10s executions  %6s/s  %8s s' "$target" "${runs:-?}" "${rate:-?}" \
    "$elapsed")
  if [ "$status" -ne 0 ]; then
    line+="  FOUND SOMETHING (exit $status), log: $log"
  fi
  echo "$line" >"$build/fuzz-logs/$target.summary"
  return "$status"
}

# The targets run side by side, one per core: each still gets its whole time on a core of its own.
jobs=${FUZZ_JOBS:-$(nproc)}
running=0
for target in "${targets[@]}"; do
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
  echo "== fuzz_$target"
  run_target "$target" &
  running=$((running + 1))
done
wait || true

failed=()
summary=()
for target in "${targets[@]}"; do
  line=$(cat "$build/fuzz-logs/$target.summary" 2>/dev/null || echo "$target  did not run")
  summary+=("$line")
  case $line in
    *"FOUND SOMETHING"* | *"did not run"*)
      failed+=("$target")
      log="$build/fuzz-logs/$target.log"
      echo "== findings of fuzz_$target"
      grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|artifact_prefix|Test unit written)' "$log" |
        head -20 || true
      grep -E '^(archive walk|extract|salvage|decode_chunk|path helpers|image drive|disk container|identify):' "$log" | head -5 || true
      ;;
  esac
done

echo "== fuzz summary"
printf '%s\n' "${summary[@]}"
if ((${#failed[@]})); then
  echo "fuzz targets with findings: ${failed[*]}"
  exit 1
fi
