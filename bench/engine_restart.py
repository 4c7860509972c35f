#!/usr/bin/env python3
"""The engine's restart over a backed-up session: the real loftra-engine
(with loftra-watch and the test storage server) stopped and started again
over a session of --files small files, ten a folder, that it backed up
before; against `find DIR -printf '%P %s %T@\\n' | LC_ALL=C sort` and
`rsync -a -n` of the same folder onto an up-to-date copy, in the same round.

Set-up (not timed): the session is started over an empty folder, then the
files are written into it --batch at a time with times a day old (as a
user's files are: the engine then records each upload with the file's exact
nanosecond stamp and inode), each batch backed up (loftra-watch reports it)
before the next is written. The records holding an exact stamp are counted
and printed: the restart's rescan compares with them.

Each round: the engine is stopped by its control action and started again
on the same folders, the session added and resumed, as the desktop
application does at its start. The figure is the rescan phase, read from
the engine's log as it grows (the event pools' lines): from the rescan of
the session's root starting until it and every folder rescan it queued are
done, with the engine's CPU over it. Then find | sort, then rsync -a -n; the
order of the three sides turns round by round, so none of them always runs
on a cache the other left. Every side reads a warm cache: the files were
read by the round before.

--baseline PATH restarts another build of the engine (the tree before a
change, say) in the same rounds, as a side of its own over the same
session. --perf PATH records one more restart of --engine after the rounds
with `perf record --call-graph dwarf` (from the engine's start to the
phase's end).

After the rounds, the uploads the server took during them are counted: a
restart over an unchanged folder sends nothing.

Usage: engine_restart.py --engine PATH --watch PATH [--files N] [--runs R] [--batch B] [--baseline PATH]
                         [--perf PATH]
"""

import argparse
import contextlib
import json
import os
import random
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "engine"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
import watch_test  # noqa: E402
from engine_small_files import best_and_spread, cpu_seconds  # noqa: E402

# The levels a user runs (warnings), the control actions' info lines the
# harness waits on, and the event pools' lines the phase is read from.
LEVELS = "client_debug=6\nworker_debug=6\nevent_mgr_debug=7\n"
SESSION = 11
DAY = 86400


def make_files(root, first, count, rng):
    """Files `first` to `first + count - 1` of the tree: 1-64 bytes, ten a
    folder, with times a day old (nanoseconds included); their relative
    paths."""
    old = time.time_ns() - DAY * 10**9
    paths = []
    for i in range(first, first + count):
        rel = "d%05d/f%d.txt" % (i // 10, i % 10)
        full = os.path.join(root, rel)
        if i % 10 == 0:
            os.makedirs(os.path.dirname(full))
        with open(full, "wb") as f:
            f.write(rng.randbytes(rng.randint(1, 64)))
        stamp = old + rng.randrange(10**9)
        os.utime(full, ns=(stamp, stamp))
        paths.append(rel)
    return paths


class LogTail(threading.Thread):
    """Reads the engine's log as it grows, across its rotations, and notes
    when the session's rescan phase starts and ends (monotonic seconds) and
    the engine's CPU at both."""

    PUSH = re.compile(r"PushEvent: Event<RescanEvent>\[%d\]\{content: (\{[^{}]*\})\}" % SESSION)
    DONE = re.compile(r"DoneEvent: Event<RescanEvent>\[%d\]\{content: (\{[^{}]*\})\}" % SESSION)
    START = "Rescan directory '/'"
    FOLDER = re.compile(r"Rescan directory '")

    def __init__(self, path, pid):
        super().__init__(daemon=True)
        self.path, self.pid = path, pid
        self.started = self.ended = None
        self.cpu_started = self.cpu_ended = None
        self.queued, self.done, self.root_done = set(), set(), False
        self.folders = self.jobs = 0
        self.stopping = False
        self.start()

    def run(self):
        f, carry = None, b""
        while not self.stopping and self.ended is None:
            if f is None:
                try:
                    f = open(self.path, "rb")
                except FileNotFoundError:
                    time.sleep(0.001)
                    continue
            chunk = f.read()
            try:
                rotated = os.stat(self.path).st_ino != os.fstat(f.fileno()).st_ino
            except FileNotFoundError:
                rotated = True
            if rotated:
                # The rest of the old file first; later lines go to the new one.
                chunk += f.read()
                f.close()
                f = None
            if not chunk:
                time.sleep(0.001)
                continue
            now = time.monotonic()
            text = carry + chunk
            cut = text.rfind(b"\n") + 1
            text, carry = text[:cut].decode(errors="replace"), text[cut:]
            self.take(text, now)
        if f is not None:
            f.close()

    def take(self, text, now):
        if self.started is None and self.START in text:
            self.started = now
            self.cpu_started = cpu_seconds(self.pid)
            text = text[text.index(self.START):]
        if self.started is not None:
            self.folders += len(self.FOLDER.findall(text))
        for content in self.PUSH.findall(text):
            self.queued.add(content)
        for content in self.DONE.findall(text):
            self.done.add(content)
            self.root_done = self.root_done or json.loads(content).get("path") == "/"
        if self.started is not None and self.root_done and self.queued <= self.done:
            self.ended = now
            self.cpu_ended = cpu_seconds(self.pid)
            self.jobs = len(self.done)

    def wait(self, timeout):
        self.join(timeout)
        self.stopping = True
        return self.ended is not None


def timed(command):
    started = time.monotonic()
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - started


def restart(linked, session, program, timeout, perf=None):
    """One stop of the engine and a start of `program`; the phase's
    seconds, the engine's CPU seconds over it, the folders it rescanned and
    the rescan events (jobs) that walked them. With `perf`, the engine is
    recorded (`perf record --call-graph dwarf`) into that file from its
    start to the phase's end."""
    rc, output = linked.stop()
    if rc != 0:
        raise RuntimeError("the engine ended with %r: %s" % (rc, output[-2000:]))
    harness.ENGINE = program
    linked.start_engine()
    tail = LogTail(linked.engine.log_file, linked.engine.proc.pid)
    recorder = None
    if perf:
        recorder = subprocess.Popen(["perf", "record", "-q", "-F", "997", "--call-graph", "dwarf", "-o", perf,
                                     "-p", str(linked.engine.proc.pid)], stdout=subprocess.DEVNULL)
    try:
        session.add_again()
        if not tail.wait(timeout):
            raise RuntimeError("the rescan phase did not end (%d of %d folder rescans done)\n%s" % (
                len(tail.done), len(tail.queued), linked.diagnostics()[-4000:]))
    finally:
        tail.stopping = True
        if recorder:
            recorder.send_signal(signal.SIGINT)
            recorder.wait(120)
    return tail.ended - tail.started, tail.cpu_ended - tail.cpu_started, tail.folders, tail.jobs


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--engine", required=True, type=harness.program_arg)
    parser.add_argument("--watch", required=True, type=harness.program_arg)
    parser.add_argument("--files", type=harness.count_arg(10), default=100000)
    parser.add_argument("--runs", type=harness.count_arg(1), default=5)
    parser.add_argument("--batch", type=harness.count_arg(10), default=2000)
    parser.add_argument("--baseline", type=harness.program_arg, help="another engine build restarted beside")
    parser.add_argument("--perf", help="after the rounds, one more restart of --engine recorded by perf into PATH")
    args = parser.parse_args()
    harness.ENGINE = args.engine
    watch_test.WATCH = args.watch
    work = tempfile.mkdtemp(prefix="bench-restart-")
    try:
        with contextlib.ExitStack() as stack:
            check = unittest.TestCase()
            stack.callback(check.doCleanups)
            daemon = watch_test.Daemon(check)
            linked = harness.LinkedEngine(check, lambda f, *a: stack.callback(f, *a), {"changes": "journal"},
                                          levels=LEVELS, watcher_socket=daemon.socket)
            session = linked.add_session(SESSION, "bench", "/")
            started = time.monotonic()
            rng, paths = random.Random(123), []
            if not linked.wait_until(session.settled, 600):
                raise RuntimeError("the session did not start\n%s" % linked.diagnostics()[-4000:])
            while len(paths) < args.files:
                batch = make_files(session.sync, len(paths), min(args.batch, args.files - len(paths)), rng)
                paths += batch
                if not linked.wait_until(lambda: all(os.path.isfile(session.stored("/" + p)) for p in batch)
                                         and session.unfinished() == 0, 900):
                    raise RuntimeError("a batch was never backed up\n%s" % linked.diagnostics()[-4000:])
            print("%d files in %d folders" % (len(paths), len(paths) // 10), flush=True)
            stamped = int(harness.sqlite(session.event_db, "SELECT count(*) FROM event_table WHERE fileType = 0 "
                                                           "AND localMtimeNs != 0 AND inode != 0;"))
            print("first backup: %.0f s; %d of %d records hold the exact stamp and inode" % (
                time.monotonic() - started, stamped, len(paths)), flush=True)

            copy = os.path.join(work, "copy")
            subprocess.run(["cp", "-a", session.sync, copy], check=True)
            find = "find '%s' -printf '%%P %%s %%T@\\n' | LC_ALL=C sort" % session.sync
            rsync = "rsync -a -n '%s/' '%s/'" % (session.sync, copy)
            uploads = len(linked.requests("upload"))
            programs = {"engine": args.engine}
            if args.baseline:
                programs["baseline"] = args.baseline
            rows = {side: [] for side in list(programs) + ["find", "rsync"]}
            cpus = {side: [] for side in programs}
            for i in range(args.runs):
                sides = list(rows)
                sides = sides[i % len(sides):] + sides[:i % len(sides)]
                line = []
                for side in sides:
                    if side in programs:
                        phase, cpu, folders, jobs = restart(linked, session, programs[side], 600)
                        rows[side].append(phase)
                        cpus[side].append(cpu)
                        line.append("%s %.3f s (CPU %.3f s, %d folders in %d rescan jobs)" % (
                            side, phase, cpu, folders, jobs))
                    else:
                        rows[side].append(timed(find if side == "find" else rsync))
                        line.append("%s %.3f s" % (side, rows[side][-1]))
                print("round %d: %s" % (i + 1, ", ".join(line)), flush=True)
            if args.perf:
                phase, cpu, _, _ = restart(linked, session, args.engine, 600, perf=args.perf)
                print("recorded restart (perf into %s): %.3f s, CPU %.3f s" % (args.perf, phase, cpu), flush=True)
            sent = len(linked.requests("upload")) - uploads

            find_best, find_median = min(rows["find"]), statistics.median(rows["find"])
            for side in [s for s in rows if s != "find"]:
                best, spread = best_and_spread(rows[side])
                median = statistics.median(rows[side])
                print("%-8s best %.3f s of %d (median %.3f s, spread x%.2f): %.2fx find|sort's best, %.2fx by the "
                      "medians" % (side, best, args.runs, median, spread, best / find_best, median / find_median))
            print("find     best %.3f s (median %.3f s)" % (find_best, find_median))
            for side in programs:
                print("%s CPU over the phase: best %.3f s, median %.3f s" % (side, min(cpus[side]),
                                                                             statistics.median(cpus[side])))
            print("uploads during the restarts: %d (goal: the engine's phase <= 1.5x find|sort)" % sent)
            rc, output = linked.stop()
            if rc != 0:
                raise RuntimeError("the engine ended with %r: %s" % (rc, output[-2000:]))
            return 0 if sent == 0 else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
