#!/usr/bin/env python3
"""Start and stop of loftra-desk as a process, from a private copy of the
bundle with an empty data root and a private XDG_RUNTIME_DIR:

  - exec to ui.pid (the folders, the log, the one-instance guard, the stale
    pid-file checks and the pid file; the certificate export comes after it
    and is timed on its own by bench_libui_certificate_export);
  - a second start while the first runs, exec to its exit;
  - SIGTERM to exit with the bridge running (the bridge stopped by SIGTERM
    and its files removed).

    desk_start_stop.py --desk PATH --watch PATH --bridge PATH [--runs N]

Goals: under 300 ms, 150 ms and 1 s. Run it on the Release build.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import tempfile
import time


def wait_until(condition, timeout=60):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise SystemExit("timed out")
        time.sleep(0.0005)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def one_run(args):
    base = tempfile.mkdtemp(prefix="desk_bench.")
    try:
        root = os.path.join(base, "R")
        macos = os.path.join(root, "Loftra.app", "Contents", "MacOS")
        os.makedirs(macos)
        for program in (args.desk, args.watch, args.bridge):
            shutil.copy2(program, macos)
        staged = os.path.join(os.path.dirname(os.path.realpath(args.desk)), "..", "Resources")
        shutil.copytree(staged, os.path.join(root, "Loftra.app", "Contents", "Resources"))
        runtime = os.path.join(base, "run")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen")
        desk = os.path.join(macos, "loftra-desk")
        pid_file = os.path.join(root, "ui.pid")
        port_file = os.path.join(root, "data", "config", "rovoru-rorediz.port")
        quiet = dict(env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        t0 = time.perf_counter()
        first = subprocess.Popen([desk], **quiet)
        expected = b'pid="%d"\n' % first.pid
        wait_until(lambda: read(pid_file) == expected)
        to_pid = time.perf_counter() - t0

        wait_until(lambda: os.path.exists(port_file))
        t0 = time.perf_counter()
        if subprocess.run([desk], **quiet).returncode != 0:
            raise SystemExit("the second start did not exit 0")
        second = time.perf_counter() - t0

        t0 = time.perf_counter()
        first.send_signal(signal.SIGTERM)
        if first.wait(timeout=60) != 0:
            raise SystemExit("the desk did not exit 0 on SIGTERM")
        stop = time.perf_counter() - t0
        if os.path.exists(port_file):
            raise SystemExit("the bridge's port file was left")

        watch_pid = int(read(os.path.join(runtime, "loftra-watch.pid")).split()[0])
        os.kill(watch_pid, signal.SIGTERM)
        wait_until(lambda: not os.path.exists("/proc/%d" % watch_pid))
        return to_pid, second, stop
    finally:
        shutil.rmtree(base, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--desk", required=True)
    parser.add_argument("--watch", required=True)
    parser.add_argument("--bridge", required=True)
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    runs = [one_run(args) for _ in range(args.runs)]
    for i, (name, goal) in enumerate([("exec to ui.pid", 300), ("second start", 150), ("SIGTERM to exit", 1000)]):
        ms = sorted(r[i] * 1000 for r in runs)
        print("%-16s median %7.1f ms  best %7.1f  worst %7.1f  (goal < %d ms)"
              % (name, statistics.median(ms), ms[0], ms[-1], goal))


if __name__ == "__main__":
    main()
