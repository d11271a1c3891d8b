#!/usr/bin/env bash
# Measures every performance target and prints one table: target | today's figure | target value
# | met?. Builds a Release tree with the benchmarks in build-bench (BENCH_BUILD_DIR), makes the
# corpora and the test inputs in a temporary directory, and removes them at the end.
#
#   bash scripts/bench.sh            about 10 minutes on 2 cores
#   QUICK=1 bash scripts/bench.sh    fewer repetitions, 256 MiB instead of 1 GiB
#
# Installs what it needs (hyperfine, jq, GNU time, Xvfb) through scripts/install-deps.sh.
# Speeds are CPU-time rates (Google Benchmark's MB/s counters), steadier than wall time on a
# shared machine; the extract-vs-dd and entry-count rows are wall-time ratios of runs made side by
# side.
set -euo pipefail
export LC_ALL=C TZ=UTC
cd "$(dirname "$0")/.."
root=$PWD

quick=${QUICK:-0}
build=${BENCH_BUILD_DIR:-build-bench}
if [ "$quick" = 1 ]; then
  reps=1 runs=2 big_mib=256
else
  reps=3 runs=5 big_mib=1024
fi

# The encoder at 80a0a63, measured on this machine (2 cores, shared) from a Release build of that
# commit, corpora of bench/make-corpus.sh, 3 repetitions, mean of the CPU-time MB/s counter:
#   build-bench/bench/benchmarks --benchmark_filter=BM_Encode --benchmark_repetitions=3
# BASELINE_BENCH=path/to/benchmarks (built at 80a0a63) measures the baseline in the same run
# instead.
declare -A base_speed=([fast_text]=14.41 [fast_binary]=12.20 [best_text]=2.91 [best_binary]=1.15)
declare -A base_ratio=([fast_text]=0.28640925884246826 [fast_binary]=0.422857403755188
  [best_text]=0.27996981143951416 [best_binary]=0.41443443298339844)

bash scripts/install-deps.sh

echo "== build ($build, Release)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=ON \
  >/dev/null
cmake --build "$build" -j "$(nproc)" --target benchmarks arv setup make_entries_archive >/dev/null
bench=$root/$build/bench/benchmarks
maker=$root/$build/bench/make_entries_archive
arv=$root/$build/tools/arv/arv
setup=$root/$build/bootstrap/setup

work=$(mktemp -d "${TMPDIR:-/tmp}/arv-bench.XXXXXX")
cleanup() { [ "${KEEP:-0}" = 1 ] && echo "kept $work" || rm -rf "$work"; }
trap cleanup EXIT
table=$work/table

# row NAME FIGURE TARGET MET
row() { printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" >>"$table"; }
# Floating-point helpers: calc EXPR prints its value with 3 decimals; holds EXPR is 0 or 1.
calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }
holds() { awk "BEGIN { print ($1) ? \"yes\" : \"NO\" }"; }
# The median of a benchmark's per-repetition values of counter $3 in JSON file $1, run name $2.
median() {
  jq --arg n "$2" --arg c "$3" \
    '[.benchmarks[] | select(.run_type == "iteration" and .run_name == $n) | .[$c]] | sort |
     .[(length / 2 | floor)]' "$1"
}
# The mean wall time in seconds of hyperfine command number $2 in JSON file $1.
mean_time() { jq ".results[$2].mean" "$1"; }
# Peak resident set of a command, in MiB; "failed" when the command did not succeed.
peak_mib() {
  if /usr/bin/time -o "$work/time.out" -f '%M' "$@" >/dev/null 2>&1; then
    calc "$(tail -n 1 "$work/time.out") / 1024"
  else
    echo failed
  fi
}
# rss_row NAME MIB LIMIT
rss_row() {
  local met=NO
  [ "$2" != failed ] && met=$(holds "$2 <= $3")
  row "$1" "$2 MiB" "<= $3 MiB" "$met"
}

echo "== corpora"
export BENCH_CORPUS=$work/corpus
bash bench/make-corpus.sh "$BENCH_CORPUS" >/dev/null

echo "== 1. encoder speed and size"
"$bench" --benchmark_filter='BM_Encode/fast_' --benchmark_repetitions="$reps" \
  --benchmark_out="$work/encode-fast.json" --benchmark_out_format=json >/dev/null 2>&1
"$bench" --benchmark_filter='BM_Encode/best_' --benchmark_repetitions=1 \
  --benchmark_out="$work/encode-best.json" --benchmark_out_format=json >/dev/null 2>&1
if [ -n "${BASELINE_BENCH:-}" ]; then
  "$BASELINE_BENCH" --benchmark_filter='BM_Encode/' --benchmark_repetitions=1 \
    --benchmark_out="$work/encode-base.json" --benchmark_out_format=json >/dev/null 2>&1
  for k in fast_text fast_binary best_text best_binary; do
    base_speed[$k]=$(median "$work/encode-base.json" "BM_Encode/$k" 'MB/s')
    base_ratio[$k]=$(median "$work/encode-base.json" "BM_Encode/$k" ratio)
  done
fi
for level in fast best; do
  want=$([ $level = fast ] && echo 1.3 || echo 2)
  label=$([ $level = fast ] && echo "default" || echo "--best")
  for corpus in text binary; do
    k=${level}_$corpus
    speed=$(median "$work/encode-$level.json" "BM_Encode/$k" 'MB/s')
    ratio=$(median "$work/encode-$level.json" "BM_Encode/$k" ratio)
    if [ "$speed" = null ]; then
      row "encode $label $corpus: speed vs 80a0a63" "no figure" ">= ${want}x" NO
      continue
    fi
    x=$(calc "$speed / ${base_speed[$k]}")
    row "encode $label $corpus: speed vs 80a0a63" "$(calc "$speed") MB/s = ${x}x" \
      ">= ${want}x of ${base_speed[$k]}" "$(holds "$x >= $want")"
    row "encode $label $corpus: size / input" "$(awk "BEGIN { printf \"%.6f\", $ratio }")" \
      "<= $(awk "BEGIN { printf \"%.6f\", ${base_ratio[$k]} }")" \
      "$(holds "$ratio <= ${base_ratio[$k]} + 1e-12")"
  done
done

echo "== 2. DecodeEntryData vs the straight-line decoder"
"$bench" --benchmark_filter='BM_(StraightLine|EntryData)/' --benchmark_repetitions="$reps" \
  --benchmark_out="$work/decode.json" --benchmark_out_format=json >/dev/null 2>&1
for corpus in text binary; do
  entry=$(median "$work/decode.json" "BM_EntryData/$corpus" 'MB/s')
  line=$(median "$work/decode.json" "BM_StraightLine/$corpus" 'MB/s')
  x=$(calc "$entry / $line")
  row "DecodeEntryData / straight line, $corpus" "$(calc "$entry") / $(calc "$line") MB/s = $x" \
    ">= 1.5" "$(holds "$x >= 1.5")"
done

echo "== 3. arv extract of a 256 MiB stored entry vs dd bs=8k"
mkdir -p "$work/big"
head -c $((256 << 20)) /dev/urandom >"$work/big/BIG.BIN"
"$arv" create -q --store "$work/big.arv" -C "$work/big" BIG.BIN
hyperfine -N --style none --warmup 1 --runs "$runs" --prepare "rm -rf $work/out" \
  --export-json "$work/extract.json" \
  "$arv extract -q -d $work/out $work/big.arv" \
  "dd if=$work/big/BIG.BIN of=$work/out bs=8k status=none" >/dev/null
x=$(calc "$(mean_time "$work/extract.json" 0) / $(mean_time "$work/extract.json" 1)")
row "arv extract 256 MiB stored / dd bs=8k" \
  "$(calc "$(mean_time "$work/extract.json" 0)") / $(calc "$(mean_time "$work/extract.json" 1)") s = $x" \
  "<= 1.15" "$(holds "$x <= 1.15")"
rm -rf "$work/big" "$work/big.arv" "$work/out"

echo "== 4. peak RSS of arv create, extract and test (1 MiB and $big_mib MiB)"
mkdir -p "$work/rss"
# Text-like input that compresses well, so the large entry costs little time to make.
text_like() { yes "the quick brown fox jumps over the lazy dog 0123456789" | head -c "$1" || true; }
text_like $((1 << 20)) >"$work/rss/SMALL.TXT"
text_like $((big_mib << 20)) >"$work/rss/LARGE.TXT"
for name in SMALL LARGE; do
  size=$([ $name = SMALL ] && echo "1 MiB" || echo "$big_mib MiB")
  mib=$(peak_mib "$arv" create -q "$work/$name.arv" -C "$work/rss" "$name.TXT")
  rss_row "peak RSS arv create $size" "$mib" 32
  rm -f "$work/rss/$name.TXT"
  mib=$(peak_mib "$arv" extract -q -d "$work/rss-out" "$work/$name.arv")
  rss_row "peak RSS arv extract $size" "$mib" 6
  rm -rf "$work/rss-out"
  mib=$(peak_mib "$arv" test -q "$work/$name.arv")
  rss_row "peak RSS arv test $size" "$mib" 6
  rm -f "$work/$name.arv"
done

echo "== 5. time per entry: extract 20,000 vs 1,000, list and test 100,000 vs 10,000"
for n in 1000 20000 10000 100000; do "$maker" "$work/e$n.arv" "$n"; done
# Seconds per entry of a command over an archive of $1 entries; the rest is the command.
per_entry() {
  local n=$1 json=$work/hf-$RANDOM.json
  shift
  hyperfine -N --style none --runs "$runs_here" --prepare "rm -rf $work/many" \
    --export-json "$json" "$*" >/dev/null
  calc "$(mean_time "$json" 0) / $n * 1e6"
}
runs_here=$runs
small=$(per_entry 1000 "$arv" extract -q -d "$work/many" "$work/e1000.arv")
runs_here=$((quick == 1 ? 1 : 2))
large=$(per_entry 20000 "$arv" extract -q -d "$work/many" "$work/e20000.arv")
x=$(calc "$large / $small")
row "extract into one dir: per entry 20,000 / 1,000" "$large / $small us = $x" "<= 2" \
  "$(holds "$x <= 2")"
for command in list test; do
  quiet=$([ $command = test ] && echo -q || true)
  runs_here=$runs
  small=$(per_entry 10000 "$arv" "$command" $quiet "$work/e10000.arv")
  runs_here=$((quick == 1 ? 1 : 2))
  large=$(per_entry 100000 "$arv" "$command" $quiet "$work/e100000.arv")
  x=$(calc "$large / $small")
  row "arv $command: per entry 100,000 / 10,000" "$large / $small us = $x" "<= 2" \
    "$(holds "$x <= 2")"
done
rm -rf "$work"/e*.arv "$work/many"

echo "== 6. setup's wake-ups while a 10 s installer runs"
mkdir -p "$work/setup/src" "$work/setup/disk" "$work/setup/c"
printf '#!/bin/sh\n: > "%s"\nsleep 10\n' "$work/setup/started" >"$work/setup/src/SETUPMN.EXE"
"$arv" create -q "$work/setup/disk/SETUPMN.ARV" -C "$work/setup/src" SETUPMN.EXE
cp "$setup" "$work/setup/disk/SETUP.EXE"
# Voluntary context switches of setup itself from just after the installer started until just
# before it ends (9.5 s), read from /proc; prints the count. A script of its own, for xvfb-run.
cat >"$work/setup/idle.sh" <<EOF
rm -f "$work/setup/started"
SETUP_DRIVE_C="$work/setup/c" "$work/setup/disk/SETUP.EXE" >/dev/null 2>&1 &
pid=\$!
while [ ! -e "$work/setup/started" ]; do sleep 0.05; done
sleep 0.2
a=\$(awk '/^voluntary_ctxt_switches/ { print \$2 }' /proc/\$pid/status)
sleep 9.5
b=\$(awk '/^voluntary_ctxt_switches/ { print \$2 }' /proc/\$pid/status)
wait \$pid
echo \$((b - a))
EOF
n=$(SETUP_UI=text bash "$work/setup/idle.sh")
row "setup wake-ups, 10 s installer, no display" "$n per 9.5 s" "<= 10" "$(holds "$n <= 10")"
if command -v xvfb-run >/dev/null; then
  n=$(SETUP_UI=gui xvfb-run -a bash "$work/setup/idle.sh")
  row "setup wake-ups, 10 s installer, Xvfb" "$n per 9.5 s" "<= 10" "$(holds "$n <= 10")"
else
  row "setup wake-ups, 10 s installer, Xvfb" "no xvfb-run" "<= 10" "-"
fi

echo
{
  printf 'target\ttoday\ttarget value\tmet?\n'
  cat "$table"
} | column -t -s $'\t' -o ' | '
