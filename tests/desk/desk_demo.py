#!/usr/bin/env python3
"""Links a computer with loftra-desk's set-up wizard and backs up its home
folder, as a user does on the first start, and keeps a picture of each step.

The desk runs from a private copy of the bundle with a home folder of its own
(a few demo files in it), on an X server of its own (Xvfb), the computer
named MyMac; keys and clicks come from xdotool. The storage server is the
local test server of tests/peers (storage_server.py) on 127.0.0.1 over TLS
with a throw-away certificate, not a real storage server: it keeps what it
receives as plain files, so the copies can be compared byte for byte.
Everything but the pictures is made in a temporary folder and removed at the
end.

Usage: desk_demo.py --desk PATH --watch PATH --bridge PATH --engine PATH --pictures FOLDER
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
import desk_road  # noqa: E402

DEMO = {
    "Documents/letter.txt": b"Dear Ana,\nthe photos are on their way.\n",
    "Documents/budget.csv": b"month,spent\njanuary,310\nfebruary,285\n",
    "Pictures/beach.raw": os.urandom(300 * 1024),
}


def step(text, since):
    print("  %-74s after %4.1f s" % (text, time.monotonic() - since), flush=True)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--desk", "--watch", "--bridge", "--engine", "--pictures"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    reason = desk_road.missing()
    if reason:
        print("desk demo skipped: " + reason)
        return 0
    os.makedirs(args.pictures, exist_ok=True)
    os.environ["LOFTRA_SCREENSHOTS"] = os.path.abspath(args.pictures)
    road = desk_road.Road({"desk": args.desk, "watch": args.watch, "bridge": args.bridge}, engine=args.engine)
    try:
        road.start_server()
        home = os.path.realpath(road.home)
        for name, data in DEMO.items():
            os.makedirs(os.path.dirname(os.path.join(home, name)), exist_ok=True)
            with open(os.path.join(home, name), "wb") as f:
                f.write(data)
        print("Starting loftra-desk for the first time, with the local test storage server (127.0.0.1:%d, TLS; "
              "not a real server; account %s) ..." % (road.server.port, desk_road.USER), flush=True)
        started = time.monotonic()
        road.start_desk()
        wizard = road.wait_window(desk_road.WIZARD)
        step("the set-up wizard opens", started)
        since = time.monotonic()
        road.walk_wizard()
        step("Start Now; server, account, password; certificate accepted; home checked", since)
        since = time.monotonic()
        status = road.finish_wizard(wizard)
        step("Done, OK: the status window opens and the engine starts", since)
        since = time.monotonic()
        pending = {os.path.join(home, name): data for name, data in DEMO.items()}

        def arrived():
            for path, data in list(pending.items()):
                stored = road.store + "/Backup/" + desk_road.HOST + path
                try:
                    with open(stored, "rb") as f:
                        if f.read() == data:
                            del pending[path]
                except OSError:
                    pass
            return not pending
        road.wait(arrived, timeout=120, what="the demo files on the server")
        step("%d files of the home folder on the server, byte for byte" % len(DEMO), since)
        road.picture(status, "status-window")
    finally:
        road.close()
    print("Done: the desk and the programs it started are stopped, the temporary folders removed; a picture of")
    print("each step is in %s" % os.path.abspath(args.pictures))
    return 0


if __name__ == "__main__":
    sys.exit(main())
