#!/bin/sh
# The preferences window's forms on an X server at 72 dpi (the status
# form also on its options tab): each window as
# xdotool measures it (620x420, the backup rules window 420x480), a picture
# of each (kept in $LOFTRA_SCREENSHOTS when set, to be looked at), and the
# proxy page's four fields drawn in it with their frame colour. Run under
# xvfb-run with the probe's path.
set -u
probe=$1
fail=0
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
shots=${LOFTRA_SCREENSHOTS:-$out}

# NAME:GEOMETRY:TAB, the window of the form NAME with its tab TAB shown.
for case in status:620x420:0 options:620x420:2 proxy:620x420:0 wizard-rules:420x480:0; do
    form=${case%%:*}
    rest=${case#*:}
    want=${rest%%:*}
    tab=${rest#*:}
    [ "$form" = options ] && args="status --tab 2" || args=$form
    # shellcheck disable=SC2086
    "$probe" prefs $args --wait 60000 >"$out/stdout" 2>"$out/stderr" &
    pid=$!
    # Wait on the tab being shown, not on a time.
    tries=0
    until grep -q "^tab=$tab " "$out/stdout" 2>/dev/null || [ $tries -ge 600 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    window=$(timeout 120 xdotool search --sync --onlyvisible --name '^Loftra Backup$' | head -n 1)
    [ -n "$window" ] || { echo "no window appeared: $(cat "$out/stderr")" >&2; kill "$pid" 2>/dev/null; exit 1; }
    geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p')
    if [ "$geometry" != "$want" ]; then
        echo "$form: the window is $geometry, not $want" >&2
        fail=1
    fi
    sleep 0.5
    import -window "$window" "$shots/prefs-$form.png"
    colours=$(identify -format '%k' "$shots/prefs-$form.png")
    if [ "${colours:-0}" -lt 50 ]; then
        echo "$form: only ${colours:-0} colours in its picture" >&2
        fail=1
    fi
    # The proxy page with no proxy: the four fields disabled, framed in
    # #C8D2DC (three of 150x28 and one of 50x28 make over 1100 pixels of
    # frame).
    if [ "$form" = proxy ]; then
        frame=$(convert "$shots/prefs-proxy.png" -alpha off -fill black +opaque "#C8D2DC" -fill white \
                -opaque "#C8D2DC" -format '%[fx:round(mean*w*h)]' info:)
        if [ "${frame:-0}" -lt 1100 ]; then
            echo "proxy: only ${frame:-0} pixels of the fields' frame colour" >&2
            fail=1
        fi
    fi
    # The backup rules page over the bundle's default rules: the table's
    # frame in #D7E1EB (about 400x230 around) and a #EBF0F5 line under each
    # of its rows (eight of about 390 in view).
    if [ "$form" = wizard-rules ]; then
        for want_colour in "#D7E1EB:1200" "#EBF0F5:2000"; do
            colour=${want_colour%%:*}
            least=${want_colour#*:}
            count=$(convert "$shots/prefs-wizard-rules.png" -alpha off -fill black +opaque "$colour" -fill white \
                    -opaque "$colour" -format '%[fx:round(mean*w*h)]' info:)
            if [ "${count:-0}" -lt "$least" ]; then
                echo "wizard-rules: only ${count:-0} pixels of $colour" >&2
                fail=1
            fi
        done
    fi
    kill "$pid"
    wait "$pid" 2>/dev/null
done
[ $fail -eq 0 ] || cat "$out/stderr" >&2
exit $fail
