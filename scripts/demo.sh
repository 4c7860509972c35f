#!/usr/bin/env bash
# Starts loftra-engine from build/release with the local test storage server
# on this machine and backs up a small demo folder, showing what was
# uploaded. Needs the build of scripts/build.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
engine="$top/build/release/client/core/main/loftra-engine"
if [ ! -x "$engine" ]; then
  echo "no $engine: run scripts/build.sh first" >&2
  exit 1
fi
exec python3 -B "$top/tests/engine/demo.py" --engine "$engine"
