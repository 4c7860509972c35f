#!/usr/bin/env python3
"""The idle engine waits on events only: with one linked session backed up,
the watcher linked and the long poll open, nothing wakes its threads, and
what ends a wait (a change, a stop) still ends it at once.

Labelled apart from the ThreadSanitizer pass: that runtime's own thread
wakes the process on its own.

Usage: idle_test.py --engine PATH --watch PATH [unittest arguments]
"""

import json
import os
import sys
import time
import unittest

import harness
import watch_test

# The server holds an idle long poll for longer than the test.
SCENARIO = {"changes": "journal", "idle_hold": 400}
WINDOW = 5  # seconds


class IdleTest(unittest.TestCase):
    def test_an_idle_engine_sleeps_until_something_happens(self):
        daemon = watch_test.Daemon(self)
        linked = harness.LinkedEngine(self, self.addCleanup, SCENARIO, watcher_socket=daemon.socket)
        session = linked.add_session(11, "idle", "/", resume=False)
        paths = ["/a.txt", "/b.txt"]
        for p in paths:
            harness.write_file(session.local(p), p)
        session.resume()
        # Its start-up passes over too (the pools' debug lines tell).
        self.assertTrue(session.wait_until(lambda: session.idle(paths) and session.start_up_over()),
                        linked.diagnostics())

        pid = linked.engine.proc.pid
        taken = len(linked.server_requests())
        # The volume detector wakes, as it should, when the machine's mount
        # table changes (other tests' namespaces), even for a moment: such a
        # window is measured again.
        for _ in range(20):
            before = harness.threads(pid)
            quiet = harness.quiet_mounts(WINDOW)  # the window measured
            after = harness.threads(pid)
            if quiet:
                break
        self.assertTrue(quiet, "the machine's mount table changed in every window")
        self.assertEqual(len(linked.server_requests()), taken, "not idle: the engine sent requests")
        woke = {tid: after[tid][1] - before.get(tid, after[tid])[1] for tid in after}
        # A sleep in steps wakes a thread ten times a second (50 times in
        # the window); a wait on an event not at all. One switch of one
        # thread came in a CI run on a loaded machine: one or two are no
        # loop. The benchmark gives the rate over a minute.
        self.assertLessEqual(sum(woke.values()), 2, {t: n for t, n in woke.items() if n})

        # A change still reaches the server: the watcher wakes the engine,
        # whose upload ends the held poll.
        harness.write_file(session.local("/c.txt"), "c")
        self.assertTrue(session.wait_until(lambda: os.path.exists(session.stored("/c.txt"))), linked.diagnostics())
        self.assertTrue(session.wait_until(lambda: session.idle(paths + ["/c.txt"])), linked.diagnostics())

        # A stop ends every wait at once, the held poll's included.
        started = time.monotonic()
        rc, output = linked.stop()
        self.assertEqual(rc, 0, output)
        self.assertLess(time.monotonic() - started, 10)

    def test_with_the_server_down_the_engine_waits_out_its_pauses(self):
        """Its server gone, with a change waiting for it: the pauses between
        tries grow, so that the engine wakes under once a second (with a
        fixed 3 s pause it woke about 3 times a second for as long as the
        server was down; slept in steps, about 86 times); the server back,
        the change reaches it; a stop still ends every pause at once."""
        daemon = watch_test.Daemon(self)
        linked = harness.LinkedEngine(self, self.addCleanup,
                                      lambda folder: dict(SCENARIO, state_file=os.path.join(folder, "model.json")),
                                      watcher_socket=daemon.socket)
        session = linked.add_session(11, "down", "/", resume=False)
        harness.write_file(session.local("/a.txt"), "a")
        session.resume()
        self.assertTrue(session.wait_until(lambda: session.idle(["/a.txt"]) and session.start_up_over()),
                        linked.diagnostics())
        log = len(linked.engine.log())
        linked.server.close()
        harness.write_file(session.local("/b.txt"), "b")
        # Tried and failed: the engine is in its pauses between tries.
        self.assertTrue(session.wait_until(lambda: DOWN in linked.engine.log()[log:]), linked.diagnostics())
        # The pause grows to its longest within a minute; measured from
        # then on (not asserted here, so that an engine without a back-off
        # fails on what it does, its wake-ups).
        session.wait_until(lambda: LONGEST_PAUSE in linked.engine.log()[log:], 150)
        pid = linked.engine.proc.pid
        for _ in range(20):
            before = harness.threads(pid)
            quiet = harness.quiet_mounts(DOWN_WINDOW)
            after = harness.threads(pid)
            if quiet:
                break
        self.assertTrue(quiet, "the machine's mount table changed in every window")
        woke = {tid: after[tid][1] - before.get(tid, after[tid])[1] for tid in after}
        # The window holds the end of one round of tries and the whole next
        # one (a round wakes a few threads a few times each).
        self.assertLess(sum(woke.values()), DOWN_WINDOW, {t: n for t, n in woke.items() if n})
        self.assertIn(LONGEST_PAUSE, linked.engine.log()[log:])

        # The server back with what it held: the waiting change reaches it
        # at the next round, which ends the back-off.
        with open(linked.server.scenario_path) as f:
            scenario = json.load(f)
        linked.server.kill_and_start(scenario)
        self.assertTrue(session.wait_until(lambda: os.path.exists(session.stored("/b.txt"))), linked.diagnostics())
        self.assertTrue(session.wait_until(lambda: session.idle(["/a.txt", "/b.txt"])), linked.diagnostics())
        self.assertIn(REACHED, linked.engine.log()[log:])

        started = time.monotonic()
        rc, output = linked.stop()
        self.assertEqual(rc, 0, output)
        self.assertLess(time.monotonic() - started, 10)


# What the engine logs when a try finds its server gone; its tries then
# come seconds apart.
DOWN = "Handle error: I/O error."
# The back-off's lines (at info level): the pause between rounds of tries at
# its longest, and the server reached again.
LONGEST_PAUSE = "still cannot be reached: next try in 30 s."
REACHED = "is reached again."
# Longer than the longest pause, shorter than two: one whole round of tries.
DOWN_WINDOW = 50  # seconds


def main():
    argv = list(sys.argv)
    harness.ENGINE = harness.take_program(argv, "--engine", __doc__)
    watch_test.WATCH = harness.take_program(argv, "--watch", __doc__)
    if harness.ENGINE is None or watch_test.WATCH is None:
        return 2
    program = unittest.main(argv=argv, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
