#!/usr/bin/env python3
"""The idle engine: how often it wakes and how much CPU it spends with
nothing to do, beside loftra-watch's own idle figure in the same window.

The real loftra-watch, the test storage server and loftra-engine linked to
it with one session on a small folder: the session is added, its start-up
passes end and every file is on the server; from then on the long poll
stays open (the server holds it, as a real server holds it while nothing
changes) and nothing happens. Over --seconds (60) the script reads, for
every thread of each process, from /proc:

- wake-ups: voluntary + involuntary context switches (task/*/status); a
  thread blocked on an event it never gets makes none;
- CPU: the time on the CPU (task/*/schedstat, in nanoseconds: the clock
  ticks of /proc/PID/stat are too coarse for a tenth of a millisecond a
  second).

It prints both per second for the engine and for loftra-watch, and how
many of each one's threads woke at all. Each figure is the best of --runs,
with the worst beside it. The window fails if the engine sent the server
anything during it: it was not idle.

The engine runs with the levels a user runs (warnings), except for the
control actions' info lines, which the harness waits on, and the event
pools' debug lines, which tell when the start-up passes are over. A window
during which the machine's mount table changed, even for a moment, is
measured again (the engine's volume detector rightly wakes then).

With --server-down the server is stopped once the session settled and a
file is written that waits for it; once the pause between the engine's
rounds of tries has grown to its longest (30 s; the back-off's info lines
tell), the window measures the engine between its rounds, the requests
check left out.

Usage: engine_idle.py --engine PATH --watch PATH [--seconds S] [--runs R] [--files N] [--server-down]
"""

import argparse
import contextlib
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "engine"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
import watch_test  # noqa: E402

# The pools' debug lines too, which tell when the start-up passes are over;
# they are written only when an event moves. With the server down, the
# back-off's info lines, one a round of tries.
LEVELS = "client_debug=6\nevent_mgr_debug=7\nproto_client_debug=6\n"
# The server holds an idle long poll longer than the window: the engine's
# poll stays open through it.
SCENARIO = {"changes": "journal", "idle_hold": 400}
# The back-off's line when the pause between rounds of tries of a server
# that is down reaches its longest.
LONGEST_PAUSE = "still cannot be reached: next try in 30 s."


def idle_window(pids, seconds):
    """Per process of `pids`: wake-ups a second, CPU ms a second, and how
    many of its threads woke; None when the mount table changed meanwhile."""
    before = {pid: harness.threads(pid) for pid in pids}
    started = time.monotonic()
    if not harness.quiet_mounts(seconds):
        return None
    after = {pid: harness.threads(pid) for pid in pids}
    elapsed = time.monotonic() - started
    result = {}
    for pid in pids:
        woke = wakeups = cpu = 0
        for tid, (name, voluntary, involuntary, on_cpu) in after[pid].items():
            _, voluntary0, involuntary0, on_cpu0 = before[pid].get(tid, (name, 0, 0, 0))
            switches = voluntary + involuntary
            switches0 = voluntary0 + involuntary0
            wakeups += switches - switches0
            cpu += on_cpu - on_cpu0
            woke += switches > switches0
        result[pid] = (wakeups / elapsed, cpu / 1e6 / elapsed, woke)
    return result


def one_run(files, seconds, server_down):
    check = unittest.TestCase()
    with contextlib.ExitStack() as stack:
        stack.callback(check.doCleanups)
        daemon = watch_test.Daemon(check)
        linked = harness.LinkedEngine(check, lambda f, *a: stack.callback(f, *a), SCENARIO, levels=LEVELS,
                                      watcher_socket=daemon.socket)
        session = linked.add_session(11, "idle", "/", resume=False)
        for i in range(files):
            harness.write_file(session.local("/f%03d.txt" % i), "file %d\n" % i)
        session.resume()
        paths = ["/f%03d.txt" % i for i in range(files)]
        if not session.wait_until(lambda: session.idle(paths) and session.start_up_over(), 300):
            sys.exit("the session did not settle:\n" + linked.diagnostics())
        if server_down:
            seen = len(linked.engine.log())
            linked.server.close()
            harness.write_file(session.local("/waits.txt"), "waits for the server\n")
            # Put back after a failed try (the event pools' lines).
            # The file's event is an addition or a change, by how the
            # watcher's events of the write met in the pool.
            if not session.wait_until(lambda: "RedoEvent: Event<File" in linked.engine.log()[seen:], 300):
                sys.exit("the engine never tried the server that is down:\n" + linked.diagnostics())
            if not session.wait_until(lambda: LONGEST_PAUSE in linked.engine.log()[seen:], 300):
                sys.exit("the pause between tries never grew to its longest:\n" + linked.diagnostics())
        taken = len(linked.server_requests())
        engine = linked.engine.proc.pid
        # The volume detector wakes, as it should, when the machine's mount
        # table changes (other programs' namespaces): such a window is
        # measured again.
        figures = None
        for _ in range(20):
            figures = idle_window([engine, daemon.pid], seconds)
            if figures is not None:
                break
        if figures is None:
            sys.exit("the mount table changed in every window")
        if len(linked.server_requests()) != taken:
            sys.exit("the engine sent requests during the window: %r"
                     % [r.get("action") for r in linked.server_requests()[taken:]])
        rc, output = linked.stop()
        if rc != 0:
            sys.exit("the engine ended with %r:\n%s" % (rc, output))
        return figures[engine], figures[daemon.pid]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--engine", type=harness.program_arg, required=True)
    parser.add_argument("--watch", type=harness.program_arg, required=True)
    parser.add_argument("--seconds", type=harness.count_arg(1), default=60)
    parser.add_argument("--runs", type=harness.count_arg(1), default=1)
    parser.add_argument("--files", type=harness.count_arg(1), default=5)
    parser.add_argument("--server-down", action="store_true")
    args = parser.parse_args()
    harness.ENGINE = args.engine
    watch_test.WATCH = args.watch

    runs = [one_run(args.files, args.seconds, args.server_down) for _ in range(args.runs)]
    print("idle window: %d s, one linked session (%d files), %s; best of %d run(s) (worst)"
          % (args.seconds, args.files, "the server down, a file waiting for it" if args.server_down
             else "the long poll open", args.runs))
    for index, name in ((0, "loftra-engine"), (1, "loftra-watch")):
        wakeups = sorted(r[index][0] for r in runs)
        cpu = sorted(r[index][1] for r in runs)
        woke = sorted(r[index][2] for r in runs)
        print("%-14s wake-ups/s: %7.3f (%.3f)   CPU ms/s: %7.4f (%.4f)   threads that woke: %d (%d)"
              % (name, wakeups[0], wakeups[-1], cpu[0], cpu[-1], woke[0], woke[-1]))


if __name__ == "__main__":
    main()
