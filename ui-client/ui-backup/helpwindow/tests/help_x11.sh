#!/bin/sh
# The help window and the about box on an X server at 72 dpi, as the tray
# opens them from the staged bundle (which names no help host, so the help
# is the bundle's own English page): the help window 700x500 as xdotool
# measures it with its page drawn, the about box white with its text and
# icon drawn. Pictures are kept in $LOFTRA_SCREENSHOTS when set, to be
# looked at. Run under xvfb-run with the probe's path.
set -u
probe=$1
fail=0
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
shots=${LOFTRA_SCREENSHOTS:-$out}

# show NAME TITLE ARGS...: starts the probe, waits for "shown" and the
# window; leaves its pid in $pid and its window in $window.
show() {
    name=$1
    title=$2
    shift 2
    "$probe" "$@" --show >"$out/$name.out" 2>"$out/$name.err" &
    pid=$!
    tries=0
    until grep -q '^shown$' "$out/$name.out" 2>/dev/null || [ $tries -ge 600 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    # Bounded: a probe that never shows its window is a failure, not a hang.
    window=$(timeout 120 xdotool search --sync --onlyvisible --name "$title" | head -n 1)
    if [ -z "$window" ]; then
        echo "$name: no window titled $title appeared: $(cat "$out/$name.out" "$out/$name.err")" >&2
        kill "$pid" 2>/dev/null
        exit 1
    fi
    # Painted before the picture.
    sleep 0.5
    import -window "$window" "$shots/$name.png"
}

# pixels PNG COLOUR: how many pixels of the picture have that colour.
pixels() {
    convert "$1" -alpha off -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:round(mean*w*h)]' info:
}

show help '^Loftra Backup$' help
geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p')
if [ "$geometry" != "700x500" ]; then
    echo "help: the window is $geometry, not 700x500" >&2
    fail=1
fi
colours=$(identify -format '%k' "$shots/help.png")
if [ "${colours:-0}" -lt 20 ]; then
    echo "help: only ${colours:-0} colours: no page drawn" >&2
    fail=1
fi
if ! grep -q '^title Loftra Backup Help$' "$out/help.out"; then
    echo "help: not the bundle's English page: $(cat "$out/help.out")" >&2
    fail=1
fi
kill "$pid"
wait "$pid" 2>/dev/null

show about '^About Loftra Backup$' about
white=$(pixels "$shots/about.png" white)
total=$(identify -format '%[fx:w*h]' "$shots/about.png")
# The box's white ground under the text and the icon.
if [ "${white:-0}" -lt $((total / 2)) ]; then
    echo "about: ${white:-0} of $total pixels white" >&2
    fail=1
fi
colours=$(identify -format '%k' "$shots/about.png")
if [ "${colours:-0}" -lt 20 ]; then
    echo "about: only ${colours:-0} colours: no text or icon drawn" >&2
    fail=1
fi
kill "$pid"
wait "$pid" 2>/dev/null

[ $fail -eq 0 ] || cat "$out/help.err" "$out/about.err" >&2
exit $fail
