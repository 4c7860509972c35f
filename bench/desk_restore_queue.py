#!/usr/bin/env python3
"""The restore queue against the test storage server: a selection of 100
files of 4 KiB and a folder of 1000 files of 4 KiB, each restored through
`loftra-desk-probe restore-queue` (the queue on its thread, the real restore
jobs, the first connection's session on the folder restored).

For each: the wall time from the probe's start to its end (start-up
included), the server's connections and "restore" requests (its log), and
the engine actions the queue asked for (the unwatch and rewatch lines the
probe prints, one per batch). Every restored file is compared with the
server's. Goals: one unwatch and one rewatch per session per batch; the next
restore starts as one ends (with the 2 s tick alone 100 files would take
about 200 s); 100 files under 10 s on loopback.

    desk_restore_queue.py --probe PATH --sysdb PATH [--runs N]

Run it on the Release build, pinned (taskset -c 2-7).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "engine"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
from desk_transfer import private_bundle  # noqa: E402

VIEW = 3
MTIME = 1600000000
SELECTED, FOLDER_FILES, SIZE = 100, 1000, 4096


def content(i):
    return ("%06d" % i) * (SIZE // 6) + "x" * (SIZE % 6)


def signature(cert):
    """The certificate's signature as openssl prints it, the pin the
    listing asks for."""
    text = subprocess.run(["openssl", "x509", "-noout", "-text", "-in", cert], check=True, capture_output=True,
                          text=True).stdout
    out = []
    for c in text[text.index("\n", text.rindex("Signature Value:")):]:
        if c in " \n\t":
            continue
        if c not in "0123456789abcdef:":
            break
        out.append(c)
    return "".join(out)


def settings(work, sysdb, port, folder):
    db = os.path.join(work, "settings.sqlite")
    subprocess.run([sysdb, "--db", db, "init"], check=True, capture_output=True)
    sql = ("INSERT INTO connection_table (id, server_name, server_ip, server_port, session, computer_name, use_ssl, "
           "ssl_allow_untrust, ssl_signature, package_version, protocol_version, linked) VALUES (1, '127.0.0.1', "
           "'127.0.0.1', %d, '%s', 'pc1', 1, 1, '%s', 4350, 70, 1);"
           "INSERT INTO session_table (id, conn_id, share_name, remote_path, view_id, sync_folder) "
           "VALUES (4, 1, 'share', '/', %d, '%s');" % (port, harness.SESSION_KEY, signature(harness.certificate()[0]),
                                                     VIEW, folder))
    subprocess.run(["sqlite3", db, sql], check=True)
    return db


def run_queue(probe, runtime, db, location, items):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime)
    log = os.path.join(os.path.dirname(db), "probe.log")
    argv = [probe, "restore-queue", "--db", db, "--view", str(VIEW), "--location", location,
            "--time", str(int(time.time()) + 3600), "--log", log]
    for item in items:
        argv += ["--item", item]
    started = time.monotonic()
    proc = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=1200)
    wall = time.monotonic() - started
    lines = proc.stdout.splitlines()
    if proc.returncode != 0:
        raise RuntimeError("the probe failed (%d): %s" % (proc.returncode, proc.stderr[-2000:]))
    return wall, lines


def one_run(args):
    items = {"/sel": {"file_type": "dir", "mtime": MTIME}, "/big": {"file_type": "dir", "mtime": MTIME}}
    for i in range(SELECTED):
        items["/sel/s%03d" % i] = {"content": content(i), "mtime": MTIME}
    for i in range(FOLDER_FILES):
        items["/big/b%04d" % i] = {"content": content(i), "mtime": MTIME}
    ids = {path: (5001 + i, 101 + i) for i, path in enumerate(sorted(items))}
    work = tempfile.mkdtemp(prefix="desk-restore-queue-")
    try:
        server = harness.StorageServer(work, {"sessions": [harness.SESSION_KEY], "tree": {str(VIEW): items}})
        try:
            probe, runtime = private_bundle(work, args.probe)
            local = os.path.join(work, "local")
            os.makedirs(os.path.join(local, "sel"))
            db = settings(work, args.sysdb, server.port, local)
            results = {}
            for name, location, batch in (
                    ("100 selected files", os.path.join(local, "sel"),
                     ["%d:%d:%d:%d:f:%s" % (ids[p] + (SIZE, MTIME, p.rsplit("/", 1)[1]))
                      for p in sorted(items) if p.startswith("/sel/")]),
                    ("a folder of 1000 files", local, ["%d:%d:0:%d:d:big" % (ids["/big"] + (MTIME,))])):
                before = len(server.records())
                wall, lines = run_queue(probe, runtime, db, location, batch)
                records = server.records()[before:]
                conns = len({r["conn"] for r in records if "conn" in r})
                restores = sum(1 for r in records if r.get("event") == "request" and r.get("action") == "restore")
                failed = [ln for ln in lines if ln.startswith("done ") and not ln.endswith(" 0")]
                if failed:
                    with open(os.path.join(work, "probe.log"), errors="replace") as f:
                        tail = f.read()[-3000:]
                    raise RuntimeError("%s: %s\n%s" % (name, failed[:5], tail))
                results[name] = {"wall": wall, "conns": conns, "restores": restores,
                                 "unwatch": sum(1 for ln in lines if ln.startswith("unwatch ")),
                                 "watch": sum(1 for ln in lines if ln.startswith("watch "))}
            for i in range(SELECTED):
                with open(os.path.join(local, "sel", "s%03d" % i)) as f:
                    if f.read() != content(i):
                        raise RuntimeError("restored file s%03d differs" % i)
            for i in range(FOLDER_FILES):
                with open(os.path.join(local, "big", "b%04d" % i)) as f:
                    if f.read() != content(i):
                        raise RuntimeError("restored file b%04d differs" % i)
            return results
        finally:
            server.close()
    finally:
        shutil.rmtree(work, True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--probe", required=True, type=harness.program_arg)
    parser.add_argument("--sysdb", required=True, type=harness.program_arg)
    parser.add_argument("--runs", type=harness.count_arg(1), default=3)
    args = parser.parse_args()
    runs = []
    for i in range(args.runs):
        r = one_run(args)
        runs.append(r)
        print("run %d: %s" % (i + 1, "; ".join(
            "%s %.2f s, %d connections, %d restores, %d unwatch, %d rewatch"
            % (k, v["wall"], v["conns"], v["restores"], v["unwatch"], v["watch"]) for k, v in r.items())), flush=True)
    print()
    for name in runs[0]:
        walls = [r[name]["wall"] for r in runs]
        last = runs[-1][name]
        print("%s: best %.2f s of %d (median %.2f s), %d connections, %d restore requests, "
              "%d unwatch and %d rewatch per session (goal: 1 and 1)"
              % (name, min(walls), args.runs, statistics.median(walls), last["conns"], last["restores"],
                 last["unwatch"], last["watch"]))
    print("goal: 100 selected files under 10 s on loopback")
    return 0


if __name__ == "__main__":
    sys.exit(main())
