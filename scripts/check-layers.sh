#!/usr/bin/env bash
# Fails when a file includes a header of a layer above its own (the layer map in CONTRIBUTING.md),
# or when the system's own code outside platform/ includes a header of the host's interfaces.
set -euo pipefail
cd "$(dirname "$0")/.."

# Lowest first; the programs share the top rank.
declare -A rank=([platform]=0 [fileservices]=1 [decoder]=2 [archive]=3 [producer]=4
  [bootstrap]=5 [tools]=5)

# Includes that may point upwards, as "file -> header". Keep it empty.
allowed=()

failed=0
while IFS= read -r file; do
  from=${rank[${file%%/*}]}
  while IFS= read -r header; do
    to=${rank[${header%%/*}]:-}
    [ -n "$to" ] && [ "$to" -gt "$from" ] || continue
    for exempt in "${allowed[@]}"; do
      [ "$exempt" = "$file -> $header" ] && continue 2
    done
    echo "check-layers: $file includes $header, a higher layer" >&2
    failed=1
  done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$file")
done < <(find "${!rank[@]}" -type f \
  \( -name '*.h' -o -name '*.c' -o -name '*.cpp' \) | sort)

# Only platform/ calls the host; arv and the producer are tools and may.
host='^(unistd|fcntl|signal|csignal|dirent|iconv|termios|poll|pthread|spawn|dlfcn|pwd|grp|filesystem|fstream)(\.h)?$|^(sys|X11|linux)/'
while IFS= read -r file; do
  case $file in bootstrap/stamp/*) continue ;; esac  # a build step, run on the build host
  while IFS= read -r header; do
    [[ $header =~ $host ]] || continue
    echo "check-layers: $file includes <$header>; only platform/ calls the host" >&2
    failed=1
  done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<([^>]+)>.*/\1/p' "$file")
done < <(find fileservices decoder archive bootstrap -type f \
  \( -name '*.h' -o -name '*.c' -o -name '*.cpp' \) | sort)
exit "$failed"
