#!/usr/bin/env bash
# Builds setup, arv and the demo disk, then runs setup on it: beside SETUPMN.ARV, then bound.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DBUILD_BENCHMARKS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target demo_disk
exec bash demo/run-demo.sh build
