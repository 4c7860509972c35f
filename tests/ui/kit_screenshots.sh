#!/bin/sh
# Screenshots of the widget kit in real windows on an X server, for a person
# to look at: each scene of the desktop probe at font dpi 72 and 96 and at
# scale factor 2, written to FOLDER as <scene>-<setting>.png.
#   tests/ui/kit_screenshots.sh FOLDER [PROBE]
# PROBE is the probe inside a built bundle (default: the ASan build's). The
# probe runs from a copy of its bundle, so the scaled copies it writes at each
# start do not meet a test's. Without a display the script starts its own
# Xvfb. Needs xvfb-run, xdotool and ImageMagick.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 FOLDER [PROBE]" >&2
    exit 2
fi
out=$1
probe=${2:-$here/../../build/asan/bundle/Loftra.app/Contents/MacOS/loftra-desk-probe}
[ -x "$probe" ] || { echo "no probe at $probe" >&2; exit 1; }

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s '-screen 0 2560x1600x24 -noreset' "$0" "$out" "$probe"
fi

mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The data root is three levels above the program's folder.
contents=$(cd "$(dirname "$probe")/.." && pwd)
mkdir -p "$work/root/Loftra.app" "$work/root/data" "$work/runtime"
chmod 700 "$work/runtime"
cp -R "$contents" "$work/root/Loftra.app/"
bundled="$work/root/Loftra.app/Contents/MacOS/$(basename "$probe")"

# The rectangle of the window $2 and of every other window the probe $1
# shows (popups), as ImageMagick's geometry WxH+X+Y.
shown_area() {
    for id in "$2" $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
        xdotool getwindowgeometry --shell "$id"
    done | awk -F= '
        /^X=/ {x=$2} /^Y=/ {y=$2} /^WIDTH=/ {w=$2}
        /^HEIGHT=/ {h=$2; if (w > 1 && h > 1) {
            if (n++ == 0 || x < l) l = x; if (n == 1 || y < t) t = y
            if (n == 1 || x + w > r) r = x + w; if (n == 1 || y + h > b) b = y + h } }
        END { if (n > 0) printf "%dx%d+%d+%d\n", r - l, b - t, l, t }'
}

# shoot NAME FONTDPI SCALE ARGS...: one scene at one setting.
shoot() {
    name=$1 dpi=$2 scale=$3
    shift 3
    log="$work/$name.out"
    QT_QPA_PLATFORM=xcb QT_FONT_DPI=$dpi QT_SCALE_FACTOR=$scale XDG_RUNTIME_DIR="$work/runtime" \
        ASAN_OPTIONS=detect_leaks=0 "$bundled" "$@" --quit-after 1500 >"$log" 2>"$work/$name.err" &
    pid=$!
    i=0
    until grep -qs '^shown' "$log"; do
        i=$((i + 1))
        if [ $i -gt 600 ] || ! kill -0 "$pid" 2>/dev/null; then
            echo "$name: the probe showed no window" >&2
            cat "$work/$name.err" >&2
            kill "$pid" 2>/dev/null || true
            return 1
        fi
        sleep 0.05
    done
    area=$(shown_area "$pid" "$(sed -n 's/^shown //p' "$log")")
    if [ -z "$area" ] || ! import -window root -crop "$area" +repage "$out/$name.png"; then
        echo "$name: no screenshot of the window" >&2
        wait "$pid" || true
        return 1
    fi
    wait "$pid" || { echo "$name: probe status $?" >&2; cat "$work/$name.err" >&2; return 1; }
    echo "$out/$name.png $area"
}

status=0
for setting in "dpi72 72 1" "dpi96 96 1" "scale2 72 2"; do
    set -- $setting
    tag=$1 dpi=$2 scale=$3
    shoot "gallery-$tag" "$dpi" "$scale" window || status=1
    shoot "kit-$tag" "$dpi" "$scale" kit || status=1
    shoot "kit-monthmenu-$tag" "$dpi" "$scale" kit --open monthmenu || status=1
    shoot "kit-datepopup-$tag" "$dpi" "$scale" kit --open datepopup || status=1
    shoot "controls-$tag" "$dpi" "$scale" controls || status=1
done
exit $status
