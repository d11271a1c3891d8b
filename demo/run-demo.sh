#!/usr/bin/env bash
# Runs setup on the demo disk twice: beside SETUPMN.ARV, then as one bound program.
# Exits 0 only when both runs ended with the installer's own status 0.
set -euo pipefail
build=${1:-build}
demo="$build/demo"
arv="$build/tools/arv/arv"
[ -f "$demo/disk1/SETUPMN.ARV" ] || { echo "demo disk not built: $demo/disk1" >&2; exit 1; }

# Keep the demo's Windows drive apart from the user's own, and remove it afterwards.
if [ -z "${SETUP_DRIVE_C:-}" ]; then
  SETUP_DRIVE_C=$(mktemp -d "${TMPDIR:-/tmp}/setup-demo-c.XXXXXX")
  trap 'rm -rf "$SETUP_DRIVE_C"' EXIT
fi
export SETUP_DRIVE_C

failed=0
run() {
  local status=0
  # The progress window and any message go to stderr when there is no display.
  "$@" 2>&1 || status=$?
  echo "setup exit status: $status"
  [ "$status" -eq 0 ] || failed=1
}

echo "== arv list $demo/disk1/SETUPMN.ARV"
"$arv" list "$demo/disk1/SETUPMN.ARV"
echo
echo "== setup beside SETUPMN.ARV: $demo/disk1/SETUP.EXE /X"
run "$demo/disk1/SETUP.EXE" /X
echo
echo "== the same disk bound into one program: $demo/SETUPDEMO"
"$arv" info "$demo/SETUPDEMO"
run "$demo/SETUPDEMO"
echo
echo "C: drive used: $SETUP_DRIVE_C (no temporary directory is left under WINDOWS):"
(cd "$SETUP_DRIVE_C" && find WINDOWS | sort | sed 's/^/  /')
exit "$failed"
