#!/usr/bin/env bash
# Starts loftra-watch and loftra-engine from build/release with the local
# test storage server on this machine, backs up a small demo folder, then
# changes it on both sides and shows each change arrive on the other; then
# links a computer with loftra-desk's set-up wizard on an X server of its own
# and backs up its home folder, keeping a picture of each step in
# build/release/demo-pictures. Needs the build of scripts/build.sh.
set -euo pipefail
if [ $# -ne 0 ]; then
  echo "usage: scripts/demo.sh (it takes no options)" >&2
  exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
release="$top/build/release"
engine="$release/client/core/main/loftra-engine"
watch="$release/client/loftra-watch/main/loftra-watch"
bridge="$release/client/pontd/main/loftra-bridge"
desk="$release/bundle/Loftra.app/Contents/MacOS/loftra-desk"
for program in "$engine" "$watch" "$bridge" "$desk"; do
  if [ ! -x "$program" ]; then
    echo "no $program: run scripts/build.sh first" >&2
    exit 1
  fi
done
python3 -B "$top/tests/engine/demo.py" --engine "$engine" --watch "$watch"
echo
exec python3 -B "$top/tests/desk/desk_demo.py" --desk "$desk" --watch "$watch" --bridge "$bridge" \
  --engine "$engine" --pictures "$release/demo-pictures"
