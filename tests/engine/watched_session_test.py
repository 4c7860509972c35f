#!/usr/bin/env python3
"""The engine fed by the real loftra-watch: the engine's detector is the
daemon's client, registers each session's folder on its link, and a file
written into the folder with `cp` reaches the test storage server byte for
byte, with no add_event. Renames with `mv` reach the server as one rename
from server build 3400, as a removal and an upload before it.

Usage: watched_session_test.py --engine PATH --watch PATH [unittest options]
"""

import filecmp
import os
import subprocess
import sys
import unittest

import harness
import watch_test
from harness import LinkedEngine, sqlite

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

    def test_a_rename_is_one_request_from_build_3400_and_a_removal_and_upload_before(self):
        daemon = watch_test.Daemon(self)
        for build, renames, removals, uploads in ((3400, 1, 0, 0), (3399, 0, 1, 1)):
            with self.subTest(build=build):
                linked = LinkedEngine(self, self.addCleanup, watcher_socket=daemon.socket, server_build=build)
                session = linked.add_session(1, "watched-%d" % build)
                source = os.path.join(linked.dir, "source.bin")
                with open(source, "wb") as f:
                    f.write(os.urandom(5000))
                name = self.copy_until_stored(session, source)
                self.await_recorded(session, [name])
                subprocess.run(["mv", session.local(name), session.local("/renamed.bin")], check=True)
                self.assertTrue(session.wait_until(
                    lambda: os.path.isfile(session.stored("/renamed.bin")) and
                    not os.path.lexists(session.stored(name)), WAIT), session.diagnostics())
                self.assertTrue(filecmp.cmp(source, session.stored("/renamed.bin"), shallow=False))
                self.await_recorded(session, ["/renamed.bin"])
                # The model server's request log: what went for the rename.
                self.assertEqual(len(linked.requests("rename")), renames, session.diagnostics())
                self.assertEqual([r["path"] for r in linked.requests("remove")], [name] * removals)
                self.assertEqual(len(self.uploads_of(linked, "/renamed.bin")), uploads)

    def test_a_renamed_folder_moves_its_subtree_of_records(self):
        daemon = watch_test.Daemon(self)
        linked = LinkedEngine(self, self.addCleanup, watcher_socket=daemon.socket)
        session = linked.add_session(1, "watched")
        source = os.path.join(linked.dir, "source.bin")
        with open(source, "wb") as f:
            f.write(os.urandom(2000))
        self.copy_until_stored(session, source)
        files = ["/trip/day1.bin", "/trip/sub/day2.bin"]
        os.makedirs(session.local("/trip/sub"))
        for path in files:
            subprocess.run(["cp", source, session.local(path)], check=True)
        self.assertTrue(session.wait_until(lambda: all(os.path.isfile(session.stored(p)) for p in files), WAIT),
                        session.diagnostics())
        before = self.await_recorded(session, ["/trip", "/trip/sub"] + files)

        subprocess.run(["mv", session.local("/trip"), session.local("/voyage")], check=True)
        self.assertTrue(session.wait_until(lambda: all(
            os.path.isfile(session.stored(p.replace("/trip", "/voyage", 1))) for p in files), WAIT),
            session.diagnostics())
        self.assertFalse(os.path.lexists(session.stored("/trip")))
        self.assertEqual(len(linked.requests("rename")), 1, session.diagnostics())
        # The event database (sqlite3): the subtree's rows, with their sync
        # ids, now under the new path; none left under the old one.
        moved = {p.replace("/trip", "/voyage", 1): sync_id for p, sync_id in before.items()}
        self.assertEqual(self.rows(session, "/voyage"), moved)
        self.assertEqual(self.rows(session, "/trip"), {})

    @staticmethod
    def uploads_of(linked, path):
        return [r for r in linked.requests("upload")
                if any(isinstance(m, dict) and m.get("path") == path for m in r.get("@bodies", []) + [r])
                and not r.get("dry_run")]

    @staticmethod
    def rows(session, folder):
        """{path: sync id} of the event database's rows of `folder` and below."""
        out = sqlite(session.event_db, "SELECT path, syncID FROM event_table WHERE path = '%s' OR path GLOB '%s/*';"
                     % (folder, folder))
        return {line.split("|")[0]: int(line.split("|")[1]) for line in out.splitlines() if line}

    def await_recorded(self, session, paths):
        """Waits until each path has a row with a server sync id; the rows."""
        def rows():
            found = {}
            for p in paths:
                out = sqlite(session.event_db, "SELECT syncID FROM event_table WHERE path = '%s';" % p).split()
                if out and int(out[0]) > 0:
                    found[p] = int(out[0])
            return found
        self.assertTrue(session.wait_until(lambda: len(rows()) == len(paths), WAIT), session.diagnostics())
        return rows()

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
        return "/" + name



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
