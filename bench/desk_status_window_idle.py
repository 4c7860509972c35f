#!/usr/bin/env python3
"""The desk idle with its status window open, as a process on Xvfb without a
tray (so the window opens at start), from a private copy of the bundle with
one linked connection and one session: the fake engine answers every
once-a-second status request with a session backing up one file, so the
headline and the activity table (unfolded) are redrawn every second. The
desk's CPU (every thread, user and system) over 60 s.

    desk_status_window_idle.py --desk PATH --watch PATH --bridge PATH --sysdb PATH [--seconds N]

Goal: under 1 % of a core. Run it on the Release build.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk_controller import Display, TICKS, bundle, environment, logged, status_window, stop, wait_until  # noqa: E402

STATUS = {"connection_list": [{"connection_id": 1, "status": "connected", "connection_mode": 0}],
          "session_list": [{"session_id": 7, "status": "syncing", "unfinished_files": 12}],
          "worker_list": [{"session_id": 7, "path": "/reports/quarterly-summary.xlsx", "status": "upload",
                           "progress": 1048576, "total_size": 3145728}]}


def process_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime of every thread


def main():
    parser = argparse.ArgumentParser()
    for option in ("--desk", "--watch", "--bridge", "--sysdb"):
        parser.add_argument(option, required=True)
    parser.add_argument("--seconds", type=float, default=60)
    args = parser.parse_args()
    display = Display(tray=False)
    base = tempfile.mkdtemp(prefix="desk_bench.")
    try:
        root = bundle(base, args, args.desk)
        status_file = os.path.join(base, "status.json")
        with open(status_file, "w") as f:
            json.dump(STATUS, f)
        script = os.path.join(base, "engine-script.json")
        with open(script, "w") as f:
            json.dump({"status_file": status_file}, f)
        folder = os.path.join(base, "home", "Docs")
        db = os.path.join(root, "data", "db", "sys.sqlite")
        subprocess.run([args.sysdb, "--db", db, "init"], check=True, capture_output=True)
        subprocess.run(["sqlite3", db, "INSERT INTO connection_table (server_name, hb_id, username, linked, "
                        "package_version) VALUES ('nas0.example', 'hb-0', 'user', 1, 4300); "
                        "INSERT INTO session_table (id, conn_id, share_name, remote_path, view_id, node_id, "
                        "sync_folder) VALUES (7, 1, 'home', '/', 3, 0, '%s');" % folder], check=True)
        env = dict(environment(base, display), LOFTRA_FAKE_ENGINE_SCRIPT=script)
        os.makedirs(folder)
        desk = subprocess.Popen([os.path.join(root, "Loftra.app", "Contents", "MacOS", "loftra-desk")], env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: logged(os.path.join(root, "log", "ui.log"), "device_uuid is"), step=0.01)
        wid = wait_until(lambda: status_window(display, desk.pid))
        display.xdotool("mousemove", "--window", wid, "40", "168", "click", "1")
        time.sleep(5)  # past the start
        ticks, started = process_ticks(desk.pid), time.monotonic()
        time.sleep(args.seconds)
        ticks, elapsed = process_ticks(desk.pid) - ticks, time.monotonic() - started
        alive = desk.poll() is None
        stop(desk)
        if not alive:
            raise SystemExit("the desk ended during the measure")
        print("desk idle with the status window open, a status every second, %.0f s: %.2f %% of a core, goal 1 %%"
              % (elapsed, ticks / TICKS / elapsed * 100))
    finally:
        display.close()
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
