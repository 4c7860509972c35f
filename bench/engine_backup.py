#!/usr/bin/env python3
"""A user's folder backed up by the real loftra-watch and loftra-engine with
the test storage server, against rsync to a local rsync daemon in the same
run:

1. first backup of --files files of 1-16 KiB in nested folders, and of one
   --big-mib file: the session is added on the full folder and its first
   merge uploads it; the clock runs from the session's resume until every
   file is on the server. The big file is also copied in right after the
   session's resume, where the watcher's report and the first merge meet
   its upload: both orders must cost the same, CPU and bytes sent (the
   request bodies the server received, whole or broken off). rsync:
   `rsync -a` into an empty module;
2. an edit of 1 % of the big file (ten scattered regions, overwritten in
   place): the watcher reports it and the engine sends a delta; bytes sent
   (the request bodies the server received) and the engine's CPU, against
   `rsync -a --stats` of the edited file onto the module's old copy (its
   delta transfer; "Total bytes sent"), and the same with
   --checksum-choice=md4 (the hash the engine's protocol prescribes);
3. change latency: a small file written and closed in the folder until the
   server keeps it, --writes times; p50 and p99.

CPU is user + system from /proc: the engine's own, and beside it the
storage server's, per file and as a share of the wall time (above ~90 % the
server, not the engine, sets the pace). rsync's figure is its client, the
sender (the children's rusage of this process). Each figure is the best of
--runs with the median and the spread (worst / best). Every stored copy is
compared byte for byte.

--fast-server PATH runs the engine against the compiled storage server
(tests/peers/fast_storage_server.cpp, built as `fast_storage_server` with
the tests) instead of the Python one: its cost per request is small, so the
wall time shows the engine's own limit (goal for 10^4 small files: at most
3x rsync's wall, at most 0.5 ms of engine CPU a file). It serves no delta,
so the big file's part is left out.

--baseline PATH backs up the small files with another build of the engine
(the tree before a change, say) in the same rounds, as a side of its own;
the sides' order turns round by round.

Usage: engine_backup.py --engine PATH --watch PATH [--files N] [--big-mib M]
                        [--runs R] [--writes W] [--fast-server PATH]
                        [--baseline PATH]
"""

import argparse
import contextlib
import hashlib
import os
import random
import resource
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
import watch_test  # noqa: E402
from engine_small_files import RsyncDaemon, best_and_spread, cpu_seconds, make_tree  # noqa: E402

# The levels a user runs (warnings), with the control actions' info lines
# the harness waits on.
LEVELS = "client_debug=6\n"


def nested_tree(root, count):
    """`count` files of 1-16 KiB, 20 to a folder, folders two deep."""
    return make_tree(root, count, 42, lambda i: "a%02d/b%03d/f%05d.bin" % (i // 2000, (i // 20) % 100, i))


def big_file(path, mib):
    with open(path, "wb") as f:
        for _ in range(mib):
            f.write(os.urandom(1 << 20))


def edit_one_percent(path, seed=7):
    """Overwrites 1 % of the file in place, in ten regions spread over it."""
    size = os.path.getsize(path)
    region = size // 1000
    rng = random.Random(seed)
    with open(path, "r+b") as f:
        for i in range(10):
            f.seek(i * (size // 10) + rng.randrange(size // 10 - region))
            f.write(rng.randbytes(region))


def digest(path):
    h = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 22), b""):
            h.update(block)
    return h.hexdigest()


def recorded(session, path):
    out = harness.sqlite(session.event_db, "SELECT syncID FROM event_table WHERE path = '%s';" % path).split()
    return bool(out) and int(out[0]) > 0


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def rsync(source, dest, *options):
    """Seconds and the sender's CPU of one rsync run; its --stats output."""
    cpu = children_cpu()
    started = time.monotonic()
    done = subprocess.run(["rsync", "-a", "--stats"] + list(options) + [source, dest], check=True,
                          capture_output=True, text=True)
    return time.monotonic() - started, children_cpu() - cpu, done.stdout


def total_bytes_sent(stats):
    for line in stats.splitlines():
        if line.startswith("Total bytes sent:"):
            return int(line.split(":")[1].replace(",", "").split()[0])
    raise RuntimeError("no byte count in rsync's statistics:\n" + stats)


def bytes_sent(linked, since):
    """Bytes of file content the server received after its `since`-th log
    record: the upload bodies, and the bodies the engine broke off."""
    cut = sum(r.get("bytes", 0) for r in linked.server.records()[since:] if r.get("event") == "body_cut")
    return body_bytes(linked, since) + cut


def body_bytes(linked, since):
    """Bytes of file content (whole or delta) in the upload bodies the
    server received after its `since`-th log record."""
    total = 0
    for r in linked.server.records()[since:]:
        if r.get("event") != "request" or r.get("action") not in ("upload", "resume_upload"):
            continue
        for body in r["request"].get("@bodies", [r["request"]]):
            data = (body.get("file") or {}).get("data") if isinstance(body, dict) else None
            if isinstance(data, dict):
                total += sum(v.get("length", 0) for v in data.values() if isinstance(v, dict))
    return total


class Backup:
    """A watcher, the storage server and an engine with one session on a
    folder holding `tree` (copied in before the session starts)."""

    # The compiled server's program when the benchmark runs against it.
    server_program = None

    def __init__(self, stack, tree):
        check = unittest.TestCase()
        stack.callback(check.doCleanups)
        self.daemon = watch_test.Daemon(check)
        self.linked = harness.LinkedEngine(check, lambda f, *a: stack.callback(f, *a), {"changes": "journal"},
                                           levels=LEVELS, watcher_socket=self.daemon.socket,
                                           server_program=Backup.server_program)
        self.session = self.linked.add_session(11, "bench", "/", resume=False)
        shutil.copytree(tree, self.session.sync, dirs_exist_ok=True, copy_function=os.link)
        self.engine_pid = self.linked.engine.proc.pid
        self.server_pid = self.linked.server.proc.pid

    def cpu(self):
        return cpu_seconds(self.engine_pid), cpu_seconds(self.server_pid)

    def first_backup(self, paths, copy_in=None, settle=False):
        """Wall, engine CPU and server CPU of the merge's upload of `paths`.
        `copy_in` runs right after the session's resume; with `settle` the
        clock runs on until each path is recorded and no file event is left
        (a duplicate event of a path is then counted too)."""
        engine, server = self.cpu()
        started = time.monotonic()
        self.session.resume()
        if copy_in:
            copy_in()
        stored = self.session.stored
        left = list(paths)
        deadline = started + 3600
        while left and time.monotonic() < deadline:
            left = [p for p in left if not os.path.isfile(stored(p)) or
                    os.path.getsize(stored(p)) != os.path.getsize(self.session.local(p))]
            if left:
                time.sleep(0.05)
        if settle and not left and not self.linked.wait_until(
                lambda: all(recorded(self.session, "/" + p) for p in paths) and self.session.unfinished() == 0,
                deadline - time.monotonic()):
            raise RuntimeError("the upload was never recorded")
        wall = time.monotonic() - started
        engine2, server2 = self.cpu()
        if left:
            raise RuntimeError("%d files never reached the server" % len(left))
        return wall, engine2 - engine, server2 - server

    def check_stored(self, paths):
        differ = [p for p in paths if digest(self.session.local(p)) != digest(self.session.stored(p))]
        if differ:
            raise RuntimeError("%d stored copies differ, e.g. %s" % (len(differ), differ[:3]))

    def stop(self):
        rc, output = self.linked.stop()
        if rc != 0:
            raise RuntimeError("the engine ended with %r: %s" % (rc, output[-2000:]))


def small_files(work, args, runs):
    tree = os.path.join(work, "small")
    paths = nested_tree(tree, args.files)
    size = sum(os.path.getsize(os.path.join(tree, p)) for p in paths)
    print("%d files, %.1f MB, in %d folders" % (len(paths), size / 1e6,
                                               len({os.path.dirname(p) for p in paths})), flush=True)
    # The sides take turns round by round (the order turning), so that all
    # meet the same load of a shared machine.
    programs = {"engine": args.engine}
    if args.baseline:
        programs["baseline"] = args.baseline
    sides = ["rsync"] + list(programs)
    daemon = RsyncDaemon(tempfile.mkdtemp(dir=work))
    try:
        for i in range(runs):
            load = os.getloadavg()[0]
            for side in sides[i % len(sides):] + sides[:i % len(sides)]:
                if side == "rsync":
                    shutil.rmtree(daemon.dest)
                    os.mkdir(daemon.dest)
                    wall, cpu, _ = rsync(tree + "/", "rsync://127.0.0.1:%d/bench/" % daemon.port)
                    server = None
                else:
                    harness.ENGINE = programs[side]
                    with contextlib.ExitStack() as stack:
                        b = Backup(stack, tree)
                        wall, cpu, server = b.first_backup(paths)
                        b.check_stored(paths)
                        b.stop()
                    harness.ENGINE = args.engine
                print("%s run %d: %.2f s wall, CPU %.3f ms a file (load %.1f)" % (
                    side, i + 1, wall, cpu * 1000 / len(paths), load), flush=True)
                yield side, wall, cpu, server
    finally:
        daemon.close()
    shutil.rmtree(tree)


def report(title, rows, unit_count, unit):
    """Best, median and spread of each side's wall and CPU per unit, the
    server's CPU beside the engine's, and each side's best and median wall
    against rsync's; the engine's bytes sent where its rows carry them."""
    print(title)
    rsync_walls = [r[1] for r in rows if r[0] == "rsync"]
    for side in dict.fromkeys(r[0] for r in rows):
        mine = [r for r in rows if r[0] == side]
        walls = [r[1] for r in mine]
        wall, wall_spread = best_and_spread(walls)
        cpus = [r[2] / unit_count for r in mine]
        cpu, cpu_spread = best_and_spread(cpus)
        line = "  %-7s wall best %7.2f s of %d (median %.2f s, spread x%.2f), CPU %s best %.3f ms " \
               "(median %.3f ms, spread x%.2f)" % (side, wall, len(mine), statistics.median(walls), wall_spread,
                                                   unit, cpu * 1000, statistics.median(cpus) * 1000, cpu_spread)
        if side != "rsync" and rsync_walls:
            line += ", %.2fx rsync's wall (median %.2fx)" % (wall / min(rsync_walls),
                                                             statistics.median(walls) / statistics.median(rsync_walls))
        if side != "rsync":
            shares = [100 * r[3] / r[1] for r in mine]
            server = [r[3] / unit_count * 1000 for r in mine]
            line += ", server CPU %s %.3f-%.3f ms, %.0f-%.0f%% of the wall" % (unit, min(server), max(server),
                                                                              min(shares), max(shares))
        if len(mine[0]) > 4:
            line += ", bytes sent %d-%d" % (min(r[4] for r in mine), max(r[4] for r in mine))
        print(line, flush=True)


def big(work, args, runs):
    """First backup, then a 1 % edit, of one big file; the figures of each."""
    tree = os.path.join(work, "big")
    os.mkdir(tree)
    path = os.path.join(tree, "disk.img")
    big_file(path, args.big_mib)
    empty = os.path.join(work, "big-empty")
    os.mkdir(empty)
    first, edits = [], []
    daemon = RsyncDaemon(tempfile.mkdtemp(dir=work))
    url = "rsync://127.0.0.1:%d/bench/" % daemon.port
    try:
        for _ in range(runs):
            original = os.path.join(work, "original.img")
            shutil.copyfile(path, original)
            shutil.rmtree(daemon.dest)
            os.mkdir(daemon.dest)
            wall, cpu, _ = rsync(original, url + "disk.img")
            first.append(("rsync", wall, cpu, None))
            edited = os.path.join(work, "edited.img")
            shutil.copyfile(original, edited)
            edit_one_percent(edited)
            # After the edit, which sets the time: a copy and an edit within
            # one second would pass rsync's size-and-time check unsent.
            os.utime(edited, (time.time() + 10, time.time() + 10))
            wall, cpu, stats = rsync(edited, url + "disk.img")
            edits.append(("rsync", wall, cpu, total_bytes_sent(stats)))
            # Like with like: the engine's protocol hashes whole files and
            # blocks with MD4, where rsync by default picks xxh128.
            rsync(original, url + "disk.img")
            wall, cpu, stats = rsync(edited, url + "disk.img", "--checksum-choice=md4")
            edits.append(("rsync md4", wall, cpu, total_bytes_sent(stats)))
            os.remove(edited)
            os.remove(original)
    finally:
        daemon.close()
    for _ in range(runs):
        with contextlib.ExitStack() as stack:
            b = Backup(stack, empty)
            local = b.session.local("/disk.img")
            since = len(b.linked.server.records())
            wall, cpu, server = b.first_backup(["disk.img"], lambda: shutil.copyfile(path, local), settle=True)
            b.check_stored(["disk.img"])
            first.append(("engine, copied in at the start", wall, cpu, server, bytes_sent(b.linked, since)))
            b.stop()
        with contextlib.ExitStack() as stack:
            b = Backup(stack, tree)
            # The folder's copy is a hard link; the edit goes to a copy of
            # its own so the next run starts from the original again.
            local = b.session.local("/disk.img")
            os.remove(local)
            shutil.copyfile(path, local)
            since = len(b.linked.server.records())
            wall, cpu, server = b.first_backup(["disk.img"], settle=True)
            b.check_stored(["disk.img"])
            first.append(("engine, copied in before", wall, cpu, server, bytes_sent(b.linked, since)))
            # The edit goes as a delta against the signature of the
            # recorded version.
            if not b.linked.wait_until(lambda: recorded(b.session, "/disk.img"), 600):
                raise RuntimeError("the first version was never recorded")
            stored = b.session.stored("/disk.img")
            inode = os.stat(stored).st_ino
            since = len(b.linked.server.records())
            engine, server = b.cpu()
            started = time.monotonic()
            edit_one_percent(local)
            if not b.linked.wait_until(lambda: os.stat(stored).st_ino != inode, 600):
                raise RuntimeError("the edit never reached the server")
            wall = time.monotonic() - started
            engine2, server2 = b.cpu()
            b.check_stored(["disk.img"])
            edits.append(("engine", wall, engine2 - engine, body_bytes(b.linked, since), server2 - server))
            b.stop()
    return first, edits


def latency(work, args):
    with contextlib.ExitStack() as stack:
        tree = os.path.join(work, "empty")
        os.mkdir(tree)
        b = Backup(stack, tree)
        b.session.resume()
        # The watcher reports the folder once the engine registered it.
        for attempt in range(100):
            probe = b.session.local("/probe-%d.txt" % attempt)
            with open(probe, "w") as f:
                f.write("probe")
            if b.linked.wait_until(lambda: os.path.isfile(b.session.stored("/probe-%d.txt" % attempt)), 2):
                break
        times = []
        for i in range(args.writes):
            data = os.urandom(2000)
            name = "/w%03d.bin" % i
            stored = b.session.stored(name)
            started = time.monotonic()
            with open(b.session.local(name), "wb") as f:
                f.write(data)
            while not (os.path.isfile(stored) and os.path.getsize(stored) == len(data)):
                if time.monotonic() - started > 60:
                    raise RuntimeError("%s never reached the server" % name)
                time.sleep(0.002)
            times.append(time.monotonic() - started)
        b.stop()
    times.sort()
    return statistics.median(times), times[min(len(times) - 1, int(len(times) * 0.99))]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--engine", required=True, type=harness.program_arg)
    parser.add_argument("--watch", required=True, type=harness.program_arg)
    parser.add_argument("--files", type=harness.count_arg(1), default=10000)
    parser.add_argument("--big-mib", type=harness.count_arg(1), default=1024)
    parser.add_argument("--runs", type=harness.count_arg(1), default=5)
    parser.add_argument("--big-runs", type=harness.count_arg(1), help="runs of the big file (default --runs)")
    parser.add_argument("--writes", type=harness.count_arg(1), default=200)
    parser.add_argument("--only", choices=("small", "big", "latency"), action="append")
    parser.add_argument("--fast-server", type=harness.program_arg,
                        help="the compiled fast_storage_server instead of the Python test server")
    parser.add_argument("--baseline", type=harness.program_arg,
                        help="another engine build (the tree before a change, say) backing up the small files "
                        "in the same rounds")
    args = parser.parse_args()
    harness.ENGINE = args.engine
    watch_test.WATCH = args.watch
    Backup.server_program = args.fast_server
    only = set(args.only or (("small", "latency") if args.fast_server else ("small", "big", "latency")))
    if args.fast_server and "big" in only:
        parser.error("--fast-server serves no delta upload: the big file's part needs the Python server")
    work = tempfile.mkdtemp(prefix="bench-backup-")
    try:
        if "small" in only:
            rows = list(small_files(work, args, args.runs))
            report("first backup of %d small files%s:" % (args.files, " against the compiled server (goal: at most "
                   "3x rsync's wall, 0.5 ms of engine CPU a file)" if args.fast_server else ""),
                   rows, args.files, "per file")
        if "big" in only:
            first, edits = big(work, args, args.big_runs or args.runs)
            gib = args.big_mib / 1024
            report("first backup of one %d MiB file:" % args.big_mib, first, gib, "per GiB")
            print("1 %% edit of the %d MiB file:" % args.big_mib)
            for side in ("rsync", "rsync md4", "engine"):
                mine = [r for r in edits if r[0] == side]
                wall, wall_spread = best_and_spread([r[1] for r in mine])
                cpu, cpu_spread = best_and_spread([r[2] for r in mine])
                sent = min(r[3] for r in mine)
                print("  %-9s bytes sent %d (%s), wall best %.2f s (spread x%.2f), CPU best %.3f s (spread x%.2f)" % (
                    side, sent, "rsync's total bytes sent" if side.startswith("rsync") else "delta bodies received",
                    wall, wall_spread, cpu, cpu_spread), flush=True)
        if "latency" in only:
            p50, p99 = latency(work, args)
            print("change latency over %d writes: p50 %.0f ms, p99 %.0f ms (goal: p50 <= 1000 ms)"
                  % (args.writes, p50 * 1000, p99 * 1000))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
