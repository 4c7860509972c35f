#!/bin/sh
# Runs one libFuzzer target under CTest for the run's fuzz time:
# LOFTRA_FUZZ_SECONDS from the environment when set (a long run by hand),
# else the time the build worked out for each target (fuzz-seconds.txt).
# usage: fuzz-run.sh <seconds file> <work corpus> <fuzzer> [libFuzzer arguments]
# The work corpus (made here) is among the arguments, before the seed corpus.
set -eu
seconds_file=$1 work=$2 fuzzer=$3
shift 3
seconds=${LOFTRA_FUZZ_SECONDS:-$(cat "$seconds_file")}
case $seconds in
  ''|*[!0-9]*) echo "fuzz-run.sh: fuzz time '$seconds' is not a whole number of seconds" >&2; exit 2 ;;
esac
mkdir -p "$work"
exec "$fuzzer" -max_total_time="$seconds" "$@"
