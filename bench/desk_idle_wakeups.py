#!/usr/bin/env python3
"""The idle desk beside its engine: how often each wakes with nothing to do.

The desk on Xvfb without a tray (so its status window opens at start and
stays open), from a private copy of the bundle whose engine is the real
loftra-engine, with one stored connection that is not linked: the engine
runs and answers the desk's status requests, and has nothing else to do.
Once both have settled, over --seconds (30) the script reads from /proc
the context switches (voluntary + involuntary) of every thread of each
process, and prints the wake-ups a second of the desk and of the engine,
with the desk's threads that woke, by name. Each figure is the best of
--runs, the worst beside it.

Goal: the desk wakes only for its status period (the status request once
a second, and the window's redraw of its answer), the engine only to
answer those requests.

    desk_idle_wakeups.py --desk PATH --watch PATH --bridge PATH --sysdb PATH --engine PATH [--seconds S] [--runs R]

Run it on the Release build.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "engine"))
import harness  # noqa: E402
from desk_controller import Display, bundle, environment, logged, status_window, stop, wait_until  # noqa: E402


def switches(pid):
    """{tid: (name, context switches)} of every thread of `pid`."""
    return {tid: (name, voluntary + involuntary)
            for tid, (name, voluntary, involuntary, _) in harness.threads(pid).items()}


def window(pids, seconds):
    """Per process of `pids`: wake-ups a second and {thread name: wake-ups
    a second} of the threads that woke."""
    before = {pid: switches(pid) for pid in pids}
    started = time.monotonic()
    time.sleep(seconds)
    after = {pid: switches(pid) for pid in pids}
    elapsed = time.monotonic() - started
    result = {}
    for pid in pids:
        total = 0
        by_name = {}
        for tid, (name, count) in after[pid].items():
            woke = count - before[pid].get(tid, (name, 0))[1]
            total += woke
            if woke:
                by_name[name] = by_name.get(name, 0) + woke / elapsed
        result[pid] = (total / elapsed, by_name)
    return result


def one_run(args, display):
    base = tempfile.mkdtemp(prefix="desk_idle.")
    try:
        root = bundle(base, args, args.desk)
        macos = os.path.join(root, "Loftra.app", "Contents", "MacOS")
        shutil.copy2(args.engine, os.path.join(macos, "loftra-engine"))
        db = os.path.join(root, "data", "db", "sys.sqlite")
        subprocess.run([args.sysdb, "--db", db, "init"], check=True, capture_output=True)
        subprocess.run(["sqlite3", db, "INSERT INTO connection_table (server_name, hb_id, username, linked, "
                        "package_version) VALUES ('nas0.example', 'hb-0', 'user', 0, 4300);"], check=True)
        env = environment(base, display)
        desk = subprocess.Popen([os.path.join(macos, "loftra-desk")], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until(lambda: logged(os.path.join(root, "log", "ui.log"), "device_uuid is"), step=0.01)
            wait_until(lambda: status_window(display, desk.pid))
            pid_file = os.path.join(root, "daemon.pid")
            engine = int(wait_until(lambda: os.path.exists(pid_file) and open(pid_file).read().strip()))
            time.sleep(5)  # past the start and the link
            result = window([desk.pid, engine], args.seconds)
            if desk.poll() is not None:
                raise SystemExit("the desk ended during the measure")
            return result[desk.pid], result[engine]
        finally:
            stop(desk)
    finally:
        shutil.rmtree(base, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--desk", "--watch", "--bridge", "--sysdb", "--engine"):
        parser.add_argument(option, required=True)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    display = Display(tray=False)
    try:
        runs = [one_run(args, display) for _ in range(args.runs)]
    finally:
        display.close()
    desks = sorted(runs, key=lambda r: r[0][0])
    engines = sorted(r[1][0] for r in runs)
    print("idle, status window open, %g s, best of %d (worst):" % (args.seconds, args.runs))
    print("  desk   %.1f wake-ups/s (%.1f)" % (desks[0][0][0], desks[-1][0][0]))
    for name, rate in sorted(desks[0][0][1].items(), key=lambda item: -item[1]):
        print("    %-16s %.1f/s" % (name, rate))
    print("  engine %.1f wake-ups/s (%.1f)" % (engines[0], engines[-1]))


if __name__ == "__main__":
    main()
