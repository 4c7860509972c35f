#!/usr/bin/env bash
# Installs what building and the tests need (scripts/packages.txt and
# packages-test.txt), builds every library, test and fuzzer, and runs all
# tests: the threaded ones (every library declared with TSAN, see
# cmake/LoftraLibrary.cmake) under ThreadSanitizer, then everything (fuzzers
# for a bounded time included) under AddressSanitizer + UBSan. Benchmarks are
# not built here: their figures mean nothing under a sanitizer; they are run
# by hand from a Release build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-deps.sh packages.txt packages-test.txt

# Quiet when it works; the whole output when it does not.
configure() {
  local out
  if ! out=$(cmake "$@" 2>&1); then
    printf '%s\n' "$out" >&2
    echo "test.sh: cmake could not configure (output above)" >&2
    exit 1
  fi
}

jobs=$(nproc)
common=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
        -DLOFTRA_WERROR=ON)

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# ThreadSanitizer: only the libraries that run threads of their own.
configure -S . -B build/tsan "${common[@]}" -DLOFTRA_SANITIZE=thread -DLOFTRA_BENCH=OFF
cmake --build build/tsan --target tsan_tests -j"$jobs"
ctest --test-dir build/tsan -L "$(cat build/tsan/tsan-labels.txt)" -j"$jobs" --output-on-failure --timeout 600 --no-tests=error

# AddressSanitizer + UBSan: everything, the fuzzers included.
configure -S . -B build/asan "${common[@]}" -DLOFTRA_SANITIZE=address -DLOFTRA_FUZZ=ON -DLOFTRA_BENCH=OFF \
      -DLOFTRA_FUZZ_SECONDS="${LOFTRA_FUZZ_SECONDS:-30}"
cmake --build build/asan -j"$jobs"
ctest --test-dir build/asan -j"$jobs" --output-on-failure --timeout 900 --no-tests=error
