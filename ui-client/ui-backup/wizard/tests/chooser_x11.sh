#!/bin/sh
# The backup chooser on an X server at 72 dpi, on a home folder fixture with
# the home folder checked and one sub-folder unchecked: the window as
# xdotool measures it, and a picture (kept in $LOFTRA_SCREENSHOTS when set,
# to be looked at) in which the tree's rows and boxes and the destination
# in its blue are painted. Run under
# xvfb-run with the probe's path.
set -u
probe=$1
fail=0
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
shots=${LOFTRA_SCREENSHOTS:-$out}
home=$out/home
mkdir -p "$home/Documents/Old" "$home/Music" "$home/Pictures" "$home/.hidden"

HOME=$home "$probe" chooser --show --check "$home" --uncheck "$home/Music" --renew --check "$home" --uncheck "$home/Music" \
    --dest photo/2020 --quit-after 60000 \
    >"$out/stdout" 2>"$out/stderr" &
pid=$!
# Wait on the window being shown, not on a time.
tries=0
until grep -q "^shown " "$out/stdout" 2>/dev/null || [ $tries -ge 600 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
if ! grep -qx "checked=$home" "$out/stdout"; then
    echo "the checked-folder list is not the home folder alone" >&2
    fail=1
fi
window=$(timeout 120 xdotool search --sync --onlyvisible --name '^Backup chooser$' | head -n 1)
[ -n "$window" ] || { echo "no window appeared: $(cat "$out/stderr")" >&2; kill "$pid" 2>/dev/null; exit 1; }
geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p')
if [ "$geometry" != "620x320" ]; then
    echo "the window is $geometry, not 620x320" >&2
    fail=1
fi
sleep 0.5
import -window "$window" "$shots/backup-chooser.png"
colours=$(identify -format '%k' "$shots/backup-chooser.png")
if [ "${colours:-0}" -lt 50 ]; then
    echo "only ${colours:-0} colours in its picture" >&2
    fail=1
fi
# The destination row (the bottom 40 pixels; the tree's selection is a
# blue of its own) has its path painted in the destination's blue, which
# the text's smoothing takes only near.
blue=$(convert "$shots/backup-chooser.png" -gravity south -crop 620x40+0+0 +repage -alpha off -fuzz 20% \
    -fill black +opaque '#0086E6' -fill white -opaque '#0086E6' -format '%[fx:round(mean*w*h)]' info:)
if [ "${blue:-0}" -lt 40 ]; then
    echo "only ${blue:-0} pixels of the destination's blue in its row" >&2
    fail=1
fi
kill "$pid"
wait "$pid" 2>/dev/null
[ $fail -eq 0 ] || cat "$out/stdout" "$out/stderr" >&2
exit $fail
