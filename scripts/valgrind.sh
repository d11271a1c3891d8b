#!/usr/bin/env bash
# Runs under valgrind's memcheck one `arv extract` of an archive spanned over three disks and one
# whole `setup` run (extraction, the installer started and waited for, the temporary directory
# wiped). Any invalid access, use of an uninitialised value, or definitely or indirectly lost
# block fails the run. The programs come from a plain build (no sanitizers).
#
#   bash scripts/valgrind.sh                 build in build/, then both runs
#   VALGRIND_BUILD_DIR=build-x bash scripts/valgrind.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VALGRIND_BUILD_DIR:-build}
command -v valgrind >/dev/null || bash scripts/install-deps.sh
cmake -S . -B "$build" -DBUILD_BENCHMARKS=OFF -DWARNINGS_AS_ERRORS=ON >/dev/null
targets=(arv)
known=$(cmake --build "$build" --target help)
if grep -qw setup <<<"$known"; then targets+=(setup); fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

arv=$PWD/$build/tools/arv/arv
setup=$PWD/$build/bootstrap/setup
work=$(mktemp -d "${TMPDIR:-/tmp}/valgrind-run.XXXXXX")
trap 'rm -rf "$work"' EXIT

memcheck=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=full
          --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect
          --track-origins=yes --num-callers=30 --trace-children=no)
failed=0

# Files with text, noise and runs, so that both methods and split entries occur.
mkdir -p "$work/files/DATA"
for i in $(seq 1 400); do echo "[Setup] line $i: Title=Sample Application"; done >"$work/files/SETUP.INF"
head -c 40000 /dev/urandom >"$work/files/DATA/NOISE.BIN"
head -c 30000 /dev/zero >"$work/files/ZEROS.BIN"
echo "read me" >"$work/files/README.TXT"

echo "== valgrind: arv extract of a spanned archive"
"$arv" create -q --volume-size 15000 "$work/spanned/disk1/SETUP.ARV" \
  "$work/files/SETUP.INF" "$work/files/DATA" "$work/files/ZEROS.BIN" "$work/files/README.TXT"
disks=$(find "$work/spanned" -name SETUP.ARV | wc -l)
status=0
"${memcheck[@]}" --log-file="$work/arv.valgrind" \
  "$arv" extract -q --keep-paths -d "$work/out" "$work/spanned/disk1/SETUP.ARV" || status=$?
cat "$work/arv.valgrind"
if [ "$status" -ne 0 ]; then
  echo "arv extract under valgrind: exit status $status"
  failed=1
elif ! cmp -s "$work/files/SETUP.INF" "$work/out/SETUP.INF" ||
     ! cmp -s "$work/files/DATA/NOISE.BIN" "$work/out/DATA/NOISE.BIN" ||
     ! cmp -s "$work/files/ZEROS.BIN" "$work/out/ZEROS.BIN"; then
  echo "arv extract under valgrind: the extracted files differ"
  failed=1
else
  echo "arv extract of $disks disks: no memcheck errors, no leaks"
fi

echo "== valgrind: setup"
if [ ! -x "$setup" ]; then
  echo "setup is not built yet ($setup): skipped"
else
  # The installer: a script that notes its command line and the files beside it.
  disk=$work/setupdisk
  mkdir -p "$disk" "$work/installer" "$work/c/WINDOWS/SYSTEM"
  cat >"$work/installer/SETUPMN.EXE" <<'EOF'
#!/bin/sh
{ echo "command line: $0 $*"; ls "$(dirname "$0")"; } >"$VALGRIND_SETUP_MARKER"
EOF
  cp "$work/files/SETUP.INF" "$work/files/README.TXT" "$work/installer/"
  "$arv" create -q "$disk/SETUPMN.ARV" "$work/installer/SETUPMN.EXE" \
    "$work/installer/SETUP.INF" "$work/installer/README.TXT"
  cp "$setup" "$disk/SETUP.EXE"
  status=0
  (cd "$disk" && env -u DISPLAY SETUP_DRIVE_C="$work/c" VALGRIND_SETUP_MARKER="$work/marker" \
    "${memcheck[@]}" --log-file="$work/setup.valgrind" ./SETUP.EXE /X) || status=$?
  cat "$work/setup.valgrind"
  leftovers=$(find "$work/c/WINDOWS" -mindepth 1 -maxdepth 1 ! -name SYSTEM | wc -l)
  if [ "$status" -ne 0 ]; then
    echo "setup under valgrind: exit status $status"
    failed=1
  elif [ ! -f "$work/marker" ] || ! grep -q "SETUP.INF" "$work/marker"; then
    echo "setup under valgrind: the installer did not run with its files"
    failed=1
  elif [ "$leftovers" -ne 0 ]; then
    echo "setup under valgrind: the temporary directory was left behind"
    failed=1
  else
    echo "setup: no memcheck errors, no leaks; the installer saw: $(head -1 "$work/marker")"
  fi
fi

exit "$failed"
