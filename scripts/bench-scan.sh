#!/usr/bin/env bash
# Measures `arv scan` throughput (items per second) on a shelf of 1,000 floppy images, each made
# by copying one image made with mkfs.fat and mcopy that holds a small archive, with -j 1 and -j 2.
#
#   bash scripts/bench-scan.sh [ARV]     ARV: the arv program (default build/tools/arv/arv)
#
# Wall time on whatever else the machine runs: quote the figures with the machine's load.
set -euo pipefail
export LC_ALL=C TZ=UTC MTOOLS_SKIP_CHECK=1
cd "$(dirname "$0")/.."
arv=$(realpath "${1:-build/tools/arv/arv}")
items=${ITEMS:-1000}
work=$(mktemp -d "${TMPDIR:-/tmp}/arv-scan-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/payload" "$work/shelf"
cp /usr/share/common-licenses/GPL-3 "$work/payload/COPYING.TXT"
head -c 200000 /usr/share/dict/words 2>/dev/null >"$work/payload/WORDS.TXT" ||
  seq 1 30000 >"$work/payload/WORDS.TXT"
"$arv" create -q "$work/SETUPMN.ARV" -C "$work/payload" . >/dev/null
PATH=$PATH:/usr/sbin:/sbin mkfs.fat -C "$work/one.img" 1440 >/dev/null
mcopy -i "$work/one.img" "$work/SETUPMN.ARV" ::SETUPMN.ARV
for ((i = 0; i < items; i++)); do
  # Names without a trailing number: each image is an item of its own.
  cp "$work/one.img" "$work/shelf/$(printf 'title-%04d-a' "$i").img"
done

for jobs in 1 2; do
  start=$(date +%s.%N)
  "$arv" scan -j "$jobs" "$work/shelf" >"$work/out.$jobs"
  end=$(date +%s.%N)
  lines=$(wc -l <"$work/out.$jobs")
  awk -v s="$start" -v e="$end" -v n="$lines" -v j="$jobs" \
    'BEGIN { printf "scan -j %d: %d items in %.2f s: %.0f items/s\n", j, n, e - s, n / (e - s) }'
done
cmp -s "$work/out.1" "$work/out.2" && echo "same output with -j 1 and -j 2"
