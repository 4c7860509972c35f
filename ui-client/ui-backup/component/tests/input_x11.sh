#!/bin/sh
# A real input sheet on an X server: xdotool types a code with a blank into
# the probe's window and presses Return; the probe must print the code as
# typed and the OK result. Run under xvfb-run with the probe's path.
set -u
probe=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$probe" input >"$out/stdout" 2>"$out/stderr" &
pid=$!
i=0
until grep -q '^shown' "$out/stdout"; do
    i=$((i + 1))
    if [ $i -gt 200 ]; then echo "the probe showed no window" >&2; kill "$pid"; exit 1; fi
    sleep 0.05
done
win=$(sed -n 's/^shown //p' "$out/stdout")
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
xdotool type --delay 20 "123 456"
xdotool key Return
wait "$pid"
status=$?
cat "$out/stdout"
cat "$out/stderr" >&2
[ $status -eq 0 ] || { echo "probe status $status" >&2; exit 1; }
grep -qx 'result 1024' "$out/stdout" && grep -qx 'text 123 456' "$out/stdout"
