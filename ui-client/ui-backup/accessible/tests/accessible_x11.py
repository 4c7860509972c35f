#!/usr/bin/python3
"""The set-up wizard as a screen reader meets it: the probe's "a11y" window
read over AT-SPI with pyatspi. Run on an X server inside a session bus of
its own (xvfb-run ... dbus-run-session -- accessible_x11.py PROBE).

Checks: the application element's name is empty; the wizard lists its
visible direct children newest first; a hidden child is absent and appears
once shown; where two children overlap, the point answers the one added
last; a push button keeps Qt's own role.
"""
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import Atspi


def fail(message):
    print("FAIL: " + message, flush=True)
    return 1


def read_until(probe, word):
    lines = {}
    while True:
        line = probe.stdout.readline()
        if not line:
            raise RuntimeError("the probe ended before '%s'" % word)
        line = line.rstrip("\n")
        key, _, value = line.partition(" ")
        lines[key] = value
        if key == word:
            return lines


def fresh(obj):
    # Read over the bus again, not from libatspi's cache.
    obj.clear_cache()
    return obj


def child_names(wizard):
    fresh(wizard)
    return [fresh(wizard.getChildAtIndex(i)).name for i in range(wizard.childCount)]


def main():
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    probe = subprocess.Popen([sys.argv[1], "a11y"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
    try:
        shown = read_until(probe, "ready")
        expected = shown["children"].split("|")
        overlap = [int(v) for v in shown["overlap"].split()]
        only_first = [int(v) for v in shown["first"].split()]

        app = None
        deadline = time.monotonic() + 60
        while app is None and time.monotonic() < deadline:
            for candidate in pyatspi.Registry.getDesktop(0):
                if candidate is not None and candidate.get_process_id() == probe.pid:
                    app = candidate
            if app is None:
                time.sleep(0.2)
        if app is None:
            return fail("the probe never reached the accessibility bus")
        app.set_cache_mask(Atspi.Cache.NONE)
        if app.name != "":
            return fail("the application element is named %r" % app.name)
        windows = [fresh(app.getChildAtIndex(i)) for i in range(fresh(app).childCount)]
        if len(windows) != 1:
            return fail("the application shows %d windows" % len(windows))
        wizard = windows[0]

        names = child_names(wizard)
        if names != expected:
            return fail("the wizard's children %r, the probe's %r" % (names, expected))
        if names[:2] != ["second", "first"] or "later" in names:
            return fail("the children newest first without the hidden label: %r" % names)

        hit = wizard.queryComponent().getAccessibleAtPoint(overlap[0], overlap[1], pyatspi.DESKTOP_COORDS)
        if hit is None or hit.name != "second":
            return fail("the overlap answers %r" % (hit.name if hit else None))
        hit = wizard.queryComponent().getAccessibleAtPoint(only_first[0], only_first[1], pyatspi.DESKTOP_COORDS)
        if hit is None or hit.name != "first":
            return fail("the first button's own point answers %r" % (hit.name if hit else None))
        if hit.getRole() != pyatspi.ROLE_PUSH_BUTTON:
            return fail("a push button's role is %s" % hit.getRoleName())

        probe.stdin.write("show-later\n")
        probe.stdin.flush()
        after = read_until(probe, "done")["children"].split("|")
        names = child_names(wizard)
        if names != after or "later" not in names:
            return fail("once shown, the children %r, the probe's %r" % (names, after))
        probe.stdin.write("quit\n")
        probe.stdin.flush()
        # The probe ends 3 after any Qt warning.
        if probe.wait(60) != 0:
            return fail("the probe ended with status %d" % probe.returncode)
        print("ok: %d children, newest first; the hidden label joined once shown" % len(names), flush=True)
        return 0
    finally:
        if probe.poll() is None:
            try:
                probe.stdin.write("quit\n")
                probe.stdin.flush()
            except OSError:
                pass
            try:
                probe.wait(30)
            except subprocess.TimeoutExpired:
                probe.kill()
                probe.wait()


if __name__ == "__main__":
    sys.exit(main())
