#!/bin/sh
# The probe's windows on an X server without a window manager, where no
# window ever becomes active: the icon menu still opens and chooses by key,
# and the windows of the screenshot scenes end by themselves when asked.
# Run under xvfb-run with the probe's path.
set -u
probe=$1
fail=0
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

"$probe" iconmenu 2 en de >"$out/stdout" 2>"$out/stderr"
status=$?
if [ $status -ne 0 ] || [ "$(cat "$out/stdout")" != "triggered de" ]; then
    echo "iconmenu: status $status, output: $(cat "$out/stdout")" >&2
    cat "$out/stderr" >&2
    fail=1
fi

for scene in "window" "kit" "kit --open monthmenu" "kit --open datepopup" "controls"; do
    # The probe's own end, not the test's timeout, must stop it.
    # shellcheck disable=SC2086
    timeout 60 "$probe" $scene --quit-after 100 >"$out/stdout" 2>"$out/stderr"
    status=$?
    if [ $status -ne 0 ] || ! grep -q '^shown [0-9][0-9]*$' "$out/stdout"; then
        echo "$scene: status $status, output: $(cat "$out/stdout")" >&2
        cat "$out/stderr" >&2
        fail=1
    fi
done
exit $fail
