#!/usr/bin/env python3
"""The engine fed by the real loftra-watch: the engine's detector is the
daemon's client, registers each session's folder on its link, and a file
written into the folder with `cp` reaches the test storage server byte for
byte, with no add_event.

Usage: watched_session_test.py --engine PATH --watch PATH [unittest options]
"""

import filecmp
import os
import subprocess
import sys
import unittest

import harness
import watch_test
from harness import LinkedEngine

WAIT = 120  # generous: the machine is shared and sanitizer builds are slow


class WatchedSessionTest(unittest.TestCase):
    def test_a_copied_file_reaches_the_server_through_the_watcher(self):
        daemon = watch_test.Daemon(self)
        linked = LinkedEngine(self, self.addCleanup, watcher_socket=daemon.socket)
        session = linked.add_session(1, "watched")
        source = os.path.join(linked.dir, "source.bin")
        with open(source, "wb") as f:
            f.write(os.urandom(200 * 1024))

        # The daemon watches the folder once the detector has registered it
        # on its link; until then a change would go unseen, so the copy is
        # made again under a new name until one arrives.
        self.copy_until_stored(session, source)

        # A session added while the link is up: its folder is registered on
        # the same link.
        # Its server folder exists, as the desktop application makes it
        # before it adds a session there.
        self.assertNotIn("error", linked.model("model_put", view_id=3, path="/second", file_type="dir"))
        second = linked.add_session(2, "second", remote_path="/second")
        self.copy_until_stored(second, source)

    def test_a_folder_moved_in_is_expanded_and_uploaded_whole(self):
        """`mv` of a folder tree into the session gives the watcher one
        event for the folder alone: the expansion lists it level by level
        and every item reaches the server."""
        daemon = watch_test.Daemon(self)
        linked = LinkedEngine(self, self.addCleanup, watcher_socket=daemon.socket)
        session = linked.add_session(1, "watched")
        source = os.path.join(linked.dir, "source.bin")
        with open(source, "wb") as f:
            f.write(os.urandom(1024))
        self.copy_until_stored(session, source)
        # The session's first merge lists every folder: a tree moved in while
        # it runs would be taken by the merge, not expanded.
        self.assertTrue(linked.engine.wait_log("session #%d is up-to-date, mark three-way merge done." % session.id,
                                               WAIT), session.diagnostics())

        outside = os.path.join(linked.dir, "album")
        files = ["/album/a.jpg", "/album/b.jpg", "/album/2026/c.jpg", "/album/2026/deep/d.jpg"]
        for path in files:
            os.makedirs(os.path.dirname(os.path.join(linked.dir, path.lstrip("/"))), exist_ok=True)
            with open(os.path.join(linked.dir, path.lstrip("/")), "wb") as f:
                f.write(os.urandom(3000))
        subprocess.run(["mv", outside, session.local("/album")], check=True)
        for path in files:
            self.assertTrue(session.wait_until(lambda: os.path.isfile(session.stored(path)) and filecmp.cmp(
                session.local(path), session.stored(path), shallow=False), WAIT),
                "%s never reached the server\n%s" % (path, session.diagnostics()))
        for folder in ("/album", "/album/2026", "/album/2026/deep"):
            self.assertIn("Expand directory '%s'." % folder, linked.engine.log())

    def copy_until_stored(self, session, source):
        stored = None
        for attempt in range(20):
            name = "copied-%d.bin" % attempt
            subprocess.run(["cp", source, session.local(name)], check=True)
            if session.wait_until(lambda: os.path.exists(session.stored("/" + name)), timeout=3 if attempt < 19 else WAIT):
                stored = session.stored("/" + name)
                break
        self.assertIsNotNone(stored, session.diagnostics())
        # Nothing but the watcher told the engine of the file: this test
        # sends no add_event.
        self.assertTrue(session.wait_until(lambda: filecmp.cmp(source, stored, shallow=False), WAIT),
                        session.diagnostics())



def main():
    argv = sys.argv
    if "--watch" not in argv:
        print(__doc__, file=sys.stderr)
        return 2
    at = argv.index("--watch")
    watch_test.WATCH = os.path.abspath(argv[at + 1])
    del argv[at:at + 2]
    return harness.main(__doc__)


if __name__ == "__main__":
    sys.exit(main())
