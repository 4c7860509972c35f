#!/usr/bin/env python3
"""The desk's controller as a process, from a private copy of the bundle:

  - start to first window: ten linked connections stored, no tray (so the
    status window opens at start), exec to the window being visible on Xvfb;
    the certificate export is part of the start and is timed on its own by
    bench_libui_certificate_export;
  - the main thread's CPU while the local data upgrade runs: the benchmark
    build of the desk (bench_desk_slow_upgrade) holds its upgrade for ten
    seconds; the main thread's user and system time over that span;
  - a second start to the first desk's status window: the first desk in
    trayer's tray with one linked connection, exec of the second to the
    window being visible.

    desk_controller.py --desk PATH --slow-desk PATH --watch PATH --bridge PATH --sysdb PATH [--runs N]

Goals: under 500 ms, under 5 % of a core, and under 3 s. Run it on the
Release build.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from display import Display  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def wait_until(condition, timeout=60, step=0.002):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise SystemExit("timed out")
        time.sleep(step)


def bundle(base, args, desk):
    root = os.path.join(base, "R")
    macos = os.path.join(root, "Loftra.app", "Contents", "MacOS")
    os.makedirs(macos)
    shutil.copy2(desk, os.path.join(macos, "loftra-desk"))
    for program in (args.watch, args.bridge):
        shutil.copy2(program, macos)
    # With a linked connection the desk starts the engine: the tests' fake
    # one, so that no failed start's warning box is taken for a window.
    fake = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "peers", "fake_engine.py")
    with open(os.path.join(macos, "loftra-engine"), "w") as f:
        f.write("#!/bin/sh\nexec '%s' '%s' \"$@\"\n" % (sys.executable, fake))
    os.chmod(os.path.join(macos, "loftra-engine"), 0o700)
    staged = os.path.join(os.path.dirname(os.path.realpath(args.desk)), "..", "Resources")
    resources = os.path.join(root, "Loftra.app", "Contents", "Resources")
    shutil.copytree(staged, resources, symlinks=True)
    level = os.path.join(resources, "log_template", "syncfolder_c.debug")
    os.unlink(level)
    with open(level, "w") as f:
        f.write("ui_mgr_debug=7\n")
    return root


def environment(base, display):
    home = os.path.join(base, "home")
    runtime = os.path.join(base, "run")
    os.makedirs(home)
    os.mkdir(runtime, 0o700)
    return dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_RUNTIME_DIR=runtime,
                DISPLAY=display.name, QT_QPA_PLATFORM="xcb", QT_FONT_DPI="72", QT_SCALE_FACTOR="1",
                DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(base, "no-bus"))


def stop(desk):
    desk.send_signal(signal.SIGTERM)
    try:
        desk.wait(timeout=60)
    except subprocess.TimeoutExpired:
        desk.kill()
        desk.wait()


def first_window(args, display):
    base = tempfile.mkdtemp(prefix="desk_bench.")
    try:
        root = bundle(base, args, args.desk)
        db = os.path.join(root, "data", "db", "sys.sqlite")
        subprocess.run([args.sysdb, "--db", db, "init"], check=True, capture_output=True)
        rows = ",".join("('nas%d.example', 'hb-%d', 'user', 1, 4300)" % (n, n) for n in range(10))
        subprocess.run(["sqlite3", db, "INSERT INTO connection_table (server_name, hb_id, username, linked, "
                        "package_version) VALUES " + rows + ";"], check=True)
        env = environment(base, display)
        started = time.monotonic()
        desk = subprocess.Popen([os.path.join(root, "Loftra.app", "Contents", "MacOS", "loftra-desk")], env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def shown():
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(desk.pid)], env=env,
                                 capture_output=True, text=True).stdout
            return out.split()
        wait_until(shown)
        elapsed = time.monotonic() - started
        stop(desk)
        return elapsed
    finally:
        shutil.rmtree(base, ignore_errors=True)


def logged(log, text):
    try:
        with open(log, errors="replace") as f:
            return text in f.read()
    except OSError:
        return False


def status_window(display, pid):
    """The visible window of `pid` titled "Loftra Backup" larger than a tray
    icon (the icon is a window of the desk's too), or None."""
    for wid in display.xdotool("search", "--onlyvisible", "--pid", str(pid), "--name", "^Loftra Backup$").split():
        size = display.xdotool("getwindowgeometry", wid).split("Geometry: ")[-1].split("x")
        if len(size) == 2 and int(size[0]) > 64 and int(size[1]) > 64:
            return wid
    return None


def second_start(args, display):
    """From a second start to the first desk's status window, the first desk
    in the tray with one linked server."""
    base = tempfile.mkdtemp(prefix="desk_bench.")
    try:
        root = bundle(base, args, args.desk)
        db = os.path.join(root, "data", "db", "sys.sqlite")
        subprocess.run([args.sysdb, "--db", db, "init"], check=True, capture_output=True)
        subprocess.run(["sqlite3", db, "INSERT INTO connection_table (server_name, hb_id, username, linked, "
                        "package_version) VALUES ('nas0.example', 'hb-0', 'user', 1, 4300);"], check=True)
        env = environment(base, display)
        program = os.path.join(root, "Loftra.app", "Contents", "MacOS", "loftra-desk")
        desk = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        wait_until(lambda: logged(os.path.join(root, "log", "ui.log"), "device_uuid is"), step=0.01)
        started = time.monotonic()
        second = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        wait_until(lambda: status_window(display, desk.pid))
        elapsed = time.monotonic() - started
        second.wait(timeout=60)
        stop(desk)
        return elapsed
    finally:
        shutil.rmtree(base, ignore_errors=True)


def main_thread_ticks(pid):
    with open("/proc/%d/task/%d/stat" % (pid, pid)) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def upgrade_cpu(args, display):
    base = tempfile.mkdtemp(prefix="desk_bench.")
    try:
        root = bundle(base, args, args.slow_desk)
        log = os.path.join(root, "log", "ui.log")
        env = environment(base, display)
        desk = subprocess.Popen([os.path.join(root, "Loftra.app", "Contents", "MacOS", "loftra-desk")], env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: logged(log, "bench: upgrade held for"), step=0.001)
        ticks, started = main_thread_ticks(desk.pid), time.monotonic()
        wait_until(lambda: logged(log, "bench: upgrade runs"), timeout=60, step=0.01)
        ticks, elapsed = main_thread_ticks(desk.pid) - ticks, time.monotonic() - started
        stop(desk)
        return ticks / TICKS / elapsed * 100, elapsed
    finally:
        shutil.rmtree(base, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--desk", required=True)
    parser.add_argument("--slow-desk", required=True)
    parser.add_argument("--watch", required=True)
    parser.add_argument("--bridge", required=True)
    parser.add_argument("--sysdb", required=True)
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    display = Display(tray=False)
    try:
        times = [first_window(args, display) * 1000 for _ in range(args.runs)]
        print("start to first window, 10 connections: median %.0f ms (%.0f-%.0f ms), goal 500 ms"
              % (statistics.median(times), min(times), max(times)))
        percent, elapsed = upgrade_cpu(args, display)
        print("main thread during a %.1f s upgrade: %.2f %% of a core, goal 5 %%" % (elapsed, percent))
    finally:
        display.close()
    tray = Display(tray=True)
    try:
        times = [second_start(args, tray) * 1000 for _ in range(args.runs)]
        print("second start to the status window: median %.0f ms (%.0f-%.0f ms), goal 3000 ms"
              % (statistics.median(times), min(times), max(times)))
    finally:
        tray.close()


if __name__ == "__main__":
    main()
