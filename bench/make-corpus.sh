#!/usr/bin/env bash
# Builds the benchmark corpus from files found on this machine, the same way every time:
#   text.bin    C headers from /usr/include, then Debian changelogs from /usr/share/doc
#   binary.bin  ELF programs from /usr/bin
# File lists are sorted bytewise, each part is capped, and every file is cut at a fixed size so
# that a few large files cannot make up a whole corpus.
#
# Usage: bash bench/make-corpus.sh [output directory]   (default: out/bench-corpus)
set -euo pipefail
export LC_ALL=C

cd "$(dirname "$0")/.."
out=${1:-out/bench-corpus}
mkdir -p "$out"

readonly part_cap=$((4 * 1024 * 1024))     # each half of the text corpus
readonly binary_cap=$((8 * 1024 * 1024))   # the binary corpus
readonly file_cap=$((512 * 1024))          # any one file

# Appends files named on stdin (one per line) to $1 until it holds $2 bytes; `gz` as $3 means
# the files are gzip-compressed. Once the cap is reached the rest of the list is only drained,
# so its producer never writes into a closed pipe.
append_capped() {
  local target=$1 cap=$2 kind=${3:-plain} file size take
  size=$(stat -c %s "$target")
  while ((size < cap)) && IFS= read -r file; do
    take=$((cap - size < file_cap ? cap - size : file_cap))
    if [ "$kind" = gz ]; then
      # The decompressor is cut off on purpose once it has given enough.
      { gzip -dc -- "$file" 2>/dev/null | head -c "$take" >>"$target"; } || true
    else
      head -c "$take" -- "$file" >>"$target"
    fi
    size=$(stat -c %s "$target")
  done
  cat >/dev/null
}

# Names of the readable ELF files among those named on stdin.
elf_only() {
  local file magic
  while IFS= read -r file; do
    [ -r "$file" ] || continue
    IFS= read -r -N 4 magic <"$file" 2>/dev/null || true
    if [ "$magic" = $'\x7fELF' ]; then printf '%s\n' "$file"; fi
  done
}

text=$out/text.bin
headers=$out/.headers.tmp
: >"$text"
: >"$headers"
find /usr/include -type f -name '*.h' | sort | append_capped "$headers" "$part_cap"
changelogs=$out/.changelogs.tmp
: >"$changelogs"
find /usr/share/doc -type f \( -name 'changelog*' -o -name 'NEWS*' \) -name '*.gz' | sort |
  append_capped "$changelogs" "$part_cap" gz
find /usr/share/doc -type f -name 'changelog*' ! -name '*.gz' | sort |
  append_capped "$changelogs" "$part_cap"
cat "$headers" "$changelogs" >"$text"
rm -f "$headers" "$changelogs"

binary=$out/binary.bin
: >"$binary"
find /usr/bin -type f | sort | elf_only | append_capped "$binary" "$binary_cap"

for f in "$text" "$binary"; do
  printf '%-40s %10d bytes  %s\n' "$f" "$(stat -c %s "$f")" "$(sha256sum "$f" | cut -c1-16)"
done
