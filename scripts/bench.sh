#!/usr/bin/env bash
# Measures every performance target and prints one table: target | today's figure | target value
# | met?. Every ratio comes from runs made in this one run, side by side: today's Release build
# (build-bench, BENCH_BUILD_DIR) against the baseline commit's (BASELINE_COMMIT, default 80a0a63,
# a worktree and a Release build kept in build-baseline/, BASELINE_DIR, and built only when
# missing), arv against unzip and dd, arv --jobs 1 against all cores. Corpora and inputs are made
# in a temporary directory and removed at the end.
#
#   bash scripts/bench.sh            about 15 minutes on 2 cores (plus the baseline's first build)
#   QUICK=1 bash scripts/bench.sh    fewer repetitions, 256 MiB instead of 1 GiB
#   BENCH_ARV=path/to/arv            times that arv program instead of build-bench's
#
# Installs what it needs (hyperfine, jq, GNU time, Xvfb, zip, unzip) through
# scripts/install-deps.sh. Encoder speeds are CPU-time rates (Google Benchmark's MB/s counters),
# steadier than wall time on a shared machine; the rows against other programs and between job
# counts are wall-time ratios. Runs of the two sides alternate, so that a load which comes and
# goes weighs on both alike.
set -euo pipefail
export LC_ALL=C TZ=UTC
cd "$(dirname "$0")/.."
root=$PWD

quick=${QUICK:-0}
build=${BENCH_BUILD_DIR:-build-bench}
baseline_commit=${BASELINE_COMMIT:-80a0a63}
baseline_dir=${BASELINE_DIR:-build-baseline}
if [ "$quick" = 1 ]; then
  reps=1 runs=3 big_mib=256
else
  reps=3 runs=5 big_mib=1024
fi
cores=$(nproc)

bash scripts/install-deps.sh

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# release_build SOURCE BUILD TARGET...: a Release build of the targets, without the tests.
release_build() {
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=ON \
    "${launcher[@]}"
  cmake --build "$2" -j "$cores" --target "${@:3}"
}

echo "== build ($build, Release)"
release_build . "$build" benchmarks arv setup make_entries_archive >/dev/null
bench=$root/$build/bench/benchmarks
maker=$root/$build/bench/make_entries_archive
arv=${BENCH_ARV:-$root/$build/tools/arv/arv}
setup=$root/$build/bootstrap/setup

# The baseline's Release build (its benchmarks and arv), from a worktree of BASELINE_COMMIT built
# once and kept: figures measured in another run, on another day's load, do not compare. Prints
# the build folder, or nothing when the commit is unknown or does not build (its rows then say
# "not measured").
baseline_build() {
  local commit dir
  commit=$(git rev-parse --verify --quiet "$baseline_commit^{commit}") || return 0
  dir=$root/$baseline_dir/$(git rev-parse --short=12 "$commit")
  if [ ! -x "$dir/build/bench/benchmarks" ] || [ ! -x "$dir/build/tools/arv/arv" ]; then
    mkdir -p "$dir"
    if ! build_baseline "$commit" "$dir" >"$dir/build.log" 2>&1; then
      echo "baseline $baseline_commit did not build: see $dir/build.log" >&2
      return 0
    fi
  fi
  echo "$dir/build"
}
build_baseline() {
  if [ ! -e "$2/src/.git" ]; then
    # A folder removed by hand leaves its worktree registered; prune forgets it.
    git worktree prune
    git worktree add --force --detach "$2/src" "$1"
  fi
  release_build "$2/src" "$2/build" benchmarks arv
}

echo "== baseline ($baseline_commit, Release, $baseline_dir)"
base_build=$(baseline_build)
base_bench=${base_build:+$base_build/bench/benchmarks}
base_arv=${base_build:+$base_build/tools/arv/arv}

work=$(mktemp -d "${TMPDIR:-/tmp}/arv-bench.XXXXXX")
cleanup() { [ "${KEEP:-0}" = 1 ] && echo "kept $work" || rm -rf "$work"; }
trap cleanup EXIT
table=$work/table

# row NAME FIGURE TARGET MET
row() { printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" >>"$table"; }
# Floating-point helpers: calc EXPR prints its value with 3 decimals; holds EXPR is yes or NO.
calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }
holds() { awk "BEGIN { print ($1) ? \"yes\" : \"NO\" }"; }
# median NAME COUNTER JSON...: the median of counter COUNTER of benchmark run NAME over every
# repetition in the JSON files; null when none has it (a run that failed or skipped).
median() {
  local name=$1 counter=$2
  shift 2
  [ $# -gt 0 ] || { echo null; return; }
  jq -s --arg n "$name" --arg c "$counter" \
    '[.[].benchmarks[] | select(.run_type == "iteration" and .run_name == $n) | .[$c] |
      select(. != null)] | sort | if length == 0 then null else .[(length / 2 | floor)] end' "$@"
}
# The median of the numbers given as arguments.
median_of() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int(NR / 2) + 1] }'
}
# The mean wall time in seconds of hyperfine command number $2 in JSON file $1.
mean_time() { jq ".results[$2].mean" "$1"; }
# Seconds of wall time a command takes, or "failed" when it does not succeed.
seconds_of() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo failed; return; }
  end=$(date +%s%N)
  calc "($end - $start) / 1e9"
}
# side_by_side PREPARE FUNCTION...: runs the functions by turns, $runs times each after one
# untimed run of each, with PREPARE (untimed) before every run; prints the median seconds of each
# in order, "failed" for one that failed once.
side_by_side() {
  local prepare=$1 f i t
  shift
  local -A times=()
  for f in "$@"; do { "$prepare" && "$f"; } >/dev/null 2>&1 || true; done
  for ((i = 0; i < runs; i++)); do
    for f in "$@"; do
      "$prepare"
      t=$(seconds_of "$f")
      times[$f]+=" $t"
    done
  done
  local medians=()
  for f in "$@"; do
    # shellcheck disable=SC2086 # the list of times, split on purpose
    case "${times[$f]} " in
      *" failed "*) medians+=(failed) ;;
      *) medians+=("$(median_of ${times[$f]})") ;;
    esac
  done
  echo "${medians[*]}"
}
# ratio_row NAME "A B" LABEL_A LABEL_B LIMIT: the row of A's time over B's, met at most LIMIT; a
# LIMIT of "-" makes a row that only informs.
ratio_row() {
  local a b x target="<= ${5}x" met=NO
  [ "$5" != - ] || target=- met=-
  read -r a b <<<"$2"
  if [ "$a" = failed ] || [ "$b" = failed ]; then
    row "$1" "$3 $a, $4 $b" "$target" "$met"
    return
  fi
  x=$(calc "$a / $b")
  [ "$5" = - ] || met=$(holds "$x <= $5")
  row "$1" "$a / $b s = ${x}x" "$target" "$met"
}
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
# Whether the arv measured has --jobs (the rows of parallel work need it).
has_jobs=0
"$arv" help create 2>/dev/null | grep -q -- '--jobs' && has_jobs=1

echo "== corpora"
export BENCH_CORPUS=$work/corpus
bash bench/make-corpus.sh "$BENCH_CORPUS" >/dev/null

echo "== 1. encoder speed and size, against $baseline_commit"
# encode_run PROGRAM SIDE LEVEL ROUND: one repetition of the level's benchmarks into
# encode-SIDE-LEVEL-ROUND.json; a run that fails leaves no file.
encode_run() {
  local out=$work/encode-$2-$3-$4.json
  "$1" --benchmark_filter="BM_Encode/$3_" --benchmark_repetitions=1 \
    --benchmark_out="$out" --benchmark_out_format=json >/dev/null 2>&1 || rm -f "$out"
}
for level in fast best; do
  for ((round = 1; round <= reps; round++)); do
    [ -z "$base_bench" ] || encode_run "$base_bench" base "$level" "$round"
    encode_run "$bench" today "$level" "$round"
  done
done
# encode_figure SIDE KEY COUNTER: the median of the counter over that side's rounds.
encode_figure() {
  local files=()
  for f in "$work/encode-$1-${2%%_*}-"*.json; do [ -e "$f" ] && files+=("$f"); done
  median "BM_Encode/$2" "$3" "${files[@]}"
}
# The rows of one level and corpus: speed and size against the baseline's.
encode_rows() {
  local k=$1 label=$2 want=$3 corpus=${1#*_}
  local speed ratio base_speed base_ratio
  speed=$(encode_figure today "$k" 'MB/s')
  ratio=$(encode_figure today "$k" ratio)
  base_speed=$(encode_figure base "$k" 'MB/s')
  base_ratio=$(encode_figure base "$k" ratio)
  local name="encode $label $corpus: speed vs $baseline_commit"
  local size_name="encode $label $corpus: size / input vs $baseline_commit"
  if [ "$speed" = null ]; then
    row "$name" "no figure" ">= ${want}x" NO
    row "$size_name" "no figure" "<= baseline" NO
  elif [ "$base_speed" = null ]; then
    row "$name" "$(calc "$speed") MB/s, baseline not measured" ">= ${want}x" -
    row "$size_name" "$(printf '%.6f' "$ratio"), baseline not measured" "<= baseline" -
  else
    local x
    x=$(calc "$speed / $base_speed")
    row "$name" "$(calc "$speed") / $(calc "$base_speed") MB/s = ${x}x" ">= ${want}x" \
      "$(holds "$x >= $want")"
    row "$size_name" "$(printf '%.6f' "$ratio")" "<= $(printf '%.6f' "$base_ratio")" \
      "$(holds "$ratio <= $base_ratio + 1e-12")"
  fi
}
for corpus in text binary; do
  encode_rows "fast_$corpus" default 1.3
  encode_rows "best_$corpus" --best 2
done
# --best costs time for size: at most 2.5 times the default level's time, and never larger.
fast=$(encode_figure today fast_text 'MB/s')
best=$(encode_figure today best_text 'MB/s')
fast_ratio=$(encode_figure today fast_text ratio)
best_ratio=$(encode_figure today best_text ratio)
if [ "$fast" = null ] || [ "$best" = null ]; then
  row "encode text: --best time / default time, size no larger" "no figure" "<= 2.5x" NO
else
  x=$(calc "$fast / $best")
  row "encode text: --best time / default time, size no larger" \
    "${x}x, size $(printf '%.4f' "$best_ratio") vs $(printf '%.4f' "$fast_ratio")" "<= 2.5x" \
    "$(holds "$x <= 2.5 && $best_ratio <= $fast_ratio")"
fi

echo "== 2. DecodeEntryData vs the straight-line decoder"
"$bench" --benchmark_filter='BM_(StraightLine|EntryData)/' --benchmark_repetitions="$reps" \
  --benchmark_out="$work/decode.json" --benchmark_out_format=json >/dev/null 2>&1
for corpus in text binary; do
  entry=$(median "BM_EntryData/$corpus" 'MB/s' "$work/decode.json")
  line=$(median "BM_StraightLine/$corpus" 'MB/s' "$work/decode.json")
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
# rss_read_rows SIZE ARCHIVE: peak RSS of extract and test; where arv has --jobs, with one job
# (6 MiB) and with every core, each worker allowed one more entry's budget (1 MiB).
rss_read_rows() {
  local size=$1 archive=$2 jobs mib
  local job_counts=(default)
  [ "$has_jobs" = 0 ] || job_counts=(1 "$cores")
  for jobs in "${job_counts[@]}"; do
    local options=() limit=6 label=""
    if [ "$jobs" != default ]; then
      options=(--jobs "$jobs") limit=$((jobs == 1 ? 6 : 6 + jobs)) label=", -j $jobs"
    fi
    mib=$(peak_mib "$arv" extract -q "${options[@]}" -d "$work/rss-out" "$archive")
    rss_row "peak RSS arv extract $size$label" "$mib" "$limit"
    rm -rf "$work/rss-out"
    mib=$(peak_mib "$arv" test -q "${options[@]}" "$archive")
    rss_row "peak RSS arv test $size$label" "$mib" "$limit"
  done
}
for name in SMALL LARGE; do
  size=$([ $name = SMALL ] && echo "1 MiB" || echo "$big_mib MiB")
  mib=$(peak_mib "$arv" create -q "$work/$name.arv" -C "$work/rss" "$name.TXT")
  rss_row "peak RSS arv create $size" "$mib" 32
  rm -f "$work/rss/$name.TXT"
  rss_read_rows "$size" "$work/$name.arv"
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

echo "== 7. a tree of 3,000 C headers: arv extract vs unzip, stored and compressed"
# The first 3,000 headers of /usr/include in bytewise order, in their folders: many small files
# in a real tree, where the cost per file shows. Most names are long, so arv makes short ones.
tree=$work/tree
mkdir -p "$tree/src"
find /usr/include -type f -name '*.h' -printf '%P\n' | sort | sed -n 1,3000p |
  (cd /usr/include && xargs -d '\n' cp --parents -t "$tree/src")
# An archive that cannot be made leaves its side's runs failing, and the row says so.
(cd "$tree/src" && zip -q -r -0 "$tree/stored.zip" . && zip -q -r -6 "$tree/compressed.zip" .) ||
  true
"$arv" create -q --short-names --store "$tree/stored.arv" -C "$tree/src" . || true
"$arv" create -q --short-names "$tree/compressed.arv" -C "$tree/src" . || true
rm -rf "$tree/src"
clear_tree_out() { rm -rf "$tree/out"; }
arv_tree() { "$arv" extract -q -d "$tree/out" "$tree/$kind.arv"; }
unzip_tree() { unzip -q -d "$tree/out" "$tree/$kind.zip"; }
# The baseline's arv extracts the same archives, for the figure before.
base_arv_tree() { "$base_arv" extract -q -d "$tree/out" "$tree/$kind.arv"; }
sides=(arv_tree unzip_tree)
[ -z "$base_arv" ] || sides+=(base_arv_tree)
for kind in stored compressed; do
  limit=1.0 zip_level=-0
  [ $kind = stored ] || limit=1.25 zip_level=-6
  name="extract 3,000-file tree, $kind (zip $zip_level)"
  read -r today_s unzip_s base_s <<<"$(side_by_side clear_tree_out "${sides[@]}")"
  ratio_row "$name: arv / unzip" "$today_s $unzip_s" arv unzip "$limit"
  if [ -z "$base_arv" ]; then
    row "$name: $baseline_commit's arv / unzip" "not measured" - -
  else
    ratio_row "$name: $baseline_commit's arv / unzip" "$base_s $unzip_s" arv unzip -
  fi
done
rm -rf "$tree"

echo "== 8. arv create and test of 8 files of 4 MiB: --jobs $cores vs --jobs 1"
# Eight different 4 MiB slices of the text corpus, so every entry costs about the same.
jobs_dir=$work/jobs
mkdir -p "$jobs_dir/src"
for i in 0 1 2 3 4 5 6 7; do
  cat "$BENCH_CORPUS/text.bin" "$BENCH_CORPUS/text.bin" | tail -c +$((i * (1 << 20) + 1)) |
    head -c $((4 << 20)) >"$jobs_dir/src/PART$i.TXT" || true
done
no_prepare() { :; }
clear_archives() { rm -f "$jobs_dir/one.arv" "$jobs_dir/all.arv"; }
create_one() { "$arv" create -q --jobs 1 "$jobs_dir/one.arv" -C "$jobs_dir/src" .; }
create_all() { "$arv" create -q --jobs "$cores" "$jobs_dir/all.arv" -C "$jobs_dir/src" .; }
test_one() { "$arv" test -q --jobs 1 "$jobs_dir/one.arv"; }
test_all() { "$arv" test -q --jobs "$cores" "$jobs_dir/one.arv"; }
create_name="arv create, 8 x 4 MiB: -j $cores / -j 1"
same_name="arv create, 8 x 4 MiB: same bytes with -j 1 and -j $cores"
test_name="arv test, same archive: -j $cores / -j 1"
if [ "$has_jobs" = 0 ]; then
  for name in "$create_name" "$same_name" "$test_name"; do
    row "$name" "not measured: this arv has no --jobs" "-" -
  done
else
  ratio_row "$create_name" "$(side_by_side clear_archives create_all create_one)" \
    "-j $cores" "-j 1" 0.6
  clear_archives
  same=NO
  create_one && create_all && cmp -s "$jobs_dir/one.arv" "$jobs_dir/all.arv" && same=yes
  row "$same_name" "$same" yes "$same"
  ratio_row "$test_name" "$(side_by_side no_prepare test_all test_one)" "-j $cores" "-j 1" 0.6
fi
rm -rf "$jobs_dir"

echo
{
  printf 'target\ttoday\ttarget value\tmet?\n'
  cat "$table"
} | column -t -s $'\t' -o ' | '
