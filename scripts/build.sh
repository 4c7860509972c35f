#!/usr/bin/env bash
# Installs what building and the demo need (scripts/packages.txt), builds the
# programs, libraries and benchmarks into build/release, then backs up a
# small demo folder with the engine and the local test storage server
# (scripts/demo.sh). The tests are built and run by scripts/test.sh.
set -euo pipefail
if [ $# -ne 0 ]; then
  echo "usage: scripts/build.sh (it takes no options)" >&2
  exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-deps.sh packages.txt
source scripts/ccache-env.sh
# Quiet when it works; the whole output when it does not.
if ! out=$(cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLOFTRA_TESTS=OFF \
                 "${LOFTRA_CCACHE_CMAKE[@]}" 2>&1); then
  printf '%s\n' "$out" >&2
  echo "build.sh: cmake could not configure build/release (output above)" >&2
  exit 1
fi
cmake --build build/release -j"$(nproc)"
loftra_ccache_report
bash scripts/demo.sh
