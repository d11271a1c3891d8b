#!/usr/bin/env bash
# Runs setup on the demo disk twice: beside SETUPMN.ARV, then as one bound program.
set -euo pipefail
build=${1:-build}
demo="$build/demo"
[ -f "$demo/disk1/SETUPMN.ARV" ] || { echo "demo disk not built: $demo/disk1" >&2; exit 1; }

# Keep the demo's Windows drive apart from the user's own.
export SETUP_DRIVE_C=${SETUP_DRIVE_C:-$(mktemp -d "${TMPDIR:-/tmp}/setup-demo-c.XXXXXX")}

echo "== arv list $demo/disk1/SETUPMN.ARV"
"$build/tools/arv/arv" list "$demo/disk1/SETUPMN.ARV"
echo
echo "== setup beside SETUPMN.ARV: $demo/disk1/SETUP.EXE /X"
status=0
"$demo/disk1/SETUP.EXE" /X || status=$?
echo "setup exit status: $status"
echo
echo "== the same disk bound into one program: $demo/SETUPDEMO"
"$build/tools/arv/arv" info "$demo/SETUPDEMO"
status=0
"$demo/SETUPDEMO" || status=$?
echo "setup exit status: $status"
echo
echo "C: drive used: $SETUP_DRIVE_C (the temporary directories under WINDOWS are gone):"
ls -la "$SETUP_DRIVE_C/WINDOWS" "$SETUP_DRIVE_C/WINDOWS/SYSTEM" 2>/dev/null || true
