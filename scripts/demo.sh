#!/usr/bin/env bash
# Starts loftra-watch and loftra-engine from build/release with the local
# test storage server on this machine, backs up a small demo folder, then
# changes it on both sides and shows each change arrive on the other. Needs
# the build of scripts/build.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
engine="$top/build/release/client/core/main/loftra-engine"
watch="$top/build/release/client/loftra-watch/main/loftra-watch"
for program in "$engine" "$watch"; do
  if [ ! -x "$program" ]; then
    echo "no $program: run scripts/build.sh first" >&2
    exit 1
  fi
done
exec python3 -B "$top/tests/engine/demo.py" --engine "$engine" --watch "$watch"
