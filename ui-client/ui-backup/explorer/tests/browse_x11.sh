#!/bin/sh
# The probe's browse window on an X server: the four browse widgets filled
# from a fixture at Documents/2015 and saved from the screen. The picture's
# selected tree row (the shown folder) is a #0086E5 bar from 3 px inside the
# row's left end, with the folder's name in white on it.
# Run under xvfb-run (screen dpi 72) with the probe's path.
set -u
probe=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cat >"$out/page.json" <<'JSON'
{"computer": "studio", "path": "Documents/2015", "total": 2500,
 "tree": [
   {"name": "", "path": "", "node_id": 0,
    "nodes": [{"name": "Documents", "id": 5, "dir": true}, {"name": "Music", "id": 6, "dir": true}]},
   {"name": "Documents", "path": "Documents", "node_id": 5,
    "nodes": [{"name": "2014", "id": 7, "dir": true}, {"name": "2015", "id": 8, "dir": true}]},
   {"name": "2015", "path": "Documents/2015", "node_id": 8,
    "nodes": [{"name": "Taxes", "id": 9, "dir": true}]}],
 "nodes": [
   {"name": "Taxes", "id": 9, "dir": true, "mtime": 1430000000},
   {"name": "Old receipts", "id": 10, "dir": true, "removed": true, "mtime": 1430000000},
   {"name": "report.pdf", "id": 11, "size": 1536, "mtime": 1430000000},
   {"name": "archive.tar.gz", "id": 12, "size": 10737418240, "mtime": 1430000000},
   {"name": "notes.txt", "id": 13, "size": 1023, "removed": true, "mtime": 1430000000},
   {"name": "README", "id": 14, "size": 0, "mtime": 1430000000}]}
JSON

if ! timeout 60 "$probe" browse --fixture "$out/page.json" --shot "$out/shot.png" >"$out/stdout" 2>"$out/stderr"; then
    echo "browse failed:" >&2
    cat "$out/stdout" "$out/stderr" >&2
    exit 1
fi
fail=0
expect() {
    if ! grep -qx "$1" "$out/stdout"; then
        echo "expected the line '$1' in:" >&2
        cat "$out/stdout" >&2
        fail=1
    fi
}
expect "table 6"
expect "levels 3 Documents/2015"
expect "pages -1 0 1 2 3"

# shellcheck disable=SC2046
set -- $(sed -n 's/^treerow //p' "$out/stdout")
if [ $# -ne 4 ]; then
    echo "no selected tree row reported" >&2
    cat "$out/stdout" >&2
    exit 1
fi
x=$1 y=$2 w=$3 h=$4
mid=$((y + h / 2))
# The bar's first pixels: its white outline at 3 px in, then the blue fill.
colour() {
    convert "$out/shot.png" -crop "1x1+$1+$2" +repage -depth 8 txt:- | sed -n 's/.*\(#[0-9A-Fa-f]\{6\}\).*/\1/p'
}
inside=$(colour $((x + 4)) "$mid")
outside=$(colour $((x + 1)) "$mid")
if [ "$inside" != "#0086E5" ] || [ "$outside" = "#0086E5" ]; then
    echo "selected row: $inside at 4 px in, $outside at 1 px in (want #0086E5 and not)" >&2
    fail=1
fi
# The name in white over the bar: white pixels between its outline's rows.
white=$(convert "$out/shot.png" -crop "$((w - 8))x$((h - 4))+$((x + 4))+$((y + 2))" +repage -depth 8 txt:- |
        grep -ci '#FFFFFF')
blue=$(convert "$out/shot.png" -crop "$((w - 8))x$((h - 4))+$((x + 4))+$((y + 2))" +repage -depth 8 txt:- |
       grep -ci '#0086E5')
if [ "$white" -lt 5 ] || [ "$blue" -lt $(((w - 8) * (h - 4) / 2)) ]; then
    echo "selected row: $white white and $blue blue pixels of $(((w - 8) * (h - 4)))" >&2
    fail=1
fi
if [ $fail -ne 0 ] && [ -n "${LOFTRA_KEEP_SHOT:-}" ]; then cp "$out/shot.png" "$LOFTRA_KEEP_SHOT"; fi
exit $fail
