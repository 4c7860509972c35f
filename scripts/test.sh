#!/usr/bin/env bash
# Installs what building and the tests need (scripts/packages.txt and
# packages-test.txt), builds every library, test and fuzzer, and runs all
# tests: the threaded ones (every library declared with TSAN, see
# cmake/LoftraLibrary.cmake) under ThreadSanitizer, then everything (fuzzers
# for a bounded time included) under AddressSanitizer + UBSan. Benchmarks are
# not built here: their figures mean nothing under a sanitizer; they are run
# by hand from a Release build.
#
# Compiles go through ccache (scripts/ccache-env.sh): a second run on the same
# machine, from this clone or a fresh one in another folder, reuses nearly
# every object.
set -euo pipefail
if [ $# -ne 0 ]; then
  echo "usage: scripts/test.sh (it takes no options)" >&2
  exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-deps.sh packages.txt packages-test.txt
source scripts/ccache-env.sh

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
# Test slots: most tests mostly wait, so each core runs several at once; a
# fuzzer takes a whole core's slots (see LOFTRA_TEST_SLOTS_PER_CORE).
slots=3
test_jobs=$((jobs * slots))
# Line tables are all a sanitizer report needs; full debug information would
# only make every object and link several times larger. lld links the
# hundreds of test executables in a fraction of the time of ld.bfd.
common=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
        "${LOFTRA_CCACHE_CMAKE[@]}"
        "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG"
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG"
        -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
        -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld
        -DLOFTRA_TEST_SLOTS_PER_CORE="$slots" -DLOFTRA_WERROR=ON)

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# ThreadSanitizer: only the libraries that run threads of their own, and the
# programs their end-to-end tests start.
configure -S . -B build/tsan "${common[@]}" -DLOFTRA_SANITIZE=thread -DLOFTRA_BENCH=OFF
cmake --build build/tsan --target tsan_tests -j"$jobs"
loftra_ccache_report

# AddressSanitizer + UBSan: everything, the fuzzers included, each for its
# share of the fuzz budget (see LOFTRA_FUZZ_BUDGET in cmake/LoftraLibrary.cmake).
# This half runs beside the ThreadSanitizer tests, which mostly wait on their
# peers and timers: first its build, then its tests, a little lower in
# priority so that the ThreadSanitizer tests keep their pace, yet not so low
# that its own timed waits starve while both run. Its output follows theirs;
# each half's failure is reported with its own line.
configure -S . -B build/asan "${common[@]}" -DLOFTRA_SANITIZE=address -DLOFTRA_FUZZ=ON -DLOFTRA_BENCH=OFF
asan_log=build/asan-half.log
asan_half() {
  if ! cmake --build build/asan -j"$jobs"; then
    echo "test.sh: the AddressSanitizer build failed (output above)"
    return 2
  fi
  loftra_ccache_report
  if ! ctest --test-dir build/asan -j"$test_jobs" --output-on-failure --timeout 900 --no-tests=error; then
    echo "test.sh: AddressSanitizer tests failed (output above)"
    return 1
  fi
}
( renice -n 5 "$BASHPID" > /dev/null; asan_half ) > "$asan_log" 2>&1 &
asan=$!
tsan_status=0
ctest --test-dir build/tsan -L "$(cat build/tsan/tsan-labels.txt)" -j"$test_jobs" --output-on-failure --timeout 600 \
  --no-tests=error || tsan_status=$?
asan_status=0
wait "$asan" || asan_status=$?
cat "$asan_log"
if [ "$tsan_status" -ne 0 ]; then
  echo "test.sh: ThreadSanitizer tests failed (output above)" >&2
fi
if [ "$tsan_status" -ne 0 ] || [ "$asan_status" -ne 0 ]; then
  exit 1
fi
