#!/usr/bin/env python3
"""A restore of one big file by the desk's transfer runner, against the
engine's own download of the same file from the same server in the same run.

The test storage server on loopback over TLS holds a file of --mib MiB (256)
under /bench and one of 1 MiB beside it, made at start as another client.
Each run, on a fresh engine and server:
  - engine: a session on /bench resumed with sync id 0 (as the catch-up of
    engine_catch_up.py); the clock runs from the resume until the big file
    is complete on the local disk; the engine's CPU (user + system) over
    that span;
  - restore: `loftra-desk-probe transfer restore` of the same node and
    version to a new path, from a private copy of the bundle, timed from its
    start to its end (the probe's own start-up included), with its CPU and
    its peak resident memory; then the same for the 1 MiB file, so that a
    memory that grows with the file shows.
Every copy is compared byte for byte with the server's. The best run is the
figure, the median beside it. Goals: the restore's wall time at most 1.2x the
engine's; its peak memory flat (the big restore's within a few MiB of the
small one's).

    desk_transfer.py --engine PATH --probe PATH --sysdb PATH [--mib N] [--runs N]

Run it on the Release build, pinned (taskset -c 2-7).
"""

import argparse
import contextlib
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "engine"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
from engine_small_files import cpu_seconds  # noqa: E402

VIEW = 3  # the view of the harness's sessions
LEVELS = "client_debug=6\n"
MIB = 1 << 20


def random_file(path, size):
    """`size` random bytes (no two 1 MiB blocks alike), written by the block."""
    block = os.urandom(MIB)
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, MIB)
            f.write(block[:n])
            left -= n
            block = block[1:] + block[:1]


def private_bundle(work, probe):
    """R/Loftra.app with the probe in Contents/MacOS and the staged
    resources linked in; R is the data root the probe receives under."""
    root = os.path.join(work, "R")
    macos = os.path.join(root, "Loftra.app", "Contents", "MacOS")
    os.makedirs(macos)
    os.makedirs(os.path.join(root, "data"))
    shutil.copy2(probe, macos)
    staged = os.path.join(os.path.dirname(os.path.realpath(probe)), "..", "Resources")
    os.symlink(os.path.realpath(staged), os.path.join(root, "Loftra.app", "Contents", "Resources"))
    runtime = os.path.join(work, "runtime")
    os.mkdir(runtime, 0o700)
    return os.path.join(macos, os.path.basename(probe)), runtime


def settings(work, sysdb, port):
    db = os.path.join(work, "settings.sqlite")
    subprocess.run([sysdb, "--db", db, "init"], check=True, capture_output=True)
    sql = ("INSERT INTO connection_table (id, server_name, server_ip, server_port, session, computer_name, use_ssl, "
           "ssl_allow_untrust, package_version, protocol_version, linked) VALUES (1, '127.0.0.1', '127.0.0.1', %d, "
           "'%s', 'pc1', 1, 1, 4350, 70, 1);" % (port, harness.SESSION_KEY))
    subprocess.run(["sqlite3", db, sql], check=True)
    return db


def restore(probe, runtime, db, node, sync, target):
    """Wall, CPU and peak resident memory (MiB) of one restore job."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime)
    started = time.monotonic()
    proc = subprocess.Popen([probe, "transfer", "restore", "--db", db, "--node", str(node), "--sync", str(sync),
                             "--view", str(VIEW), "--to", target], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    out, err = proc.stdout.read(), proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - started
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0 or b"done 0" not in out:
        raise RuntimeError("the restore failed (%d): %s %s" % (proc.returncode, out.decode(), err.decode()[-2000:]))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def one_run(args, check, big, small):
    items = {"/bench": {"file_type": "dir"}, "/bench/big.bin": {"content_file": big, "mtime": 1600000000},
             "/other": {"file_type": "dir"}, "/other/small.bin": {"content_file": small, "mtime": 1600000000}}
    # The model's node and sync ids follow the items' path order.
    ids = {path: (5001 + i, 101 + i) for i, path in enumerate(sorted(items))}
    size = os.path.getsize(big)
    with contextlib.ExitStack() as stack:
        scenario = {"changes": "journal", "tree": {str(VIEW): items}}
        linked = harness.LinkedEngine(check, lambda f, *a: stack.callback(f, *a), scenario=scenario, levels=LEVELS)
        session = linked.add_session(11, "bench", "/bench", resume=False)
        harness.sqlite(session.event_db, "DELETE FROM scan_path_table;")
        engine_pid = linked.engine.proc.pid
        engine_cpu = cpu_seconds(engine_pid)
        started = time.monotonic()
        session.resume()
        local = session.local("/big.bin")

        def arrived():
            try:
                return os.path.getsize(local) == size
            except OSError:
                return False

        if not linked.wait_until(arrived, 1800):
            raise RuntimeError("the engine's download never completed\n" + linked.diagnostics()[-4000:])
        engine_wall = time.monotonic() - started
        engine_cpu = cpu_seconds(engine_pid) - engine_cpu
        if not filecmp.cmp(local, big, shallow=False):
            raise RuntimeError("the engine's copy differs")

        work = tempfile.mkdtemp(prefix="desk-transfer-")
        stack.callback(shutil.rmtree, work, True)
        probe, runtime = private_bundle(work, args.probe)
        db = settings(work, args.sysdb, linked.server.port)
        target = os.path.join(work, "restored.bin")
        wall, cpu, rss = restore(probe, runtime, db, *ids["/bench/big.bin"], target)
        if not filecmp.cmp(target, big, shallow=False):
            raise RuntimeError("the restored copy differs")
        small_target = os.path.join(work, "small.bin")
        s_wall, _, s_rss = restore(probe, runtime, db, *ids["/other/small.bin"], small_target)
        if not filecmp.cmp(small_target, small, shallow=False):
            raise RuntimeError("the small restored copy differs")
        rc, output = linked.stop()
        if rc != 0:
            raise RuntimeError("the engine ended with %r: %s" % (rc, output[-2000:]))
    return {"engine_wall": engine_wall, "engine_cpu": engine_cpu, "wall": wall, "cpu": cpu, "rss": rss,
            "small_wall": s_wall, "small_rss": s_rss}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--engine", required=True, type=harness.program_arg)
    parser.add_argument("--probe", required=True, type=harness.program_arg)
    parser.add_argument("--sysdb", required=True, type=harness.program_arg)
    parser.add_argument("--mib", type=harness.count_arg(1), default=256)
    parser.add_argument("--runs", type=harness.count_arg(1), default=3)
    args = parser.parse_args()
    harness.ENGINE = args.engine
    check = unittest.TestCase()
    files = tempfile.mkdtemp(prefix="desk-transfer-files-")
    try:
        big, small = os.path.join(files, "big.bin"), os.path.join(files, "small.bin")
        random_file(big, args.mib * MIB)
        random_file(small, MIB)
        runs = []
        for i in range(args.runs):
            r = one_run(args, check, big, small)
            runs.append(r)
            print("run %d: engine %.2f s (CPU %.2f s); restore %.2f s (CPU %.2f s, peak %.1f MiB), "
                  "1 MiB restore %.2f s (peak %.1f MiB)"
                  % (i + 1, r["engine_wall"], r["engine_cpu"], r["wall"], r["cpu"], r["rss"], r["small_wall"],
                     r["small_rss"]), flush=True)
    finally:
        shutil.rmtree(files, True)
    print()
    best = min(runs, key=lambda r: r["wall"])
    engine_best = min(r["engine_wall"] for r in runs)
    print("restore of %d MiB over loopback TLS: best %.2f s of %d (median %.2f s), %.0f MiB/s, CPU %.2f s; "
          "engine's download best %.2f s (median %.2f s), CPU %.2f s; ratio %.2fx (goal: at most 1.2x)"
          % (args.mib, best["wall"], args.runs, statistics.median(r["wall"] for r in runs), args.mib / best["wall"],
             best["cpu"], engine_best, statistics.median(r["engine_wall"] for r in runs),
             min(r["engine_cpu"] for r in runs), best["wall"] / engine_best))
    print("peak memory of the restore: %.1f MiB for %d MiB, %.1f MiB for 1 MiB (goal: flat)"
          % (max(r["rss"] for r in runs), args.mib, max(r["small_rss"] for r in runs)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
