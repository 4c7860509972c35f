#!/bin/sh
# The filter bar in a real window on an X server: xdotool clicks the
# magnifier, types a keyword into the menu that opens and presses Return
# (a search), closes the menu with Escape, then types another keyword into
# the bar and presses Return. The probe must print both filters as sent.
# Run under xvfb-run with the probe's path.
set -u
probe=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$probe" filtermenu --show 2 >"$out/stdout" 2>"$out/stderr" &
pid=$!
i=0
until grep -q '^shown' "$out/stdout"; do
    i=$((i + 1))
    if [ $i -gt 400 ]; then echo "the probe showed no window" >&2; kill "$pid"; exit 1; fi
    sleep 0.05
done
win=$(sed -n 's/^shown //p' "$out/stdout")
set -- $(sed -n 's/^magnifier //p' "$out/stdout")
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
xdotool mousemove --window "$win" "$1" "$2" click 1
sleep 0.5
xdotool type --delay 20 "tax"
xdotool key Return
sleep 0.3
xdotool key Escape
sleep 0.3
xdotool type --delay 20 "notes"
xdotool key Return
i=0
while kill -0 "$pid" 2>/dev/null; do
    i=$((i + 1))
    if [ $i -gt 400 ]; then echo "the probe did not end" >&2; kill "$pid"; break; fi
    sleep 0.05
done
wait "$pid"
status=$?
cat "$out/stdout"
cat "$out/stderr" >&2
[ $status -eq 0 ] || { echo "probe status $status" >&2; exit 1; }
grep -qx 'filter keyword=tax type=0 size=0:0 range=0 from=- to=-' "$out/stdout" &&
    grep -qx 'filter keyword=notes type=0 size=0:0 range=0 from=- to=-' "$out/stdout"
