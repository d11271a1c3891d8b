#!/usr/bin/env bash
# Builds and runs every test twice: a normal build, then an ASan+UBSan build.
# Also runs each fuzz target briefly when FUZZ_SECONDS is not 0.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each stage says how long it took, so a slow CI run shows where its time went.
stage_start=$SECONDS
stage() {
  echo "   (took $((SECONDS - stage_start)) s)"
  stage_start=$SECONDS
  echo "== $1"
}
echo "== layers"
bash scripts/check-layers.sh
stage "dependencies"
bash scripts/install-deps.sh

jobs=$(nproc)
export TZ=UTC

# Developer and CI builds treat warnings as errors; a user's plain cmake build does not.
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DBUILD_BENCHMARKS=OFF -DWARNINGS_AS_ERRORS=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

stage "tests"
run_suite build
stage "Release build (what packagers build: it must stay free of warnings too)"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF \
  -DWARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build-release -j "$jobs"
stage "tests under ASan+UBSan"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_suite build-asan -DSANITIZE=ON

if [ -x scripts/fuzz.sh ] && [ "${FUZZ_SECONDS:-60}" != 0 ]; then
  stage "fuzz targets, ${FUZZ_SECONDS:-60}s each"
  bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
fi
stage "done"
