#!/usr/bin/env bash
# Builds the project and runs the main job on the bundled demo disk.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DBUILD_BENCHMARKS=OFF >/dev/null
cmake --build build -j "$(nproc)"
if [ -x demo/run-demo.sh ]; then
  exec bash demo/run-demo.sh build
fi
echo "The setup program is not built yet; running the tests of what exists instead."
ctest --test-dir build --output-on-failure
