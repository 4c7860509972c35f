#!/usr/bin/env python3
"""The set-up road with the real programs, each run a fresh road
(tests/support/desk_road.py: a private copy of the bundle, home, runtime
folder and Xvfb without a tray, the computer named MyMac):

  - first start: the desk started with an empty data folder, exec to the
    wizard's window mapped; median of 10, goal under 1 s;
  - Done to the last of 100 files of 1-16 KiB on the test storage server
    (TLS over loopback), the real engine's start included: the wizard walked
    to its summary, then Done pressed (and OK on the read-only question as
    soon as it shows) until every file is there byte for byte; median of 5,
    goal under 5 s, with the engine start's share (its process start to its
    port report to the desk).

    desk_setup_road.py --desk PATH --watch PATH --bridge PATH --engine PATH [--runs N] [--backups N]

Run it on the Release build; it needs unshare -u (root) for the host name.
"""

import argparse
import os
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import desk_road  # noqa: E402
from desk_controller import wait_until  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def first_window(programs):
    road = desk_road.Road(programs)
    try:
        road.display = desk_road.Display(tray=False)
        env = road.environment()
        started = time.monotonic()
        desk = road.start_desk()

        def shown():
            return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(desk.pid)], env=env,
                                  capture_output=True, text=True).stdout.split()
        wait_until(shown)
        elapsed = time.monotonic() - started
        if list(road.windows().values()) != [road.scaled(desk_road.WIZARD)]:
            raise SystemExit("the first window is not the wizard: %s" % road.windows())
        return elapsed
    finally:
        road.close()


def started_at(pid):
    """The process's start on the monotonic clock (to a clock tick)."""
    with open("/proc/%d/stat" % pid) as f:
        ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    with open("/proc/uptime") as f:
        uptime = float(f.read().split()[0])
    return time.monotonic() - (uptime - ticks / TICKS)


def done_to_backup(programs, engine):
    road = desk_road.Road(programs, engine=engine)
    try:
        road.start_server()
        home = os.path.realpath(road.home)
        files = {}
        for n in range(100):
            path = os.path.join(home, "files", "f%03d.bin" % n)
            files[path] = os.urandom(1024 + (n * 15 * 1024) // 99)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(files[path])
        road.start_desk()
        wizard = road.walk_wizard()
        marks = {}

        def watch_report():
            # The desk's log line, the moment it is written.
            while "engine reported its port" not in road.log_text():
                if time.monotonic() - marks["done"] > 300:
                    return
                time.sleep(0.002)
            marks["reported"] = time.monotonic()
        watcher = threading.Thread(target=watch_report, daemon=True)

        def done():
            marks["done"] = time.monotonic()
            watcher.start()
        road.finish_wizard(wizard, on_done=done)
        pending = dict(files)
        while pending:
            if time.monotonic() - marks["done"] > 300:
                raise SystemExit("timed out: %d files not on the server" % len(pending))
            for path in list(pending):
                stored = road.store + "/Backup/" + desk_road.HOST + path
                if os.path.isfile(stored) and os.path.getsize(stored) == len(pending[path]):
                    with open(stored, "rb") as f:
                        if f.read() == pending[path]:
                            del pending[path]
            time.sleep(0.005)
        last = time.monotonic()
        engine_start = started_at(road.engine_pid())
        watcher.join()
        return last - marks["done"], marks.get("reported", last) - engine_start, engine_start - marks["done"]
    finally:
        road.close()


def main():
    parser = argparse.ArgumentParser()
    for option in ("--desk", "--watch", "--bridge", "--engine"):
        parser.add_argument(option, required=True)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--backups", type=int, default=5)
    args = parser.parse_args()
    reason = desk_road.missing()
    if reason:
        raise SystemExit(reason)
    programs = {"desk": args.desk, "watch": args.watch, "bridge": args.bridge}
    times = [first_window(programs) * 1000 for _ in range(args.runs)]
    print("first start to the wizard's window: median %.0f ms (%.0f-%.0f ms) of %d, goal 1000 ms"
          % (statistics.median(times), min(times), max(times), args.runs))
    runs = [done_to_backup(programs, args.engine) for _ in range(args.backups)]
    totals = [r[0] * 1000 for r in runs]
    middle = sorted(runs)[len(runs) // 2]
    print("Done to the last of 100 files on the server: median %.0f ms (%.0f-%.0f ms) of %d, goal 5000 ms"
          % (statistics.median(totals), min(totals), max(totals), args.backups))
    print("  in the median run: Done to the engine's start %.0f ms, the engine's start to its port report "
          "%.0f ms (%.0f %% of the whole)" % (middle[2] * 1000, middle[1] * 1000, middle[1] / middle[0] * 100))


if __name__ == "__main__":
    main()
