#!/usr/bin/env python3
"""First backup of many small files through the real engine and the test
storage server, against `rsync -a` of the same tree to a local rsync daemon;
and the cost of a control request with few and with many TCP sockets on the
machine.

Two ways the engine meets the files (--modes): "requests", the desktop
application's add_event for each folder and file, one request each, as for
files created while the engine runs; "folder", the session added over a
folder that already holds them, as a user picks a folder to back up, the
engine's own start-up pass finding them.

Both sides start before their clock: the rsync daemon (its own configuration,
a free loopback port) and the engine linked to the storage server. The
engine's clock runs from the first add_event (requests) or from the
session's resume (folder) until the desktop application has been told of
every item (a "recent_file" notice each, or "noop_file" where a newer job
of the path found the file already stored); rsync's clock times one `rsync -a`
into an empty module. Each side runs --runs times; the best run is the
figure, with the median and the spread (worst / best) beside it.
Afterwards every stored copy is compared byte for byte.

Per run it reports the engine's CPU per file (user + system, from /proc) and
how much of the wall time the Python storage server spent on the CPU (its
share of the work: above ~90% the server, not the engine, sets the pace), and
the same of the Python thread that takes the engine's notices (the engine
waits for each notice to be taken, as the desktop application takes it).
rsync's CPU per file (its client and the daemon's processes for the
transfer) is measured the same way in the same run: this machine's speed
moves by up to twice between hours, and the ratio shows what the engine's
own figure means on the day. The sides take turns round by round, rsync
and each mode once a round, the order turning from round to round, so
that every side meets the same hours of the machine.

The control figures are the p50 and p90 of `get_status` round trips on an
idle engine, first as the machine is, then with --sockets more closed
loopback connections lingering in TIME_WAIT (each is a row of the kernel's
socket table for a minute).

The engine runs with the levels a user runs (warnings), except for the
control actions' info lines, which the harness waits on.

--baseline PATH backs up with another build of the engine (the tree before
a change, say) in the same rounds, each mode a side of its own ("baseline
requests", "baseline folder"), the sides' order turning round by round.

Usage: engine_small_files.py --engine PATH [--files N] [--runs R] [--sockets S] [--modes M] [--workers W]
                             [--baseline PATH]
"""

import argparse
import contextlib
import filecmp
import os
import random
import resource
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "engine"))
import harness  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
LEVELS = "client_debug=6\n"


# Sends one add_event per line of its input ("path<TAB>file|dir").
SEND_EVENTS = """
import sys
sys.path.insert(0, sys.argv[1])
import control_client
port, session = int(sys.argv[2]), int(sys.argv[3])
for line in sys.stdin:
    path, kind = line.rstrip("\\n").split("\\t")
    reply = control_client.request(port, {"action": "add_event", "session_id": session, "type": "upload",
                                          "path": path, "file_type": kind})
    if reply != {"ack": "ok"}:
        sys.exit("add_event %s: %r" % (path, reply))
"""


def make_tree(root, count, seed=32, name=lambda i: "d%03d/f%05d.bin" % (i // 100, i)):
    """`count` files of 1-16 KiB, the i-th at `name(i)` (by default in
    folders of 100); their relative paths."""
    rng = random.Random(seed)
    paths = []
    for i in range(count):
        rel = name(i)
        full = os.path.join(root, rel)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(rng.randbytes(rng.randint(1024, 16384)))
        paths.append(rel)
    return paths


def cpu_seconds(pid, reaped=False):
    """User + system CPU of a process (all its threads) so far; with
    `reaped`, that of the children it has waited for instead."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    first = 13 if reaped else 11
    return (int(fields[first]) + int(fields[first + 1])) / TICK


def tcp_sockets():
    """TCP sockets the kernel holds (IPv4 and IPv6, TIME_WAIT included)."""
    total = 0
    for name in ("/proc/net/sockstat", "/proc/net/sockstat6"):
        with open(name) as f:
            for line in f:
                if line.startswith("TCP:") or line.startswith("TCP6:"):
                    words = line.split()
                    numbers = dict(zip(words[1::2], words[2::2]))
                    total += int(numbers.get("inuse", 0)) + int(numbers.get("tw", 0))
    return total


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def best_and_spread(values):
    best = min(values)
    return best, (max(values) / best if best > 0 else float("inf"))


class RsyncDaemon:
    """rsync --daemon on a free loopback port with one writable module."""

    def __init__(self, folder):
        self.dest = os.path.join(folder, "module")
        os.mkdir(self.dest)
        conf = os.path.join(folder, "rsyncd.conf")
        with open(conf, "w") as f:
            f.write("use chroot = no\nuid = %d\ngid = %d\npid file = %s\nlock file = %s\nlog file = %s\n"
                    "[bench]\npath = %s\nread only = no\n" % (
                        os.geteuid(), os.getegid(), os.path.join(folder, "rsyncd.pid"),
                        os.path.join(folder, "rsyncd.lock"), os.path.join(folder, "rsyncd.log"), self.dest))
        self.port = free_port()
        self.proc = subprocess.Popen(["rsync", "--daemon", "--no-detach", "--config=" + conf,
                                      "--address=127.0.0.1", "--port=%d" % self.port])
        deadline = time.monotonic() + 30
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    raise RuntimeError("the rsync daemon did not start")
                time.sleep(0.05)

    def backup(self, source):
        """Seconds of one first backup of `source` into the emptied module,
        and the CPU seconds both rsync sides spent on it."""
        shutil.rmtree(self.dest)
        os.mkdir(self.dest)
        return self._timed(source + "/", "rsync://127.0.0.1:%d/bench/" % self.port)

    def restore(self, target):
        """Seconds of one `rsync -a` of the module into the emptied folder
        `target`, and the CPU seconds both rsync sides spent on it."""
        shutil.rmtree(target, ignore_errors=True)
        os.mkdir(target)
        return self._timed("rsync://127.0.0.1:%d/bench/" % self.port, target + "/")

    def _timed(self, source, target):
        """Wall and CPU seconds (both rsync sides) of `rsync -a source target`."""
        daemon_cpu = cpu_seconds(self.proc.pid, reaped=True)
        client_cpu = resource.getrusage(resource.RUSAGE_CHILDREN)
        started = time.monotonic()
        subprocess.run(["rsync", "-a", source, target], check=True)
        wall = time.monotonic() - started
        # The daemon's side counts once the daemon has waited for the
        # process that served the connection.
        deadline = time.monotonic() + 30
        while self.serving() and time.monotonic() < deadline:
            time.sleep(0.01)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (cpu_seconds(self.proc.pid, reaped=True) - daemon_cpu + after.ru_utime + after.ru_stime
               - client_cpu.ru_utime - client_cpu.ru_stime)
        return wall, cpu

    def serving(self):
        try:
            with open("/proc/%d/task/%d/children" % (self.proc.pid, self.proc.pid)) as f:
                return bool(f.read().split())
        except OSError:
            return False

    def close(self):
        self.proc.terminate()
        self.proc.wait(30)


def control_p50(linked, count=300):
    """p50 and p90 of get_status round trips, in ms."""
    times = []
    for _ in range(count):
        started = time.perf_counter()
        linked.status()
        times.append((time.perf_counter() - started) * 1000)
    times.sort()
    return times[len(times) // 2], times[len(times) * 9 // 10]


def linger_sockets(count):
    """`count` closed loopback connections left in TIME_WAIT (the client
    closes first, so its end lingers)."""
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(64)
        port = listener.getsockname()[1]
        for _ in range(count):
            client = socket.create_connection(("127.0.0.1", port))
            accepted, _ = listener.accept()
            client.close()
            accepted.close()


# The notices that end a path's job. A job superseded by a newer event of
# its path (a folder's rescan may queue a file again while its upload runs)
# is aborted before it tells anything; the newer job finds the file stored
# and says "noop_file".
CLOSING_NOTICES = ("recent_file", "noop_file")


def wait_with_progress(count, target, stall=60):
    """Waits until count() reaches target; False once it has not grown for
    `stall` seconds (a lost notice must not hold the run for half an hour)."""
    last, since = -1, time.monotonic()
    while True:
        now = count()
        if now >= target:
            return True
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since > stall:
            return False
        time.sleep(0.1)


def engine_backup(tree, paths, check, stack, mode, with_control=False, sockets=0, template=None):
    """One first backup of `tree`; its figures (and the control figures).

    mode "requests": the session is added over an empty folder, the tree
    copied in, and the desktop application's add_event sent for every
    folder and file, one request each; the clock runs from the first.
    mode "folder": the session is added over the folder already holding
    the tree, as a user picks a folder to back up; the engine's own start-up
    pass finds every item (no request per item); the clock runs from the
    resume. Either clock stops once every item sent, or every file found,
    has been told."""
    linked = harness.LinkedEngine(check, lambda f, *a: stack.callback(f, *a), levels=LEVELS, template=template)
    if mode == "requests":
        session = linked.add_session(11, "bench", "/")
    else:
        # A first session finds the connection's route, as the requests
        # mode's session does before its clock: the request that finds it
        # fails and waits out the error table's 3 s retry.
        # The server folders exist, as the desktop application makes them
        # before it adds a session there.
        for name in ("first", "bench"):
            reply = linked.model("model_put", view_id=3, path="/" + name, file_type="dir")
            if "error" in reply:
                raise RuntimeError("the server folder /%s was not made: %r" % (name, reply))
        linked.add_session(10, "first", "/first")
        session = linked.add_session(11, "bench", "/bench", resume=False)
    shutil.copytree(tree, session.sync, dirs_exist_ok=True)
    figures = {"queued": 0.0}
    if with_control:
        figures["control"] = [(tcp_sockets(),) + control_p50(linked)]
        linger_sockets(sockets)
        figures["control"].append((tcp_sockets(),) + control_p50(linked))
    folders = sorted({p.split("/")[0] for p in paths})
    wanted = {"/" + p for p in paths}
    if mode == "requests":
        wanted |= {"/" + f for f in folders}
    engine_pid = linked.engine.proc.pid
    server_pid = linked.server.proc.pid
    engine_cpu = cpu_seconds(engine_pid)
    server_cpu = cpu_seconds(server_pid)
    own_cpu = resource.getrusage(resource.RUSAGE_SELF)
    started = time.monotonic()
    if mode == "folder":
        session.resume()
    else:
        # The requests go from a process of their own, as the desktop
        # application's do: in this one they would share the interpreter's
        # lock with the thread taking the engine's notices.
        items = [("/" + f, "dir") for f in folders] + [("/" + p, "file") for p in paths]
        sender = subprocess.Popen([sys.executable, "-B", "-c", SEND_EVENTS, harness.PEERS, str(linked.engine.port),
                                   str(session.id)], stdin=subprocess.PIPE, text=True)
        sender.communicate("".join("%s\t%s\n" % item for item in items))
        if sender.returncode != 0:
            raise RuntimeError("add_event failed")
        figures["queued"] = time.monotonic() - started

    # Read as they come, not all again at each look: the notice taker shares
    # this interpreter, and a pass over tens of thousands of notices would
    # keep it from the engine's next one.
    told_paths, seen = set(), [0]

    def told():
        taken = linked.notices.taken()
        for n in taken[seen[0]:]:
            if isinstance(n, dict) and n.get("notify") in CLOSING_NOTICES and n.get("path") in wanted:
                told_paths.add(n["path"])
        seen[0] = len(taken)
        return len(told_paths)

    done = wait_with_progress(told, len(wanted))
    wall = time.monotonic() - started
    after = resource.getrusage(resource.RUSAGE_SELF)
    figures.update(wall=wall, engine_cpu=cpu_seconds(engine_pid) - engine_cpu,
                   server_cpu=cpu_seconds(server_pid) - server_cpu,
                   taker_cpu=after.ru_utime + after.ru_stime - own_cpu.ru_utime - own_cpu.ru_stime)
    if not done:
        raise RuntimeError("the engine did not finish: %d of %d told\n%s" % (
            told(), len(wanted), linked.diagnostics()[-4000:]))
    differ = [p for p in paths if not filecmp.cmp(session.local("/" + p), session.stored("/" + p), shallow=False)]
    if differ:
        raise RuntimeError("%d stored copies differ, e.g. %s" % (len(differ), differ[:3]))
    rc, output = linked.stop()
    if rc != 0:
        raise RuntimeError("the engine ended with %r: %s" % (rc, output[-2000:]))
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--engine", required=True, type=harness.program_arg)
    parser.add_argument("--files", type=harness.count_arg(1), default=10000)
    parser.add_argument("--runs", type=harness.count_arg(1), default=5)
    parser.add_argument("--sockets", type=harness.count_arg(0), default=5000)
    parser.add_argument("--modes", default="requests,folder", help="requests, folder or both, comma-separated")
    parser.add_argument("--workers", type=harness.count_arg(1),
                        help="the engine's worker_count (file jobs at once, 1-64; default 3)")
    parser.add_argument("--baseline", type=harness.program_arg,
                        help="another engine build (the tree before a change, say) backing up in the same rounds")
    args = parser.parse_args()
    modes = args.modes.split(",")
    if any(m not in ("requests", "folder") for m in modes):
        parser.error("--modes: %r is not requests, folder or both, comma-separated" % args.modes)
    if args.workers is not None and args.workers > 64:
        parser.error("--workers: %d is more than 64" % args.workers)
    harness.ENGINE = args.engine
    check = unittest.TestCase()
    work = tempfile.mkdtemp(prefix="bench-small-files-")
    try:
        tree = os.path.join(work, "tree")
        paths = make_tree(tree, args.files)
        template = None
        if args.workers is not None:
            template = os.path.join(work, "engine.conf")
            with open(template, "w") as f:
                f.write("worker_count=%d\n" % args.workers)
        size = sum(os.path.getsize(os.path.join(tree, p)) for p in paths)
        print("%d files, %.1f MB, in %d folders" % (len(paths), size / 1e6, len({p.split("/")[0] for p in paths})))

        # The sides take turns round by round (the order turning too): this
        # machine's speed moves by up to twice between hours, and a side
        # measured minutes after the other reads another machine.
        rsync = RsyncDaemon(work)
        programs = {mode: (mode, args.engine) for mode in modes}
        if args.baseline:
            programs.update({"baseline " + mode: (mode, args.baseline) for mode in modes})
        rsync_runs, runs, control = [], {side: [] for side in programs}, None
        try:
            for i in range(args.runs):
                sides = ["rsync"] + list(programs)
                for side in sides[i % len(sides):] + sides[:i % len(sides)]:
                    if side == "rsync":
                        rsync_runs.append(rsync.backup(tree))
                        wall, cpu = rsync_runs[-1]
                        print("rsync run %d: %.2f s wall, CPU per file (client and daemon) %.3f ms"
                              % (i + 1, wall, cpu * 1000 / len(paths)), flush=True)
                        continue
                    mode, harness.ENGINE = programs[side]
                    with contextlib.ExitStack() as stack:
                        first = control is None
                        runs[side].append(engine_backup(tree, paths, check, stack, mode, with_control=first,
                                                        sockets=args.sockets, template=template))
                        if first:
                            control = runs[side][-1]["control"]
                    harness.ENGINE = args.engine
                    r = runs[side][-1]
                    print("%s run %d: %.2f s wall (requests queued in %.2f s), engine CPU %.3f ms/file, "
                          "server CPU %.0f%% of the wall, notice taker CPU %.0f%%"
                          % (side, i + 1, r["wall"], r["queued"], r["engine_cpu"] * 1000 / len(paths),
                             100 * r["server_cpu"] / r["wall"], 100 * r["taker_cpu"] / r["wall"]), flush=True)
        finally:
            rsync.close()

        rs_walls = [wall for wall, _ in rsync_runs]
        rs_best, rs_spread = best_and_spread(rs_walls)
        rs_cpus = [cpu * 1000 / len(paths) for _, cpu in rsync_runs]
        rs_cpu_best, rs_cpu_spread = best_and_spread(rs_cpus)
        print("rsync -a to the rsync daemon: best %.2f s of %d (median %.2f s, spread x%.2f); CPU per file (client "
              "and daemon) best %.3f ms (spread x%.2f)" % (rs_best, args.runs, statistics.median(rs_walls),
                                                           rs_spread, rs_cpu_best, rs_cpu_spread))
        for side in programs:
            walls = [r["wall"] for r in runs[side]]
            cpus = [r["engine_cpu"] * 1000 / len(paths) for r in runs[side]]
            shares = [100 * r["server_cpu"] / r["wall"] for r in runs[side]]
            en_best, en_spread = best_and_spread(walls)
            cpu_best, cpu_spread = best_and_spread(cpus)
            print("%s: first backup best %.2f s of %d (median %.2f s, spread x%.2f), %.1fx rsync's (%.1fx by the "
                  "medians); engine CPU per file best %.3f ms (spread x%.2f), median %.3f ms, %.1fx rsync's; "
                  "storage server CPU %.0f%%-%.0f%% of the wall"
                  % (side, en_best, args.runs, statistics.median(walls), en_spread, en_best / rs_best,
                     statistics.median(walls) / statistics.median(rs_walls), cpu_best, cpu_spread,
                     statistics.median(cpus), cpu_best / rs_cpu_best, min(shares), max(shares)), flush=True)
        for sockets, p50, p90 in control or []:
            print("control request (get_status) with %5d TCP sockets on the machine: p50 %.3f ms, p90 %.3f ms"
                  % (sockets, p50, p90))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
