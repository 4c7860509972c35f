#!/usr/bin/env bash
# Installs what is needed, builds the release tree (libraries, tests and
# benchmarks) into build/release, then backs up a small demo folder with the
# engine and the local test storage server (scripts/demo.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)"
bash scripts/demo.sh
