#!/bin/sh
# Stands in for loftra-refresh in the tests of the updater launcher. Each run
# takes the next number N and records, in $LOFTRA_REFRESH_STUB_DIR:
#   run-N.start  its start time, milliseconds since the epoch
#   run-N.args   its arguments, each ended by a NUL
#   run-N.env    its environment (env -0)
#   run-N.ready  once the above are complete
# then waits while the file "hold" exists there, and exits with the code in
# exit-N (0 without one).
dir="$LOFTRA_REFRESH_STUB_DIR"
n=1
while ! mkdir "$dir/run-$n.lock" 2>/dev/null; do n=$((n + 1)); done
date +%s%3N > "$dir/run-$n.start"
printf '%s\0' "$@" > "$dir/run-$n.args"
env -0 > "$dir/run-$n.env"
: > "$dir/run-$n.ready"
while [ -e "$dir/hold" ]; do sleep 0.02; done
code=0
if [ -f "$dir/exit-$n" ]; then code=$(cat "$dir/exit-$n"); fi
exit "$code"
