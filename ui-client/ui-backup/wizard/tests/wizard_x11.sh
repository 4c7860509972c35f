#!/bin/sh
# The wizard's window on an X server at 72 dpi: each page in turn, the
# window 620x420 as xdotool measures it, a picture of each page (kept in
# $LOFTRA_SCREENSHOTS when set, to be looked at), the connection page's
# form and the backup folder page's chooser and buttons drawn in it, and the
# welcome page's help overlay over it. Run under xvfb-run with the probe's
# path.
set -u
probe=$1
fail=0
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
shots=${LOFTRA_SCREENSHOTS:-$out}

for page in 0 1 2 3; do
    "$probe" wizard --page "$page" --wait 60000 >"$out/stdout" 2>"$out/stderr" &
    pid=$!
    # Wait on the page being shown, not on a time.
    tries=0
    until grep -q "^page $page\$" "$out/stdout" 2>/dev/null || [ $tries -ge 600 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    window=$(timeout 120 xdotool search --sync --onlyvisible --name '^Loftra Backup$' | head -n 1)
    [ -n "$window" ] || { echo "no window appeared: $(cat "$out/stderr")" >&2; kill "$pid" 2>/dev/null; exit 1; }
    geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p')
    if [ "$geometry" != "620x420" ]; then
        echo "page $page: the window is $geometry, not 620x420" >&2
        fail=1
    fi
    # Painted: a page after the first shows its band on the page background.
    sleep 0.5
    import -window "$window" "$shots/wizard-page$page.png"
    colours=$(identify -format '%k' "$shots/wizard-page$page.png")
    if [ "$page" -gt 0 ] && [ "${colours:-0}" -lt 50 ]; then
        echo "page $page: only ${colours:-0} colours in its picture" >&2
        fail=1
    fi
    # The connection page's form: the frames of its fields in the standard
    # line-edit border colour (two fields of 410x28 alone make over 1700
    # pixels).
    if [ "$page" -eq 1 ]; then
        frame=$(convert "$shots/wizard-page1.png" -alpha off -fill black +opaque "#C8D2DC" -fill white \
                -opaque "#C8D2DC" -format '%[fx:round(mean*w*h)]' info:)
        if [ "${frame:-0}" -lt 1700 ]; then
            echo "page 1: only ${frame:-0} pixels of the fields' frame colour" >&2
            fail=1
        fi
    fi
    # The backup folder page: the chooser's tree in its frame, the
    # destination not yet chosen (its red text), and Next's blue in the
    # button bar.
    if [ "$page" -eq 2 ]; then
        count() { # picture, colour, fuzz: pixels of that colour
            convert "$1" -alpha off -fuzz "$3" -fill black +opaque "$2" -fill white -fuzz "$3" -opaque "$2" \
                -format '%[fx:round(mean*w*h)]' info:
        }
        convert "$shots/wizard-page2.png" -crop 620x60+0+360 +repage "$out/footbar.png"
        frame=$(count "$shots/wizard-page2.png" "#C8D2DC" 0%)
        red=$(count "$shots/wizard-page2.png" "#FF0000" 20%)
        blue=$(count "$out/footbar.png" "#30A8FE" 10%)
        if [ "${frame:-0}" -lt 600 ] || [ "${red:-0}" -lt 20 ] || [ "${blue:-0}" -lt 1200 ]; then
            echo "page 2: tree frame ${frame:-0}, destination red ${red:-0}, Next blue ${blue:-0} pixels" >&2
            fail=1
        fi
    fi
    kill "$pid"
    wait "$pid" 2>/dev/null
done

# The welcome page's help overlay: the window darkened by black at alpha 20
# around a white card, Escape from the X server closing the overlay and a
# second one the window (the overlay's key filter gone with it).
wait_line() { # line: waits for it in the probe's output, 60 s at most
    tries=0
    until grep -q "^$1\$" "$out/stdout" 2>/dev/null || [ $tries -ge 600 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    grep -q "^$1\$" "$out/stdout" || { echo "no \"$1\" from the probe: $(cat "$out/stdout")" >&2; return 1; }
}
"$probe" welcome --overlay --wait 60000 >"$out/stdout" 2>"$out/stderr" &
pid=$!
if wait_line "overlay shown"; then
    window=$(timeout 120 xdotool search --sync --onlyvisible --name '^Loftra Backup$' | head -n 1)
    sleep 0.5
    import -window "$window" "$shots/wizard-overlay.png"
    white=$(convert "$shots/wizard-overlay.png" -crop 576x336+22+42 +repage -fill black +opaque white \
            -format '%[fx:mean]' info:)
    if ! awk -v m="${white:-0}" 'BEGIN { exit !(m > 0.5) }'; then
        echo "overlay: the card is only ${white:-0} white" >&2
        fail=1
    fi
    for at in 300,5 5,410; do
        before=$(convert "$shots/wizard-page0.png" -format "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]" \
                 -crop "1x1+${at%,*}+${at#*,}" info:)
        after=$(convert "$shots/wizard-overlay.png" -format "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]" \
                -crop "1x1+${at%,*}+${at#*,}" info:)
        if ! echo "$before $after" | awk '{ for (i = 1; i <= 3; i++) { d = $(i + 3) - int($i * 235 / 255); if (d > 2 || d < -2) exit 1 } }'; then
            echo "overlay: ($at) was $before, is $after, not darkened by black at alpha 20" >&2
            fail=1
        fi
    done
    xdotool key --window "$window" Escape
    wait_line "overlay hidden" || fail=1
    xdotool key --window "$window" Escape
    wait_line "closed" || fail=1
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null

[ $fail -eq 0 ] || cat "$out/stderr" >&2
exit $fail
