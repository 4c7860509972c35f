#!/usr/bin/env python3
"""Following the server's change feed through the real engine and the test
storage server on loopback: catch-up of many server changes, and the latency
of one change.

Catch-up: another client of the account adds --files small files (100 B to
4 KiB, folders of 100) to the session's server folder while the session is
paused and its database holds sync id 0 with no merge pending; the clock runs
from the resume until every file is on the local disk with its full size.
The figure is changes applied per second, end to end (long poll, pulls of
200 changes, downloads, database records); afterwards every local copy is
compared byte for byte with the server's. Per run it also reports the
engine's CPU per change (user + system, from /proc), the requests the
server took per change by action, and the Python storage server's CPU per
request and share of the wall time (above ~90% the server, not the engine,
sets the pace). Beside it, `rsync -a` of the same files from an rsync
daemon into an empty folder, with the CPU per file of both rsync sides.

Latency: with the session caught up and subscribed to the long poller,
another client adds one file at a time (--changes of them, each once the
previous one's pull chain has ended and a long poll holds the session's
subscription); per change the
time until the engine's pull_event request reaches the server (the feed's
wait: the long poll, not the 3-second retry) and until the file is complete
on the local disk. The figures are p50 and p99 over all changes (goal: p50 of
the disk time at most 1 s).

--baseline PATH catches up with another build of the engine (the tree
before a change, say) in the same rounds, as a side of its own; the sides'
order turns round by round.

Each part runs --runs times on a fresh engine and server; the best run is
the figure, with the median and the spread (worst / best) beside it. The
engine logs at the levels a user runs (warnings). --parts picks the parts
(catch-up, latency or both).

--fast-server PATH runs the catch-up against the compiled storage server
(tests/peers/fast_storage_server.cpp, built as `fast_storage_server` with
the tests) instead of the Python one, so that the engine's own limit shows
(goal: at least 1,000 changes/s). It takes no change from another client
while it runs, so the latency part is left out.

Usage: engine_catch_up.py --engine PATH [--files N] [--changes N] [--runs R] [--parts P]
                          [--fast-server PATH] [--baseline PATH]
"""

import argparse
import contextlib
import filecmp
import json
import os
import random
import shutil
import statistics
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "engine"))
import harness  # noqa: E402
from engine_small_files import RsyncDaemon, cpu_seconds  # noqa: E402

LEVELS = "client_debug=6\n"
VIEW = 3  # the view of the harness's sessions
FOLDER = "/bench"


def tree_items(count, seed=35):
    """The scenario's "tree" of `count` files under FOLDER (view VIEW) and
    their relative paths."""
    rng = random.Random(seed)
    items, paths = {FOLDER: {"file_type": "dir"}}, []
    for i in range(count):
        rel = "/d%03d/f%05d.bin" % (i // 100, i)
        items[FOLDER + rel] = {"file_type": "file", "content_hex": rng.randbytes(rng.randint(100, 4096)).hex(),
                               "mtime": 1600000000 + i}
        paths.append(rel)
    return items, paths


def percentile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


def best_and_spread(values):
    best = min(values)
    return best, (max(values) / best if best > 0 else float("inf"))


# The compiled server's program when the benchmark runs against it.
SERVER_PROGRAM = None


def fresh_session(check, stack, items):
    """An engine and a server whose long polls follow the journal; the
    server folder made, and a paused session on it whose database holds sync
    id 0 and no pending merge. `items` are made on the server as another
    client before the session starts."""
    scenario = {"changes": "journal", "tree": {str(VIEW): items or {FOLDER: {"file_type": "dir"}}}}
    linked = harness.LinkedEngine(check, lambda f, *a: stack.callback(f, *a), scenario=scenario, levels=LEVELS,
                                  server_program=SERVER_PROGRAM)
    session = linked.add_session(11, "bench", FOLDER, resume=False)
    # Left as it is, a new database's merge of the whole folder would
    # download everything by listings instead of by the feed.
    harness.sqlite(session.event_db, "DELETE FROM scan_path_table;")
    return linked, session


def catch_up(files, check):
    items, paths = tree_items(files)
    with contextlib.ExitStack() as stack:
        linked, session = fresh_session(check, stack, items)
        engine_pid, server_pid = linked.engine.proc.pid, linked.server.proc.pid
        requests_before = len(linked.server_requests())
        engine_cpu, server_cpu = cpu_seconds(engine_pid), cpu_seconds(server_pid)
        started = time.monotonic()
        session.resume()
        pending = list(paths)

        def arrived():
            while pending:
                path = pending[-1]
                try:
                    if os.path.getsize(session.local(path)) != len(items[FOLDER + path]["content_hex"]) // 2:
                        return False
                except OSError:
                    return False
                pending.pop()
            return True

        if not linked.wait_until(arrived, 1800):
            raise RuntimeError("%d of %d files never arrived\n%s" % (len(pending), files,
                                                                     linked.diagnostics()[-4000:]))
        wall = time.monotonic() - started
        engine_cpu = cpu_seconds(engine_pid) - engine_cpu
        server_cpu = cpu_seconds(server_pid) - server_cpu
        differ = [p for p in paths if not filecmp.cmp(session.local(p), session.stored(p), shallow=False)]
        if differ:
            raise RuntimeError("%d local copies differ, e.g. %s" % (len(differ), differ[:3]))
        actions = {}
        for r in linked.server_requests()[requests_before:]:
            action = r.get("action") or "command %s" % r.get("command")
            actions[action] = actions.get(action, 0) + 1
        rc, output = linked.stop()
        if rc != 0:
            raise RuntimeError("the engine ended with %r: %s" % (rc, output[-2000:]))
    return {"wall": wall, "rate": files / wall, "pulls": actions.get("pull_event", 0), "actions": actions,
            "engine_cpu": engine_cpu, "server_cpu": server_cpu, "requests": sum(actions.values())}


@contextlib.contextmanager
def rsync_restores(files):
    """A function that gives (wall, CPU seconds) of one `rsync -a` of the
    catch-up's files from an rsync daemon into an empty folder."""
    items, paths = tree_items(files)
    work = tempfile.mkdtemp(prefix="bench-catch-up-rsync-")
    try:
        rsync = RsyncDaemon(work)
        try:
            for rel in paths:
                full = os.path.join(rsync.dest, rel.lstrip("/"))
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "wb") as f:
                    f.write(bytes.fromhex(items[FOLDER + rel]["content_hex"]))
            yield lambda: rsync.restore(os.path.join(work, "restored"))
        finally:
            rsync.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def engine_requests(log_path, offset):
    """The actions of the engine's requests logged after byte `offset`, in
    order; the new offset."""
    with open(log_path) as f:
        f.seek(offset)
        text = f.read()
    end = text.rfind("\n") + 1
    actions = []
    for line in text[:end].splitlines():
        record = json.loads(line)
        if record.get("event") == "request" and record.get("tls"):
            action = record.get("action")
            if action == "long_poll" and record["request"].get("subscribe"):
                action = "subscribed_poll"  # a poll that reports the session's changes
            actions.append(action)
    return actions, offset + end


def latency(changes, check):
    with contextlib.ExitStack() as stack:
        linked, session = fresh_session(check, stack, None)
        session.resume()
        log_path = linked.server.log_path
        # Caught up (nothing to fetch) and subscribed: the chain's last pull
        # answered with no change, then the engine's long poll is waiting.
        if not linked.wait_until(lambda: len(linked.requests("long_poll")) > 0 and
                                 len(linked.requests("pull_event")) > 0, 120):
            raise RuntimeError("the session never followed the feed\n" + linked.diagnostics()[-4000:])
        time.sleep(1)
        rng = random.Random(36)
        to_pull, to_disk = [], []
        offset = os.path.getsize(log_path)
        for i in range(changes):
            data = rng.randbytes(rng.randint(100, 4096))
            path = "/late/f%04d.bin" % i
            started = time.monotonic()
            reply = linked.model("model_put", view_id=VIEW, path=FOLDER + path, file_type="file",
                                 content_hex=data.hex())
            if "error" in reply:
                raise RuntimeError(reply)
            pulled = None
            seen = []
            while True:
                now = time.monotonic()
                actions, offset = engine_requests(log_path, offset)
                seen += actions
                if pulled is None and "pull_event" in seen:
                    pulled = now - started
                try:
                    if os.path.getsize(session.local(path)) == len(data):
                        break
                except OSError:
                    pass
                if now - started > 60:
                    raise RuntimeError("change %d never arrived\n%s" % (i, linked.diagnostics()[-4000:]))
                time.sleep(0.002)
            to_disk.append(now - started)
            to_pull.append(pulled if pulled is not None else now - started)
            with open(session.local(path), "rb") as f:
                if f.read() != data:
                    raise RuntimeError("change %d arrived with other bytes" % i)
            # The next change waits until this one's pull chain has ended
            # and a long poll holds the session's subscription: a change
            # made while the chain's last pull waits out its 3-second retry
            # is only seen by that pull, which is not the long poll's
            # latency.
            while not ("pull_event" in seen and
                       "subscribed_poll" in seen[len(seen) - seen[::-1].index("pull_event"):]):
                if time.monotonic() - started > 60:
                    raise RuntimeError("change %d: the pull chain never ended\n%s" % (i, linked.diagnostics()[-4000:]))
                time.sleep(0.01)
                actions, offset = engine_requests(log_path, offset)
                seen += actions
        rc, output = linked.stop()
        if rc != 0:
            raise RuntimeError("the engine ended with %r: %s" % (rc, output[-2000:]))
    return {"pull_p50": percentile(to_pull, 0.5), "pull_p99": percentile(to_pull, 0.99),
            "disk_p50": percentile(to_disk, 0.5), "disk_p99": percentile(to_disk, 0.99)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--engine", required=True, type=harness.program_arg)
    parser.add_argument("--files", type=harness.count_arg(1), default=10000)
    parser.add_argument("--changes", type=harness.count_arg(1), default=30)
    parser.add_argument("--runs", type=harness.count_arg(1), default=5)
    parser.add_argument("--parts", help="catch-up, latency or both, comma-separated (default both; "
                        "catch-up with --fast-server)")
    parser.add_argument("--fast-server", type=harness.program_arg,
                        help="the compiled fast_storage_server instead of the Python test server")
    parser.add_argument("--baseline", type=harness.program_arg,
                        help="another engine build (the tree before a change, say) caught up in the same rounds")
    args = parser.parse_args()
    parts = (args.parts or ("catch-up" if args.fast_server else "catch-up,latency")).split(",")
    if any(p not in ("catch-up", "latency") for p in parts):
        parser.error("--parts: %r is not catch-up, latency or both, comma-separated" % args.parts)
    if args.fast_server and "latency" in parts:
        parser.error("--fast-server takes no change from another client: the latency part needs the Python server")
    global SERVER_PROGRAM
    SERVER_PROGRAM = args.fast_server
    harness.ENGINE = args.engine
    check = unittest.TestCase()

    # The sides take turns round by round (the order turning), so that all
    # meet the same load of a shared machine.
    programs = {"engine": args.engine}
    if args.baseline:
        programs["baseline"] = args.baseline
    rsync, catches = [], {side: [] for side in programs}
    loads = []
    if "catch-up" in parts:
        with rsync_restores(args.files) as restore:
            sides = ["rsync"] + list(programs)
            for i in range(args.runs):
                loads.append(os.getloadavg()[0])
                for side in sides[i % len(sides):] + sides[:i % len(sides)]:
                    if side == "rsync":
                        rsync.append(restore())
                        wall, cpu = rsync[-1]
                        print("rsync run %d: %d files in %.2f s, CPU per file (client and daemon) %.3f ms"
                              % (i + 1, args.files, wall, cpu * 1000 / args.files), flush=True)
                        continue
                    harness.ENGINE = programs[side]
                    catches[side].append(catch_up(args.files, check))
                    r = catches[side][-1]
                    print("%s catch-up run %d: %d changes in %.2f s, %.0f changes/s, engine CPU %.3f ms/change; "
                          "requests: %s; server CPU %.3f ms/request, %.0f%% of the wall (load %.1f)"
                          % (side, i + 1, args.files, r["wall"], r["rate"], r["engine_cpu"] * 1000 / args.files,
                             ", ".join("%s %d" % kv for kv in sorted(r["actions"].items())),
                             r["server_cpu"] * 1000 / max(1, r["requests"]), 100 * r["server_cpu"] / r["wall"],
                             os.getloadavg()[0]),
                          flush=True)
            harness.ENGINE = args.engine
    lat = []
    for i in range(args.runs if "latency" in parts else 0):
        lat.append(latency(args.changes, check))
        r = lat[-1]
        print("latency run %d: change -> pull p50 %.0f ms, p99 %.0f ms; change -> disk p50 %.0f ms, p99 %.0f ms"
              % (i + 1, r["pull_p50"] * 1000, r["pull_p99"] * 1000, r["disk_p50"] * 1000, r["disk_p99"] * 1000),
              flush=True)

    print()
    for side, catch in catches.items():
        if not catch:
            continue
        walls = [r["wall"] for r in catch]
        best, spread = best_and_spread(walls)
        cpus = [r["engine_cpu"] * 1000 / args.files for r in catch]
        per_request = [r["server_cpu"] * 1000 / max(1, r["requests"]) for r in catch]
        rs_best = min(w for w, _ in rsync)
        rs_cpu = [c * 1000 / args.files for _, c in rsync]
        print("%s: catch-up of %d server changes from sync id 0%s: best %.2f s of %d (median %.2f s, spread x%.2f), "
              "%.0f changes/s (median %.0f); %.1fx rsync's wall"
              % (side, args.files, " against the compiled server (goal: at least 1,000 changes/s)" if SERVER_PROGRAM
                 else "", best, args.runs, statistics.median(walls), spread, args.files / best,
                 args.files / statistics.median(walls), best / rs_best))
        print("%s: engine CPU per change best %.3f ms (median %.3f ms), rsync's CPU per file %.3f ms (median %.3f ms); "
              "storage server CPU per request best %.3f ms (median %.3f ms), %.1f requests per change"
              % (side, min(cpus), statistics.median(cpus), min(rs_cpu), statistics.median(rs_cpu), min(per_request),
                 statistics.median(per_request), catch[0]["requests"] / args.files))
    if rsync:
        print("rsync -a of the same files from an rsync daemon: best %.2f s of %d (median %.2f s); load at the rounds' "
              "start %s" % (min(w for w, _ in rsync), args.runs, statistics.median(w for w, _ in rsync),
                            ", ".join("%.1f" % x for x in loads)))
    for key, name in (("pull", "change -> pull_event"), ("disk", "change -> local disk")):
        if not lat:
            break
        p50, p50_spread = best_and_spread([r[key + "_p50"] for r in lat])
        p99, p99_spread = best_and_spread([r[key + "_p99"] for r in lat])
        print("%-21s p50 best %.0f ms (spread x%.2f), p99 best %.0f ms (spread x%.2f), over %d changes a run"
              % (name, p50 * 1000, p50_spread, p99 * 1000, p99_spread, args.changes))
    return 0


if __name__ == "__main__":
    sys.exit(main())
