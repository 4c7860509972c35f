#!/usr/bin/env python3
"""The engine fed by the real loftra-watch: the engine's detector is the
daemon's client, registers each session's folder on its link, and a file
written into the folder with `cp` reaches the test storage server byte for
byte, with no add_event. Renames with `mv` reach the server as one rename
from server build 3400, as a removal and an upload before it.

BackupRowsTest plays the table of a user's folder kept in step by the
programs alone (ROWS, and MOVES for removals and renames, each run once
the handler it needs is built); WatchedFaultTest the same under kills of
the engine and the watcher and a lost queue of reports; RenameKillTest a
rename killed half-way in either direction; ServerRestartTest the server
killed and started again while the engine fetches; SessionVolumeTest the
session folder gone from its volume while the engine is stopped. A test class name as
argument runs that class alone (CTest runs each in parallel).

Usage: watched_session_test.py --engine PATH --watch PATH [unittest options]
"""

import filecmp
import hashlib
import json
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unicodedata
import unittest
from dataclasses import dataclass, field
from typing import Callable, Dict, List

import harness
import watch_test
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import processes  # noqa: E402
from harness import FILTER_TEXT, RECYCLE, WORKING, LinkedEngine, sqlite

WAIT = 120  # generous: the machine is shared and sanitizer builds are slow


# The engine's line for an event of /big.bin taken into the session's queue.
BIG_PUSHED = re.compile(r"PushEvent = \[Event<\w+>\[\d+\]\{source: local, type: file, path: '/big.bin'")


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

    def test_folders_renamed_at_birth_keep_being_backed_up(self):
        """A folder made and renamed at once, and an unpacker's folder
        filled under a temporary name and renamed into place, both before
        the watcher reads their creation: what is written in them later
        reaches the server too (neither used to be watched)."""
        rig = Watched(self)
        s = rig.session
        rig.merge_closed()
        watched(self, s)
        os.kill(rig.daemon.pid, signal.SIGSTOP)
        try:
            sh("mkdir a && mv a b && mkdir .unpack && echo early > .unpack/early.txt && mv .unpack pkg")(self, s)
        finally:
            os.kill(rig.daemon.pid, signal.SIGCONT)
        agree(self, s)
        sh("echo late > b/late.txt && mkdir pkg/sub && echo late > pkg/sub/late.txt")(self, s)
        agree(self, s)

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
                # A rename met by an event of the file still queued (the
                # watcher reports a copy as several changes) goes as a removal
                # and an upload, rightly: the rename waits for the file's last.
                self.assertTrue(session.wait_until(lambda: self.idle(session, name), WAIT), session.diagnostics())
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
        self.await_recorded(session, ["/trip", "/trip/sub"] + files)
        # A file recorded after its first upload may still have the copy's
        # later changes queued; met by those, the move would go as removals
        # and uploads. Their upload gives the file a new sync id, so the
        # rows are read once all is done.
        for path in files:
            self.assertTrue(session.wait_until(lambda: self.idle(session, path), WAIT), session.diagnostics())
        before = self.await_recorded(session, ["/trip", "/trip/sub"] + files)

        subprocess.run(["mv", session.local("/trip"), session.local("/voyage")], check=True)
        self.assertTrue(session.wait_until(lambda: all(
            os.path.isfile(session.stored(p.replace("/trip", "/voyage", 1))) for p in files), WAIT),
            session.diagnostics())
        self.assertFalse(os.path.lexists(session.stored("/trip")))
        self.assertEqual(len(linked.requests("rename")), 1, session.diagnostics())
        # The event database (sqlite3): the subtree's rows, with their sync
        # ids, now under the new path; none left under the old one.
        # The rows move once the server's reply is in, which may be after
        # the server shows the new paths.
        moved = {p.replace("/trip", "/voyage", 1): sync_id for p, sync_id in before.items()}
        session.wait_until(lambda: self.rows(session, "/voyage") == moved, WAIT)
        self.assertEqual(self.rows(session, "/voyage"), moved)
        self.assertEqual(self.rows(session, "/trip"), {})

    def test_a_large_file_met_by_the_first_merge_is_sent_once_unless_it_changes(self):
        """A large file copied in as the session starts: the watcher's event
        starts its upload, and the first merge queues the same path while
        the body is on its way (the server holds the merge's first request,
        before it reads the folder, until the body stops half-way).
        Unchanged since the upload read it, the file is sent once, also when
        the body that meets the merge continues one the server broke off;
        changed after that, the upload is aborted and the new content sent
        without waiting for the first body's end."""
        folder = tempfile.mkdtemp(prefix="large-")
        self.addCleanup(shutil.rmtree, folder, True)
        source = os.path.join(folder, "big.bin")
        with open(source, "wb") as f:
            f.write(random.Random(9).randbytes(32 << 20))
        paused = {"pause_body_after": 1 << 20}
        # name, the bodies' steps before the one that waits, changed, dry
        # runs and bodies (a broken-off one included) the server sees
        rows = (("unchanged", [], False, 1, 1),
                ("changed", [], True, 2, 1),
                ("unchanged, resumed", [{"cut_body_after": 1 << 20}], False, 1, 2))
        for name, before, changed, dry_runs, sent in rows:
            with self.subTest(name):
                merge, body = os.path.join(folder, "merge-" + name), os.path.join(folder, "body-" + name)
                rig = Watched(self, actions={
                    "get_max_sync_id": [{"hold_until": merge}, {}],
                    "resume_upload": before + [dict(paused, pause_until=body), {}]})
                s = rig.session
                watched(self, s)
                # Whole when it appears: a copy still being written when the
                # upload reads it is rightly sent again, which a loaded
                # machine made happen here.
                staged = os.path.join(folder, "staged-" + name)
                subprocess.run(["cp", source, staged], check=True)
                os.rename(staged, s.local("/big.bin"))
                self.assertTrue(s.server.wait_for(lambda r: r.get("event") == "body_paused", WAIT), s.diagnostics())
                queued = len(BIG_PUSHED.findall(s.engine.log()))
                open(merge, "w").close()
                # The merge's event of the path; the merge itself closes only
                # once the upload lets a server event at the folder run.
                self.assertTrue(s.wait_until(lambda: len(BIG_PUSHED.findall(s.engine.log())) > queued, WAIT),
                                s.diagnostics())
                if changed:
                    mark = len(s.engine.log())
                    with open(s.local("/big.bin"), "ab") as f:
                        f.write(b"appended while it was sent")
                    # On the server while the first body still waits: that
                    # upload was aborted, not finished and sent again.
                    agree(self, s)
                    self.assertIn("Abort job context", s.engine.log()[mark:], s.diagnostics())
                open(body, "w").close()
                rig.merge_closed()
                agree(self, s)
                nothing_left_working(self, s)
                # Each upload begins with a dry run; a body is logged whole or
                # as far as the server read it.
                attempts = [r for r in s.requests("upload") if r.get("dry_run") and r.get("path") == "/row/big.bin"]
                self.assertEqual(len(attempts), dry_runs, s.diagnostics())
                bodies = [r for r in s.requests("resume_upload") if r.get("path") == "/row/big.bin"]
                self.assertEqual(len(bodies), sent, s.diagnostics())
                # The merge's event met the running upload and let it go on.
                self.assertIn("'/big.bin' is unchanged since its upload read it", s.engine.log(), s.diagnostics())
                rc, output = s.linked.stop()
                self.assertEqual(rc, 0, output[-20000:])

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

    @staticmethod
    def idle(session, path):
        """No event of `path` queued or running: the engine's last word on
        it is that its event is done, and it counts no file event of the
        session unfinished (a change queued while the event ran is named
        before that word)."""
        log = session.engine.log()
        done = log.rfind("Processing event '%s' is done." % path)
        return done >= 0 and done > log.rfind("path: '%s'" % path) and session.unfinished() == 0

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



# ---- a user's folder kept in step by the programs alone --------------------------------
#
# Every row runs the real loftra-watch, loftra-engine and storage server,
# links the engine and adds a session as the desktop application does, then
# changes the folder with shell commands and the server as another client
# of the account, and waits until both sides agree: the same items, each of
# the same type, a file's bytes, time and exec bit, a link's target, and the
# session's event database recording each with the server's sync id.

SOURCE = os.path.dirname(os.path.dirname(harness.HERE))
VIEW = 3
CONFLICT = re.compile(r"__.*_Conflict")


def handler_missing(name):
    """Why a row that needs the handler `name` cannot run yet, or None once
    the engine's handler table builds it."""
    with open(os.path.join(SOURCE, "client", "core", "handlers", "handler-table.cpp")) as f:
        built = "return new %s();" % name in f.read()
    return None if built else "needs %s, not in the engine's handler table yet" % name


def local_items(root):
    """{path: item} of a folder: ("dir",), ("file", bytes, mtime, exec) or
    ("symlink", target); the engine's working folder left out. Paths are
    NFC, as the server keeps them; two names of one NFC form side by side
    are one ("twins", names) item, which matches nothing on the server."""
    items, spelt = {}, {}
    for folder, dirs, files in os.walk(root):
        if folder == root and WORKING in dirs:
            dirs.remove(WORKING)
        for name in dirs + files:
            full = os.path.join(folder, name)
            path = unicodedata.normalize("NFC", "/" + os.path.relpath(full, root))
            try:
                st = os.lstat(full)
                if stat.S_ISLNK(st.st_mode):
                    item = ("symlink", os.readlink(full))
                elif stat.S_ISDIR(st.st_mode):
                    item = ("dir",)
                else:
                    with open(full, "rb") as f:
                        item = ("file", f.read(), int(st.st_mtime), int(bool(st.st_mode & 0o100)))
            except FileNotFoundError:
                # Moved or removed by the engine between the listing and
                # this look: the next poll reads the folder again.
                continue
            if path in spelt:
                items[path] = ("twins", sorted([spelt[path], full]))
                continue
            spelt[path] = full
            items[path] = item
    return items


def server_items(s):
    """{path: item} of the session's server folder as the model keeps it,
    a file's bytes and a link's target read from the server's store; and
    the model's nodes by path."""
    tree = s.linked.model("model_journal", view_id=VIEW, since=1 << 40)["tree"]
    prefix = "" if s.remote == "/" else s.remote.rstrip("/")
    nodes, items = {}, {}
    for path, node in tree.items():
        if not path.startswith(prefix + "/") or path == prefix + "/":
            continue
        rel = path[len(prefix):]
        nodes[rel] = node
        kind = node["file_type"]
        if kind == "dir":
            items[rel] = ("dir",)
            continue
        try:
            with open(s.stored(rel), "rb") as f:
                data = f.read()
        except OSError:
            data = None
        if kind == "symlink":
            try:
                items[rel] = ("symlink", json.loads(data)["path"])
            except (TypeError, ValueError, KeyError):
                items[rel] = ("symlink", data)
        else:
            items[rel] = ("file", data, node["mtime"], int(bool(node["exec_bit"])))
    return items, nodes


def short(item):
    if item is None or item[0] != "file":
        return item
    return ("file", "%d bytes, md5 %s" % (len(item[1]), hashlib.md5(item[1]).hexdigest()) if item[1] is not None
            else None) + tuple(item[2:])


def is_kept_local(path, kept_local):
    return any(path == k if isinstance(k, str) else k.search(path) for k in kept_local)


def differences(s, kept_local=(), times=True, either_side=False):
    """What keeps the two sides of the session apart, as text lines (none
    when they agree). `kept_local` (paths or patterns) must be local and
    not on the server.

    Times are compared as the engine keeps them: a change of a file's time
    alone is not sent, so the server's time is that of the last content
    sent, recorded in the event database beside the local time seen then
    (0 when the file was too fresh to trust its time)."""
    local = local_items(s.sync)
    server, nodes = server_items(s)
    out = []
    for path in sorted(set(local) | set(server)):
        if is_kept_local(path, kept_local):
            if path not in local or (path in server and not either_side):
                out.append("%s: kept local? local %s, server %s" % (path, path in local, path in server))
            continue
        mine, theirs = local.get(path), server.get(path)
        if mine and theirs and mine[0] == theirs[0] == "file":
            mine, theirs = mine[:2] + mine[3:], theirs[:2] + theirs[3:]
        if mine != theirs:
            out.append("%s: local %s, server %s" % (path, short(local.get(path)), short(server.get(path))))
    if out:
        return out
    # The event database records what both sides hold, with the server's ids.
    rows = sqlite(s.event_db, "SELECT path, syncID, fileModTime, localFileModTime FROM event_table "
                              "WHERE isExist = 1;")
    recorded = {line.split("|")[0]: line.split("|")[1:] for line in rows.splitlines() if line}
    for path, node in nodes.items():
        row = recorded.get(path)
        if row is None or row[0] != str(node["sync_id"]):
            out.append("%s: event database %s, server sync id %s" % (path, row, node["sync_id"]))
        elif times and node["file_type"] == "file" and (row[1] != str(node["mtime"]) or
                                              row[2] not in ("0", str(local[path][2]))):
            out.append("%s: event database times %s, server %s, local %s" % (
                path, row[1:], node["mtime"], local[path][2]))
    return out


def sh(script):
    """Shell commands run in the session folder, as a user types them."""
    def step(t, s):
        subprocess.run(["sh", "-ec", script], cwd=s.sync, check=True, timeout=60)
    return step


def model(action, path, **members):
    """A change of the server's item `path` by another client of the account."""
    def step(t, s):
        if "to" in members:
            members["to"] = s.server_path(members["to"])
        reply = s.linked.model(action, view_id=VIEW, path=s.server_path(path), **members)
        t.assertNotIn("error", reply, reply)
    return step


def agree(t, s, kept_local=(), times=True, either_side=False):
    last = []

    def settled():
        last[:] = differences(s, kept_local, times, either_side)
        return not last
    t.assertTrue(s.wait_until(settled, WAIT), "the two sides never agreed:\n%s\n%s" % (
        "\n".join(last), s.diagnostics()))


def watched(t, s):
    """Waits until the watcher reports the folder: a file made there with
    `cp` reaches the server (the engine registers the folder on its link
    after the session starts)."""
    for attempt in range(40):
        name = "/watched-%d.txt" % attempt
        sh("echo watched > .%s" % name)(t, s)
        if s.wait_until(lambda: os.path.isfile(s.stored(name)), 3):
            return
    t.fail("the watcher never reported the folder\n" + s.diagnostics())


def started_up(t, s):
    """Waits until the start-up passes have ended and the file events they
    queued are done: a change made earlier races them (a file whose upload
    a rescan aborted goes up again, under its new name once renamed)."""
    t.assertTrue(s.wait_until(s.settled, WAIT), "the start-up passes never ended\n" + s.diagnostics())


def restart_engine(t, s, between=None):
    """The engine stopped by its control action, `between` run, the engine
    started again and its session added, as the application does at start."""
    rc, output = s.linked.stop()
    t.assertEqual(rc, 0, output[-20000:])
    if between:
        between(t, s)
    s.linked.start_engine()
    s.add_again()


def stopped_engine(script_or_steps):
    """The engine held (SIGSTOP) while the steps run, then let go: the
    changes of both sides meet in the engine at once."""
    def step(t, s):
        os.kill(s.engine.proc.pid, signal.SIGSTOP)
        try:
            for each in script_or_steps:
                each(t, s)
        finally:
            os.kill(s.engine.proc.pid, signal.SIGCONT)
    return step


def both_versions_kept(path, local_text, server_text):
    """A file changed on both sides: each version is kept, one at `path`,
    the other in a conflict copy beside it, on both sides."""
    def hold(t, s):
        folder = os.path.dirname(s.local(path))
        stem = os.path.splitext(os.path.basename(path))[0]
        copies = [n for n in os.listdir(folder) if n.startswith(stem) and CONFLICT.search(n)]
        t.assertEqual(len(copies), 1, "%s: %r kept\n%s" % (os.listdir(folder), read(s.local(path)),
                                                           s.diagnostics()))
        texts = set()
        for name in [os.path.basename(path), copies[0]]:
            with open(os.path.join(folder, name), "rb") as f:
                texts.add(f.read())
        t.assertEqual(texts, {local_text, server_text})
    return hold


def known_only_as_parent(path):
    """The event database's row of the folder `path` as the one written for
    a parent of a recorded item: no sync id of its own."""
    def step(t, s):
        sqlite(s.event_db, "UPDATE event_table SET syncID = 0 WHERE path = '%s';" % path)
    return step


def held_at_rename(script):
    """The engine stopped right before the rename its row names (the stop
    point's LOFTRA_STOP_BEFORE_RENAME), the shell commands run, the engine
    let go: a change made between the engine's last look and its move.
    The mark is written just before the engine stops itself: a SIGCONT sent
    between the two (a loaded machine can hold the engine there) would come
    first and leave it stopped for good, so its stop is waited for too."""
    def step(t, s):
        mark, pid = s.memo["stop_mark"], s.engine.proc.pid
        t.assertTrue(s.wait_until(lambda: os.path.exists(mark) and processes.state(pid) == "T", WAIT),
                     "never stopped\n" + s.diagnostics())
        try:
            sh(script)(t, s)
        finally:
            os.kill(pid, signal.SIGCONT)
        t.assertTrue(s.wait_until(lambda: processes.state(pid) != "T", WAIT), "never let go\n" + s.diagnostics())
    return step


def filtered_locally(*paths):
    def hold(t, s):
        for path in paths:
            rows = sqlite(s.event_db, "SELECT filterType FROM local_filter_table WHERE path = '%s';" % path)
            t.assertEqual(rows.split(), ["2"], path)
    return hold


def nothing_left_working(t, s):
    """No half-made file is left in the engine's working folder once the
    work in flight is over. The recycle folder in it keeps what server
    removals took away, until the cleaner's time: that is no leftover."""
    def left():
        found = []
        for folder, dirs, files in os.walk(os.path.join(s.sync, WORKING)):
            if folder == os.path.join(s.sync, WORKING):
                dirs[:] = [d for d in dirs if d != RECYCLE]
            found += [os.path.join(folder, name) for name in files]
        return found
    t.assertTrue(s.wait_until(lambda: not left(), 30), left())


def read(path):
    with open(path, "rb") as f:
        return f.read()


def uploads(s):
    """The upload requests of file content so far, in the order sent."""
    return [r["request"] for r in s.linked.server.records()
            if r.get("event") == "request" and r.get("action") in ("upload", "resume_upload")]


def count_uploads(t, s):
    """The number of uploads so far, kept in the row's memo."""
    s.memo["uploads"] = len(uploads(s))


def none_sent_again(t, s):
    """No upload since count_uploads; the paths of any, for the failure."""
    again = [r.get("path") for r in uploads(s)[s.memo["uploads"]:]]
    t.assertEqual(again, [], "sent again:\n" + s.diagnostics())


def immutable_flag(t, s):
    """Skips the row where files cannot be made immutable: chattr +i needs
    root and a file system that keeps the flag."""
    if os.geteuid() != 0 or shutil.which("chattr") is None:
        t.skipTest("chattr +i needs root and chattr")
    probe = os.path.join(s.linked.dir, "immutable-probe")
    open(probe, "w").close()
    done = subprocess.run(["chattr", "+i", probe], capture_output=True, text=True, timeout=60)
    subprocess.run(["chattr", "-i", probe], capture_output=True, timeout=60)
    if done.returncode != 0:
        t.skipTest("the test file system keeps no immutable flag: " + done.stderr.strip())


def made_unwritable(path, how):
    """The engine may no longer write `path`: "immutable" (chattr +i) or
    "read-only" (its mode bits without write permission)."""
    def step(t, s):
        full = s.local(path)
        if how == "immutable":
            subprocess.run(["chattr", "+i", full], check=True, capture_output=True, timeout=60)
            # Whatever happens, the row's folder can be removed afterwards.
            t.addCleanup(subprocess.run, ["chattr", "-i", full], capture_output=True, timeout=60)
        else:
            os.chmod(full, os.stat(full).st_mode & ~0o222)
    return step


def made_writable(path, how):
    def step(t, s):
        full = s.local(path)
        if how == "immutable":
            subprocess.run(["chattr", "-i", full], check=True, capture_output=True, timeout=60)
        else:
            os.chmod(full, os.stat(full).st_mode | 0o200)
    return step


def arrives(path, text):
    """The server's `text` of `path` reaches the folder."""
    def step(t, s):
        t.assertTrue(s.wait_until(lambda: os.path.isfile(s.local(path)) and read(s.local(path)) == text, WAIT),
                     "%s never arrived\n%s" % (path, s.diagnostics()))
    return step


def told(kind, path):
    """The application was told (on its port) `kind` about the session's `path`."""
    def step(t, s):
        t.assertTrue(s.wait_until(lambda: any(isinstance(n, dict) and n.get("notify") == kind and
                                              n.get("path") == path for n in s.notices.taken()), WAIT),
                     "no %s notice of %s: %r" % (kind, path, s.notices.taken()))
    return step


def unwritable_row(name, what, path, how):
    """Server changes in a place the engine may not write (`path`, made so
    by `how`) are set aside: the user is told the file is locked, the
    change feed goes on past them (a later change arrives), and once the
    place is writable again they land."""
    return Row(
        name, "Server changes of %s the engine may not write (%s) are set aside with a notice: a later change "
              "still arrives, and they land once the %s is writable again." % (what, how, what),
        local="mkdir -p box && echo old > box/kept.txt && echo old > top.txt",
        bound_by_modes=how == "read-only",
        steps=([immutable_flag] if how == "immutable" else []) + [
            watched, lambda t, s: agree(t, s), made_unwritable(path, how),
            model("model_put", "/box/kept.txt", content="server edit\n", mtime=1600009000),
            model("model_put", "/box/new.txt", content="new on the server\n", mtime=1600009100),
            told("locked_file", "/box/kept.txt"),
            model("model_put", "/top.txt", content="later edit\n", mtime=1600009200),
            arrives("/top.txt", b"later edit\n"), made_writable(path, how)])


@dataclass
class Row:
    name: str
    doc: str
    local: str = ""                     # shell commands making the folder before the session is added
    server: Dict = field(default_factory=dict)  # the server's items before: path -> model_put members
    steps: List[Callable] = field(default_factory=list)
    holds: List[Callable] = field(default_factory=list)
    kept_local: tuple = ()
    either_side: bool = False            # a kept-local path may also be on the server
    filters: Dict = None
    needs: str = None                    # a handler the row needs
    actions: Dict = None                 # the server's scripted replies (storage_server.py "actions")
    bound_by_modes: bool = False         # the engine is bound by mode bits, even run as root
    stop_before_rename: str = None       # "<text>|<n>": the engine stops before that rename (see held_at_rename)


TREE = ("mkdir -p docs/2026/deep photos empty && "
        "printf 'plan\\n' > docs/plan.txt && head -c 70000 /dev/urandom > docs/2026/deep/scan.bin && "
        "head -c 900000 /dev/urandom > photos/big.raw && printf '#!/bin/sh\\necho hi\\n' > run.sh && "
        "chmod 755 run.sh && touch -d '2019-05-06 07:08:09' docs/plan.txt && ln -s docs/plan.txt plan-link")

# A folder with a tree and a file beside it, for the rows that move one onto the other.
HOUSE = "mkdir -p d/sub && echo x > d/sub/x.txt && echo y > d/y.txt && echo f > f.txt"

SERVER_TREE = {"/srv": {"file_type": "dir"}, "/srv/notes.txt": {"content": "from the server\n", "mtime": 1600000000},
               "/srv/sub/tool.sh": {"content": "#!/bin/sh\n", "exec_bit": 1, "mtime": 1600000100},
               "/srv/sub/blob.bin": {"content_hex": random.Random(5).randbytes(25000).hex(), "mtime": 1600000200},
               "/srv/latest": {"file_type": "symlink", "content": "notes.txt"}}

BLACK_TMP = FILTER_TEXT + '[File]\nblack_ext = "tmp"\n[Directory]\nblack_name = "cache"\n'

ROWS = [
    Row("tree_present_at_start",
        "A folder that already holds a tree: the session's first merge uploads every file, folder and link.",
        local=TREE),
    Row("server_items_come_down",
        "A server folder that already holds items: they come down with their times, exec bits and links.",
        server=SERVER_TREE),
    Row("local_edits_and_creations",
        "Files and folders edited and made with shell commands reach the server through the watcher.",
        local=TREE,
        steps=[watched, sh("echo more >> docs/plan.txt && mkdir -p new/inner && cp photos/big.raw new/inner/copy.raw "
                           "&& printf 'x' > new/one.txt && chmod +x docs/plan.txt && "
                           "touch -d '2020-01-02 03:04:05' run.sh && ln -s new/one.txt one-link"),
               # An editor's save: the new content written beside it, then moved over it.
               sh("sed 's/plan/PLAN/' docs/plan.txt > docs/.plan.txt.swp && mv docs/.plan.txt.swp docs/plan.txt "
                  "&& head -c 5000 /dev/urandom > ../outside.bin && mv ../outside.bin photos/moved-in.bin")]),
    Row("server_edits_and_creations",
        "Files and folders another client makes and edits on the server reach the folder through the change feed.",
        server=SERVER_TREE,
        steps=[watched, model("model_put", "/srv/notes.txt", content="edited on the server\n", mtime=1600009000),
               model("model_put", "/srv/sub/tool.sh", content="#!/bin/sh\n", exec_bit=0, mtime=1600009100),
               model("model_put", "/made/deeper", file_type="dir"),
               model("model_put", "/made/deeper/new.bin", content_hex=random.Random(6).randbytes(20000).hex(),
                     mtime=1600009200),
               model("model_put", "/made/link", file_type="symlink", content="deeper/new.bin")]),
    Row("both_sides_change_one_file",
        "One file changed locally and on the server before the engine saw either: both versions are kept, "
        "the one that lost as a conflict copy beside it.",
        local="printf 'first\\n' > shared.txt",
        # The server's edit is the newer by its time, so under the default
        # policy (the newer wins) it lands whichever side the engine hears
        # of first, and the local edit becomes the copy.
        steps=[watched, stopped_engine([sh("printf 'local edit\\n' > shared.txt"),
                                        lambda t, s: model("model_put", "/shared.txt", content="server edit\n",
                                                           mtime=int(time.time()) + 3600)(t, s)])],
        # The copy is the engine's own rename: whether it is sent at once
        # depends on whether an event of the file is still queued when the
        # watcher reports the rename (else the next rescan sends it); the
        # hold below checks both versions wherever they are.
        kept_local=(CONFLICT,),
        either_side=True,
        holds=[both_versions_kept("/shared.txt", b"local edit\n", b"server edit\n")]),
    Row("changes_while_the_engine_is_stopped",
        "The engine stopped, the folder changed with shell commands, the engine started: its rescan finds "
        "every change.",
        local=TREE,
        steps=[watched, lambda t, s: agree(t, s),
               lambda t, s: restart_engine(t, s, sh(
                   "echo again >> docs/plan.txt && mkdir later && cp run.sh later/run-copy.sh && "
                   "touch -d '2018-01-01 00:00:00' photos/big.raw && chmod -x run.sh && ln -s later late-link"))]),
    Row("filters_keep_items_local",
        "Files the black list names (an extension, a folder name) stay local, whether present at start or made "
        "later; the rest is backed up.",
        local="mkdir -p cache notes && echo a > notes/keep.txt && echo b > notes/draft.tmp && echo c > cache/x.txt",
        filters={"blacklist.filter": BLACK_TMP},
        steps=[watched, sh("echo d > later.tmp && echo e > notes/later.txt && echo f > cache/y.txt")],
        kept_local=("/notes/draft.tmp", "/cache", "/cache/x.txt", "/later.tmp", "/cache/y.txt"),
        holds=[filtered_locally("/notes/draft.tmp", "/later.tmp")]),
    Row("decomposed_names",
        "Files and a folder whose names are decomposed (NFD) on disk, present at start and made later, are sent "
        "under their NFC names; the server's edit of one replaces it in place, with no NFC twin beside it.",
        local="mkdir \"$(printf 'Cafe\\314\\201')\" && "
              "printf 'old\\n' > \"$(printf 'Cafe\\314\\201/re\\314\\201sume\\314\\201.txt')\"",
        steps=[watched, sh("printf 'later\\n' > \"$(printf 'Cafe\\314\\201/nai\\314\\210ve.txt')\""),
               lambda t, s: agree(t, s),
               model("model_put", "/Caf\u00e9/r\u00e9sum\u00e9.txt", content="edited on the server\n",
                     mtime=1600009000)],
        holds=[lambda t, s: t.assertEqual(
            sorted(os.listdir(s.local("/Cafe\u0301"))), ["nai\u0308ve.txt", "re\u0301sume\u0301.txt"]),
            lambda t, s: t.assertEqual(read(s.local("/Cafe\u0301/re\u0301sume\u0301.txt")),
                                       b"edited on the server\n")]),
    Row("server_changes_in_a_decomposed_folder",
        "In a folder whose name is decomposed (NFD) on disk: a file another client removes is removed, one it "
        "moves out arrives at its new place, and a local edit made while the server's edit of a file is placed "
        "is kept as a conflict copy beside it.",
        local="mkdir \"$(printf 'Cafe\\314\\201')\" && for f in gone moved report; do "
              "printf 'old\\n' > \"$(printf 'Cafe\\314\\201')/$f.txt\"; done",
        stop_before_rename="report.txt|1",
        steps=[watched, lambda t, s: agree(t, s), model("model_remove", "/Caf\u00e9/gone.txt"),
               model("model_rename", "/Caf\u00e9/moved.txt", to="/moved.txt"),
               model("model_put", "/Caf\u00e9/report.txt", content="server edit\n", mtime=1600009000),
               held_at_rename("printf 'local edit, longer\\n' > \"$(printf 'Cafe\\314\\201')/report.txt\"")],
        kept_local=(CONFLICT,),
        either_side=True,
        holds=[both_versions_kept("/Cafe\u0301/report.txt", b"local edit, longer\n", b"server edit\n"),
               lambda t, s: t.assertEqual([n for n in os.listdir(s.local("/Cafe\u0301")) if not CONFLICT.search(n)],
                                          ["report.txt"]),
               lambda t, s: t.assertEqual(read(s.local("/moved.txt")), b"old\n")]),
    Row("local_edit_while_a_server_edit_is_placed",
        "A file edited locally after the engine checked it and before it moved the server's new version over "
        "it: both versions are kept, the local one as a conflict copy.",
        local="mkdir docs && printf 'first\\n' > docs/report.txt",
        stop_before_rename="report.txt|1",
        steps=[watched, lambda t, s: agree(t, s),
               model("model_put", "/docs/report.txt", content="server edit\n", mtime=1600009000),
               held_at_rename("printf 'local edit, longer\\n' > docs/report.txt")],
        kept_local=(CONFLICT,),
        either_side=True,
        holds=[both_versions_kept("/docs/report.txt", b"local edit, longer\n", b"server edit\n")]),
]

# A name as long as a file system takes (255 bytes): a conflict copy's name
# must be shortened to fit.
LONG_NAME = "n" * 251 + ".txt"


def one_shortened_copy(path, local_text, server_text):
    """Both versions of `path` kept, the other in one conflict copy beside
    it whose name fits 255 bytes, ending in the marker and the extension."""
    def hold(t, s):
        folder = os.path.dirname(s.local(path))
        copies = [n for n in os.listdir(folder) if CONFLICT.search(n)]
        t.assertEqual(len(copies), 1, "%s\n%s" % (os.listdir(folder), s.diagnostics()))
        t.assertLessEqual(len(copies[0].encode()), 255)
        t.assertRegex(copies[0], r"^n+_.*_Conflict\.txt$")
        t.assertEqual({read(s.local(path)), read(os.path.join(folder, copies[0]))}, {local_text, server_text})
    return hold


ROWS += [
    unwritable_row("server_edit_of_an_immutable_file", "a file", "/box/kept.txt", "immutable"),
    unwritable_row("server_edit_in_an_immutable_folder", "a folder", "/box", "immutable"),
    unwritable_row("server_edit_of_a_read_only_file", "a file", "/box/kept.txt", "read-only"),
    unwritable_row("server_edit_in_a_read_only_folder", "a folder", "/box", "read-only"),
    Row("conflict_copy_of_a_name_of_255_bytes",
        "A file whose name is 255 bytes long, edited locally while the server's edit of it was placed: the "
        "conflict copy's name is shortened to fit, keeping the marker and the extension, and a later server "
        "change still arrives.",
        local="printf 'first\\n' > %s" % LONG_NAME,
        stop_before_rename=LONG_NAME + "|1",
        steps=[watched, lambda t, s: agree(t, s),
               model("model_put", "/" + LONG_NAME, content="server edit\n", mtime=1600009000),
               held_at_rename("printf 'local edit, longer\\n' > %s" % LONG_NAME),
               model("model_put", "/later.txt", content="later\n", mtime=1600009200),
               arrives("/later.txt", b"later\n")],
        kept_local=(CONFLICT,),
        either_side=True,
        holds=[one_shortened_copy("/" + LONG_NAME, b"local edit, longer\n", b"server edit\n")]),
    Row("empty_file_put_and_renamed_at_once",
        "An empty file another client puts and at once renames (its content prepared from an empty file of the "
        "folder): it arrives under its new name, and nothing prepared for the old one is left in the working folder.",
        local="touch empty.txt",
        steps=[watched, lambda t, s: agree(t, s),
               stopped_engine([model("model_put", "/new.txt", content=""),
                               model("model_rename", "/new.txt", to="/renamed.txt")])],
        holds=[lambda t, s: t.assertEqual(read(s.local("/renamed.txt")), b"")]),
    Row("server_change_refused_once",
        "A download the server refuses once (no access) is set aside with a notice and fetched on its next try; "
        "the change feed goes on past it.",
        local="echo old > top.txt",
        actions={action: [{"error": {"code": 0x9004, "reason": "no access"}}, {}]
                 for action in ("download", "resume_download")},
        steps=[watched, lambda t, s: agree(t, s),
               model("model_put", "/refused.txt", content="refused once\n", mtime=1600009000),
               lambda t, s: t.assertTrue(s.wait_until(lambda: s.requests("download") + s.requests("resume_download"),
                                                      WAIT), s.diagnostics()),
               model("model_put", "/top.txt", content="later edit\n", mtime=1600009200),
               arrives("/top.txt", b"later edit\n"), told("readonly_file", "/refused.txt")]),
    Row("conflict_copy_made_during_a_send",
        "A send the server answers with a conflict moves the file aside to a conflict copy, which is sent like "
        "any new file.",
        local="echo base > base.txt",
        # The new file is above the resumable send's threshold (the folder's
        # other files go by the plain send). It is made whole beside the
        # folder and then moved in: the engine picks the kind of send by the
        # size it finds, and a file found half written went by the plain one.
        actions={"resume_upload": [{"error": {"code": 0x6004, "reason": "conflict"}}, {}]},
        steps=[watched, lambda t, s: agree(t, s),
               sh("head -c 600000 /dev/urandom > ../big.part && mv ../big.part big.bin"),
               lambda t, s: t.assertTrue(s.wait_until(lambda: [p for p in local_items(s.sync) if CONFLICT.search(p)],
                                                      WAIT), s.diagnostics())]),
]

# A name of 250 bytes and more for the rows that move a file onto one.
LONG_NAME = "l" * 245

# Removals and renames: each row runs once the handler it names is built.
MOVES = [
    Row("exec_bit_set_between_renames",
        "`chmod +x` between renames made back to back (`mv f r; chmod +x r; mv r m; mv m <long name>`): the "
        "exec bit reaches the server under the last name.",
        # Dated in the past, as most files are: their recorded times are
        # trusted, and a rename that finds size and time as sent sends nothing.
        local="for i in 1 2 3 4 5 6; do printf 'file %s\\n' $i > f$i; done && touch -d '2021-03-04 05:06:07' f*",
        steps=[watched, lambda t, s: agree(t, s),
               sh("for i in 1 2 3 4 5 6; do mv f$i r$i; chmod +x r$i; mv r$i m$i; mv m$i %s-$i.txt; done"
                  % LONG_NAME)]),
    Row("local_removals",
        "A file and a folder tree removed with rm are removed on the server.",
        local=TREE, needs="RemoveRemoteHandler",
        steps=[watched, lambda t, s: agree(t, s), sh("rm docs/plan.txt plan-link && rm -r docs/2026")]),
    Row("server_removals",
        "A file, links (one there at start, one made since) and a folder another client removes on the server are "
        "removed locally.",
        server=SERVER_TREE, needs="RemoveLocalHandler",
        steps=[watched, model("model_put", "/srv/later", file_type="symlink", content="notes.txt"),
               lambda t, s: agree(t, s), model("model_remove", "/srv/notes.txt"),
               model("model_remove", "/srv/latest"), model("model_remove", "/srv/later"),
               model("model_remove", "/srv/sub")],
        holds=[lambda t, s: t.assertEqual(os.listdir(s.local("/srv")), [])]),
    Row("server_removes_a_folder_holding_a_local_edit",
        "A server folder removed while a file in it was changed locally: the local change survives.",
        server=SERVER_TREE, needs="RemoveLocalHandler",
        steps=[watched, lambda t, s: agree(t, s),
               stopped_engine([sh("echo kept >> srv/sub/tool.sh"), model("model_remove", "/srv/sub")])],
        holds=[lambda t, s: t.assertEqual(read(s.local("/srv/sub/tool.sh")), b"#!/bin/sh\nkept\n")]),
    Row("server_removes_files_sent_right_after_their_write",
        "Files sent within a second of their last write, then removed on the server by another client: they are "
        "removed locally, not taken for local changes and sent again.",
        needs="RemoveLocalHandler",
        steps=[watched, sh("mkdir fresh && for i in 1 2 3 4 5; do printf 'fresh %s\\n' $i > fresh/f$i.txt; done"),
               lambda t, s: agree(t, s)]
        + [model("model_remove", "/fresh/f%d.txt" % i) for i in range(1, 6)],
        holds=[lambda t, s: t.assertEqual(os.listdir(s.local("/fresh")), [])]),
    Row("server_removes_files_whose_time_cannot_be_trusted",
        "Files and a link whose time lies ahead of the clock (copied from a machine whose clock runs fast), sent "
        "and then removed on the server by another client: their content is still what was sent, so they are "
        "removed locally, not taken for local changes and sent again.",
        needs="RemoveLocalHandler",
        steps=[watched, sh("mkdir ahead && for i in 1 2 3; do printf 'ahead %s\\n' $i > ahead/f$i.txt; "
                           "touch -d '1 hour' ahead/f$i.txt; done && ln -s f1.txt ahead/link && "
                           "touch -h -d '1 hour' ahead/link"),
               lambda t, s: agree(t, s)]
        + [model("model_remove", "/ahead/%s" % n) for n in ("f1.txt", "f2.txt", "f3.txt", "link")],
        holds=[lambda t, s: t.assertEqual(os.listdir(s.local("/ahead")), [], s.diagnostics())]),
    Row("local_renames",
        "A file and a folder renamed with mv are renamed on the server, not sent again.",
        local=TREE, needs="RenameRemoteHandler",
        steps=[watched, lambda t, s: agree(t, s), started_up, count_uploads,
               sh("mv docs/plan.txt docs/plan-2027.txt && mv photos pictures")],
        holds=[none_sent_again]),
    Row("server_renames",
        "A file and a folder another client renames on the server are renamed locally.",
        server=SERVER_TREE, needs="RemoveLocalHandler",
        steps=[watched, lambda t, s: agree(t, s), model("model_rename", "/srv/notes.txt", to="/srv/renamed.txt"),
               model("model_rename", "/srv/sub", to="/srv/moved-sub")]),
    Row("an_edit_followed_at_once_by_mv",
        "A file edited and renamed at once, and a folder renamed just after a file in it was edited: the new "
        "content reaches the server at the new path.",
        local=TREE, needs="RenameRemoteHandler",
        # The engine held while the commands run: the edits' events are
        # still queued when the renames come.
        steps=[watched, lambda t, s: agree(t, s), started_up,
               stopped_engine([sh("echo edited >> docs/plan.txt && mv docs/plan.txt docs/plan-2027.txt && "
                                  "echo edited >> docs/2026/deep/scan.bin && mv docs/2026 docs/2027")])]),
    Row("a_folder_removed_and_a_file_moved_onto_its_name",
        "`rm -r d; mv f d`: the folder is removed on the server and the file takes its name there.",
        local=HOUSE, needs="RenameRemoteHandler",
        steps=[watched, lambda t, s: agree(t, s), started_up, stopped_engine([sh("rm -r d && mv f.txt d")])],
        holds=[lambda t, s: t.assertIn(s.server_path("/d"), [r["path"] for r in s.requests("remove")])]),
    Row("a_file_moved_into_a_folder_removed_at_once",
        "`mv f d/g; rm -r d`: nothing of the folder is left on the server.",
        local=HOUSE, needs="RenameRemoteHandler",
        # The rename is slow to be answered: a removal of the folder sent
        # meanwhile would come first and the rename bring the folder back.
        actions={"rename": {"delay": 3}},
        steps=[watched, lambda t, s: agree(t, s), started_up, stopped_engine([sh("mv f.txt d/g && rm -r d")])]),
    Row("a_file_moved_into_a_new_folder_removed_at_once",
        "`mkdir n; mv f n/g; rm -r n`, all before the engine looks: the folder is gone before it can be sent, the "
        "move makes it on the server, and its removal then takes it away with the file.",
        local=HOUSE, needs="RenameRemoteHandler",
        steps=[watched, lambda t, s: agree(t, s), started_up,
               stopped_engine([sh("mkdir n && mv f.txt n/g && rm -r n")])]),
    Row("folders_known_only_as_parents_removed",
        "A folder recorded only as the parent of a file that came down into it (no sync id of its own), removed "
        "with rm -r, is removed on the server.",
        server=SERVER_TREE, needs="RemoveRemoteHandler",
        steps=[watched, lambda t, s: agree(t, s), model("model_put", "/new/deeper/made.txt", content="deep\n"),
               lambda t, s: agree(t, s), known_only_as_parent("/new"), sh("rm -r new")]),
    Row("rename_a_folder_of_1000_files",
        "A folder holding 1000 files renamed with mv: one rename request, no file sent again.",
        local="mkdir big && for i in $(seq 1000); do echo $i > big/f$i.txt; done", needs="RenameRemoteHandler",
        steps=[watched, lambda t, s: agree(t, s), started_up, count_uploads, sh("mv big bigger")],
        holds=[none_sent_again, lambda t, s: t.assertEqual(len(s.requests("rename")), 1)]),
]


class Watched:
    """A loftra-watch, a storage server whose long polls follow its
    journal, and an engine linked to it, with one session (id 11) on a new
    folder kept in the server folder /row. `local` runs in the folder and
    `server` items are made on the server before the session is added; the
    account is an administrator, as download needs."""

    SESSION_ID = 11

    def __init__(self, test, local="", server=None, filters=None, actions=None, kept_state=False, engine_env=None,
                 session=None, folder=None, engine_wrapper=None, idle_hold=None):
        """`kept_state`: the server keeps its model in a state file, so that
        it can be killed and started again on it; `engine_env`: variables
        added to the engine's environment; `session`: members added to the
        add_session request; `folder`: a function given the session
        folder's path, made empty, before the session is added (a test
        mounts a volume there); `engine_wrapper`: a command (argv) the
        engine is run under; `idle_hold`: seconds the server holds a long
        poll that has nothing to report (storage_server.py's 5 else)."""
        self.test = test
        self.daemon = watch_test.Daemon(test)
        scenario = {"changes": "journal"}
        if idle_hold is not None:
            scenario["idle_hold"] = idle_hold
        if actions:
            scenario["actions"] = actions
        umask = os.umask(0o022)
        test.addCleanup(os.umask, umask)
        self.linked = LinkedEngine(test, test.addCleanup, lambda folder: dict(
            scenario, **({"state_file": os.path.join(folder, "model-state.json")} if kept_state else {})),
            watcher_socket=self.daemon.socket, engine_env=engine_env, engine_wrapper=engine_wrapper)
        self.linked.model("model_put", view_id=VIEW, path="/row", file_type="dir")
        for path, members in (server or {}).items():
            members = dict({"file_type": "file"}, **members)
            reply = self.linked.model("model_put", view_id=VIEW, path="/row" + path, **members)
            test.assertNotIn("error", reply, reply)
        if folder:
            sync = os.path.join(self.linked.dir, "row", "sync")
            os.makedirs(sync)
            folder(sync)
        self.session = self.linked.add_session(self.SESSION_ID, "row", "/row", filters=filters, resume=False,
                                               session=session)
        if local:
            sh(local)(test, self.session)
        self.session.store_user_info()
        self.session.resume()

    def merge_closed(self):
        self.test.assertTrue(self.linked.engine.wait_log(
            "session #%d is up-to-date, mark three-way merge done." % self.SESSION_ID, WAIT),
            "the merge never closed\n" + self.session.diagnostics())


class BackupRowsTest(unittest.TestCase):
    """One test per row of ROWS and MOVES, and the session's server folder
    removed by another client."""

    def play(self, row):
        if row.needs and handler_missing(row.needs):
            self.skipTest(handler_missing(row.needs))
        env, mark = None, None
        if row.stop_before_rename:
            shim = os.environ.get("LOFTRA_STOP_SHIM")
            if not shim:
                self.skipTest("LOFTRA_STOP_SHIM names no stop-point library (ctest sets it)")
            folder = tempfile.mkdtemp(prefix="rename-stop-")
            self.addCleanup(shutil.rmtree, folder, True)
            mark = os.path.join(folder, "stopped")
            env = {"LD_PRELOAD": shim, "LOFTRA_STOP_BEFORE_RENAME": row.stop_before_rename, "LOFTRA_STOP_MARK": mark}
        rig = Watched(self, row.local, row.server, row.filters, actions=row.actions, engine_env=env,
                      engine_wrapper=harness.bound_by_modes() if row.bound_by_modes else None)
        s = rig.session
        s.memo["stop_mark"] = mark
        rig.merge_closed()
        for step in row.steps:
            step(self, s)
        agree(self, s, row.kept_local, either_side=row.either_side)
        for hold in row.holds:
            hold(self, s)
        nothing_left_working(self, s)
        rc, output = s.linked.stop()
        self.assertEqual(rc, 0, output[-20000:])

    def test_the_server_folder_removed(self):
        """Another client removes the session's server folder: the local
        folder is kept, and the engine says so once, as a session error
        notice and a log line, instead of trying again and again."""
        rig = Watched(self, HOUSE)
        s = rig.session
        rig.merge_closed()
        watched(self, s)
        agree(self, s)
        before = local_items(s.sync)
        done = s.done_count("/")
        model("model_remove", "/")(self, s)
        self.assertTrue(s.wait_until(lambda: s.done_count("/") > done and s.unfinished() == 0, WAIT),
                        s.diagnostics())
        self.assertEqual(local_items(s.sync), before)
        said = "The server folder of session %d was removed" % s.id
        self.assertEqual(s.engine.log().count(said), 1, s.diagnostics())
        # ERR_PULL_PATH_MISSING (-20, as the notice's unsigned number): the
        # session's server folder is gone.
        self.assertTrue(s.wait_until(lambda: any(
            n.get("notify") == "error" and n.get("session_id") == s.id and n.get("error_type") % (1 << 64) ==
            -20 % (1 << 64) for n in s.notices.taken()), WAIT), s.notices.taken())
        rc, output = s.linked.stop()
        self.assertEqual(rc, 0, output[-20000:])
        self.assertEqual(s.engine.log().count(said), 1)


    def test_echoes_reported_after_a_rename_onto_the_name(self):
        """`rm -r d; mv f d`, with the change feed's reports of the engine's
        own changes at d (the folder's removal, and its creation when it was
        made just before) read only once the rename is done: those echoes
        leave the file the rename put there as it is."""
        for made_since in (False, True):
            with self.subTest(made_since=made_since):
                folder = tempfile.mkdtemp(prefix="feed-gate-")
                self.addCleanup(shutil.rmtree, folder, True)
                gate = os.path.join(folder, "open")
                open(gate, "w").close()
                rig = Watched(self, HOUSE if not made_since else "echo f > f.txt",
                              actions={"pull_event": {"hold_until": gate}})
                s = rig.session
                rig.merge_closed()
                watched(self, s)
                agree(self, s)
                started_up(self, s)
                os.remove(gate)
                if made_since:
                    sh("mkdir d")(self, s)
                    self.assertTrue(s.wait_until(lambda: sqlite(
                        s.event_db, "SELECT syncID FROM event_table WHERE path = '/d';").strip() not in ("", "0"),
                        WAIT), s.diagnostics())
                stopped_engine([sh("rm -r d && mv f.txt d")])(self, s)
                # The rename is done once the file's record is at the
                # folder's name (file type 0).
                self.assertTrue(s.wait_until(lambda: sqlite(
                    s.event_db, "SELECT fileType FROM event_table WHERE path = '/d';").split() == ["0"], WAIT),
                    s.diagnostics())
                mode = os.stat(s.local("/d")).st_mode
                open(gate, "w").close()
                self.assertTrue(s.wait_until(lambda: s.idle([]), WAIT), "never idle\n" + s.diagnostics())
                agree(self, s)
                self.assertEqual((read(s.local("/d")), os.stat(s.local("/d")).st_mode), (b"f\n", mode))
                recycled = [os.path.join(f, n) for f, _, names in os.walk(os.path.join(s.sync, WORKING, RECYCLE))
                            for n in names]
                self.assertEqual(recycled, [], s.diagnostics())
                rc, output = s.linked.stop()
                self.assertEqual(rc, 0, output[-20000:])

    def held_at_the_gate(self, s, gate, first, action, member, path, then, queued, kind, at):
        """The gate shut, `first` run until the server holds the engine's
        `action` request whose `member` names `path`; then `then` run until
        the engine has queued its `queued` event of the `kind` at `at`; then
        the gate opened."""
        os.remove(gate)
        seen = len(s.linked.server_requests())
        sh(first)(self, s)
        self.assertTrue(s.wait_until(lambda: any(
            r.get("action") == action and r["request"].get(member) == s.server_path(path)
            for r in s.linked.server_requests()[seen:]), WAIT), s.diagnostics())
        sh(then)(self, s)
        self.assertTrue(s.wait_until(lambda: "PushEvent = [Event<%s>[%d]{source: local, type: %s, path: '%s'," % (
            queued, s.id, kind, at) in s.engine.log(), WAIT), s.diagnostics())
        open(gate, "w").close()

    def test_a_folder_removed_a_file_moved_onto_its_name_and_moved_on(self):
        """`rm -r d; mv f d; mv d g`, d holding another client's link, while
        the removal of a file in d is still on its way: the folder's
        removal waits for it and is then sent, the file arrives at g, and
        nothing of the folder is left on the server."""
        folder = tempfile.mkdtemp(prefix="remove-gate-")
        self.addCleanup(shutil.rmtree, folder, True)
        gate = os.path.join(folder, "open")
        open(gate, "w").close()
        rig = Watched(self, HOUSE, actions={"remove": {"hold_until": gate}})
        s = rig.session
        rig.merge_closed()
        watched(self, s)
        model("model_put", "/d/link", file_type="symlink", content="y.txt")(self, s)
        agree(self, s)
        # Every event is in the engine's queue before the removal goes on.
        self.held_at_the_gate(s, gate, "rm d/y.txt", "remove", "path", "/d/y.txt", "rm -r d && mv f.txt d && mv d g",
                              "FileRenameEvent", "file", "/d")
        agree(self, s)
        self.assertEqual(read(s.local("/g")), b"f\n")
        rc, output = s.linked.stop()
        self.assertEqual(rc, 0, output[-20000:])

    def test_a_file_moved_into_a_folder_being_moved_then_removed_with_it(self):
        """`mv d e; mv f e/g; rm -r e` while the server has not answered the
        folder's move yet: the file's move waits for it, and nothing of
        the folder, the file or their old names is left on either side."""
        folder = tempfile.mkdtemp(prefix="rename-gate-")
        self.addCleanup(shutil.rmtree, folder, True)
        gate = os.path.join(folder, "open")
        open(gate, "w").close()
        # Only the first move waits at the gate; the set-up makes none.
        rig = Watched(self, HOUSE, actions={"rename": [{"hold_until": gate}, {}]})
        s = rig.session
        rig.merge_closed()
        watched(self, s)
        agree(self, s)
        self.held_at_the_gate(s, gate, "mv d e", "rename", "src_path", "/d", "mv f.txt e/g && rm -r e",
                              "FileRemoveEvent", "dir", "/e")
        agree(self, s)
        self.assertEqual(sorted(local_items(s.sync)), ["/watched-0.txt"], s.diagnostics())
        rc, output = s.linked.stop()
        self.assertEqual(rc, 0, output[-20000:])

    def test_download_of_a_version_renamed_then_changed(self):
        """Another client renames an empty file, and puts a new version of it
        while the engine's download of the renamed one waits: the server's
        version stays the newest, and the engine records it once it arrives
        (both sides agree on its sync id)."""
        folder = tempfile.mkdtemp(prefix="download-gate-")
        self.addCleanup(shutil.rmtree, folder, True)
        gate = os.path.join(folder, "open")
        open(gate, "w").close()
        rig = Watched(self, "touch empty.txt", actions={action: {"hold_until": gate}
                                                        for action in ("download", "resume_download")})
        s = rig.session
        rig.merge_closed()
        watched(self, s)
        model("model_put", "/s.txt", content="", mtime=1600009000)(self, s)
        agree(self, s)
        os.remove(gate)
        seen = len(s.linked.server_requests())
        model("model_rename", "/s.txt", to="/r.txt")(self, s)
        self.assertTrue(s.wait_until(lambda: any(
            r.get("action") in ("download", "resume_download") and r["request"].get("path") == s.server_path("/r.txt")
            for r in s.linked.server_requests()[seen:]), WAIT), s.diagnostics())
        model("model_put", "/r.txt", content="", mtime=1600009100)(self, s)
        open(gate, "w").close()
        agree(self, s)

    def test_a_rename_after_a_delta_the_server_could_not_apply(self):
        """A file appended to goes up as a delta the server cannot apply
        (its copy cannot be patched under a 255-byte name), so it asks for
        the whole file; the user renames the file meanwhile: the server's
        item follows the rename, no old name is left beside the new one."""
        folder = tempfile.mkdtemp(prefix="upload-gate-")
        self.addCleanup(shutil.rmtree, folder, True)
        gate = os.path.join(folder, "open")
        open(gate, "w").close()
        name = "d" * 251 + ".txt"
        rig = Watched(self, "printf 'first version\\n' > %s" % name, actions={"upload": {"hold_until": gate}})
        s = rig.session
        rig.merge_closed()
        watched(self, s)
        agree(self, s)
        os.remove(gate)
        seen = len(s.linked.server_requests())

        def delta_of_the_append():
            for r in s.linked.server_requests()[seen:]:
                if r.get("action") != "upload":
                    continue
                parts = [r["request"]] + [m for m in r["request"].get("@bodies", []) if isinstance(m, dict)]
                if any(isinstance(m.get("file"), dict) and m["file"].get("is_delta") for m in parts):
                    return True
            return False
        sh("printf 'appended\\n' >> %s" % name)(self, s)
        self.assertTrue(s.wait_until(delta_of_the_append, WAIT), s.diagnostics())
        sh("mv %s renamed.txt" % name)(self, s)
        open(gate, "w").close()
        agree(self, s)
        self.assertIn("Send whole file instead.", s.engine.log())



def _row_test(row):
    def test(self):
        self.play(row)
    test.__doc__ = row.doc
    return test


for _row in ROWS + MOVES:
    setattr(BackupRowsTest, "test_" + _row.name, _row_test(_row))



# ---- faults: the programs killed mid-work, the watcher's reports lost ------------------

HELD = 600  # a held request outlives the row; the server goes with it


def killed_and_started(t, s):
    """kill -9 of the engine, then an engine started again on the same
    folders with its session added, as the application does at start.
    Notes in the memo what was recorded and sent before the kill."""
    s.engine.proc.kill()
    s.engine.proc.wait(30)
    note_recorded(s)
    s.linked.start_engine()
    s.add_again()


def note_recorded(s):
    """Notes in the memo what is recorded and what the server has logged so
    far, for nothing_twice."""
    rows = sqlite(s.event_db, "SELECT path FROM event_table WHERE isExist = 1 AND syncID > 0;")
    s.memo["recorded"] = set(rows.split())
    s.memo["records"] = len(s.server.records())


def nothing_twice(t, s):
    """No conflict copy; nothing recorded before the kill fetched again."""
    t.assertEqual([p for p in local_items(s.sync) if CONFLICT.search(p)], [])
    again = [r["path"] for r in s.server.records()[s.memo.get("records", 0):]
             if r.get("event") == "download_body" and
             r["path"][len(s.remote.rstrip("/")):] in s.memo.get("recorded", ())]
    t.assertEqual(again, [])


class WatchedFaultTest(unittest.TestCase):
    """The end-to-end rows under faults: each ends with both sides agreeing
    and nothing lost, duplicated or left half-made in the working folder."""

    def settle(self, s, kept_local=(), times=True):
        agree(self, s, kept_local, times)
        nothing_left_working(self, s)
        nothing_twice(self, s)
        rc, output = s.linked.stop()
        self.assertEqual(rc, 0, output[-20000:])

    def test_engine_killed_during_the_first_merge(self):
        # The fourth upload of the merge is held: three are done and
        # recorded, the rest not begun, when the engine is killed.
        local = ("mkdir -p a/b c && for i in $(seq 12); do head -c $((i * 700)) /dev/urandom > a/f$i.bin; done && "
                 "for i in $(seq 6); do echo $i > a/b/g$i.txt; echo $i > c/h$i.txt; done")
        rig = Watched(self, local, SERVER_TREE, actions={"upload": [{}, {}, {}, {"hold": HELD}, {}]})
        s = rig.session
        self.assertTrue(s.wait_until(lambda: len(s.requests("upload")) >= 4, WAIT), s.diagnostics())
        killed_and_started(self, s)
        rig.merge_closed()
        self.settle(s)

    def test_engine_killed_during_a_pull_batch(self):
        # Another client adds three files; the second download of the
        # batch is held when the engine is killed.
        rig = Watched(self, "echo base > base.txt",
                      actions={action: [{}, {"hold": HELD}, {}] for action in ("download", "resume_download")})
        s = rig.session
        rig.merge_closed()
        # The folder first, as a server's journal records it.
        model("model_put", "/feed", file_type="dir")(self, s)
        for i in range(3):
            model("model_put", "/feed/n%d.bin" % i, content_hex=random.Random(i).randbytes(9000).hex())(self, s)
        self.assertTrue(s.wait_until(lambda: len(s.requests("download") + s.requests("resume_download")) >= 2, WAIT),
                        s.diagnostics())
        killed_and_started(self, s)
        # Times left out: a file fetched whole before the kill but not yet
        # recorded is taken as it is after the restart, with its local time
        # and no server time in its record.
        self.settle(s, times=False)

    def test_watcher_killed_and_started_again(self):
        """The engine reconnects to a watcher started again and rescans:
        what changed while no watcher ran is found. Meanwhile it cannot see
        local changes, and its status does not call the session up to date."""
        rig = Watched(self, TREE)
        s = rig.session
        rig.merge_closed()
        watched(self, s)
        self.assertTrue(s.wait_until(lambda: s.state() == "uptodate", WAIT), s.diagnostics())
        os.kill(rig.daemon.pid, signal.SIGKILL)
        self.assertTrue(s.wait_until(lambda: not rig.daemon.alive(), 30))
        self.assertTrue(s.wait_until(lambda: s.state() == "syncing", 30), s.listed())
        sh("echo gone-while-down >> docs/plan.txt && mkdir while-down && echo x > while-down/new.txt")(self, s)
        self.assertEqual(s.state(), "syncing")
        start_watcher_again(self, rig.daemon)
        agree(self, s)
        self.assertTrue(s.wait_until(lambda: s.state() == "uptodate", WAIT), s.listed())
        self.settle(s)

    def test_watcher_queue_overflow(self):
        """More changes than the kernel queues while the watcher is held:
        the reports are lost, the engine rescans and misses nothing."""
        rig = Watched(self, "echo a > a.txt && echo b > b.txt")
        s = rig.session
        rig.merge_closed()
        watched(self, s)
        with open("/proc/sys/fs/inotify/max_queued_events") as f:
            limit = int(f.read())
        os.kill(rig.daemon.pid, signal.SIGSTOP)
        try:
            # Two files in turn, so the kernel cannot fold repeats into one.
            a, b = s.local("/a.txt"), s.local("/b.txt")
            for i in range(limit // 2 + 100):
                os.utime(a, (1500000000 + i, 1500000000 + i))
                os.utime(b, (1500000000 + i, 1500000000 + i))
            sh("echo more >> a.txt && mkdir after && echo c > after/c.txt")(self, s)
        finally:
            os.kill(rig.daemon.pid, signal.SIGCONT)
        self.settle(s)
        self.assertIn("Rescan directory '/'", s.engine.log())


def small_volume(t, folder):
    """A tmpfs of its own at `folder`, kept mounted beside it too
    (`folder`-volume) so that `folder` can be unmounted and mounted again
    with its content; all unmounted at the test's end. Skips the test where
    this process may not mount one."""
    if os.geteuid() != 0:
        t.skipTest("mounting a tmpfs needs root")
    volume = folder + "-volume"
    os.makedirs(volume)
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", volume], capture_output=True, text=True,
                          timeout=60)
    if done.returncode != 0:
        t.skipTest("mounting a tmpfs was refused: " + done.stderr.strip())
    t.addCleanup(subprocess.run, ["umount", "-l", volume], capture_output=True, timeout=60)
    mount_again(folder)
    t.addCleanup(subprocess.run, ["umount", "-l", folder], capture_output=True, timeout=60)


def mount_again(folder):
    subprocess.run(["mount", "--bind", folder + "-volume", folder], check=True, capture_output=True, timeout=60)


def unmount(folder):
    subprocess.run(["umount", folder], check=True, capture_output=True, timeout=60)


def move_away(folder):
    os.rename(folder, folder + "-moved")


def move_back(folder):
    os.rename(folder + "-moved", folder)


class SessionVolumeTest(unittest.TestCase):
    """The session folder gone from its volume while the engine is
    stopped: its disk not mounted (the folder is the empty mount point on
    the parent's volume) or the folder missing. The engine started again
    refuses the session, sends and fetches nothing, and takes it once the
    folder is back, with both sides as they were."""

    def test_session_folder_gone_at_restart(self):
        # row, mirror mode (no merge), on a volume of its own, what happens
        # to the folder, how it comes back, the refusal
        rows = [("not mounted, mirror", True, True, unmount, mount_again, "Syncfolder Not Mounted"),
                ("not mounted, merge", False, True, unmount, mount_again, "Syncfolder Not Mounted"),
                ("missing", False, False, move_away, move_back, "Syncfolder Miss")]
        for row, mirror, mounted, gone, back, refusal in rows:
            with self.subTest(row):
                rig = Watched(self, TREE, session={"sync_mode": mirror},
                              folder=(lambda sync: small_volume(self, sync)) if mounted else None)
                s = rig.session
                rig.merge_closed()
                agree(self, s)
                before = server_items(s)[0]
                rc, output = s.linked.stop()
                self.assertEqual(rc, 0, output[-20000:])
                gone(s.sync)
                s.linked.start_engine()
                s.engine, s.notices = s.linked.engine, s.linked.notices
                reply = s.engine.request(s.add_request)
                self.assertEqual(reply.get("error"), refusal, "%r\n%s" % (reply, s.diagnostics()))
                # Refused: the session is not the engine's, so nothing of it
                # runs; the application would not resume it.
                self.assertNotIn(s.id, [e.get("session_id") for e in s.status().get("session_list") or []])
                if mounted:
                    self.assertEqual(os.listdir(s.sync), [], "written on the parent's volume")
                self.assertEqual(server_items(s)[0], before)
                back(s.sync)
                s.add_again()
                agree(self, s)
                self.assertEqual(server_items(s)[0], before)
                rc, output = s.linked.stop()
                self.assertEqual(rc, 0, output[-20000:])


    def test_volume_unmounted_under_the_engine(self):
        """umount -l of the session folder's own volume while the engine
        runs leaves the empty mount point: the session stops with its
        notice and removes nothing on the server; mounted again and
        resumed, both sides agree as before."""
        if not in_own_mounts(self):
            return
        rig = Watched(self, TREE, folder=lambda sync: loop_volume(self, sync))
        s = rig.session
        rig.merge_closed()
        agree(self, s)
        before = server_items(s)[0]
        subprocess.run(["umount", "-l", s.sync], check=True, capture_output=True, timeout=60)
        self.stopped(s, NOT_MOUNTED, before)
        self.assertEqual(os.listdir(s.sync), [], "written on the parent's volume")
        mount_loop_again(s.sync)
        s.resume()
        agree(self, s)
        self.assertEqual(server_items(s)[0], before)
        self.assertEqual(s.requests("remove"), [])

    def test_server_change_while_the_volume_is_gone_comes_down_once_resumed(self):
        """Another client's change reported while the session is stopped
        for its lost volume finds the session stopped and is not fetched
        then; mounted again and resumed, the session fetches it and follows
        the server's later changes."""
        if not in_own_mounts(self):
            return
        # The long poll held when the session stops is the one that reports
        # the change: no new one, which would leave the stopped session
        # out, is asked for meanwhile.
        rig = Watched(self, TREE, folder=lambda sync: loop_volume(self, sync), idle_hold=HELD)
        s = rig.session
        rig.merge_closed()
        agree(self, s)

        def held_poll():
            # The model_* requests are this test's own.
            engine = [r for r in s.linked.server_requests() if not str(r.get("action")).startswith("model_")]
            return (s.unfinished() == 0 and bool(engine) and engine[-1].get("action") == "long_poll" and
                    bool(engine[-1]["request"].get("subscribe")))
        self.assertTrue(s.wait_until(held_poll, WAIT), "no long poll held for the session\n" + s.diagnostics())
        subprocess.run(["umount", "-l", s.sync], check=True, capture_output=True, timeout=60)
        self.stopped(s, NOT_MOUNTED, server_items(s)[0])
        model("model_put", "/during.txt", content="put while stopped\n", mtime=1600009000)(self, s)
        self.assertTrue(s.engine.wait_log("session '%d' is paused, ignore pull event this time." % s.id, WAIT),
                        s.diagnostics())
        mount_loop_again(s.sync)
        s.resume()
        arrives("/during.txt", b"put while stopped\n")(self, s)
        model("model_put", "/after.txt", content="put once resumed\n", mtime=1600009100)(self, s)
        arrives("/after.txt", b"put once resumed\n")(self, s)
        agree(self, s)
        self.assertEqual(s.requests("remove"), [])

    def test_folder_emptied_while_the_engine_was_stopped(self):
        """Every item of the session folder gone while the engine was
        stopped reads as a volume not mounted under it: the started engine
        stops the session with the notice and removes nothing; with the
        items back and the session resumed, both sides agree as before."""
        rig = Watched(self, TREE)
        s = rig.session
        rig.merge_closed()
        agree(self, s)
        before = server_items(s)[0]
        rc, output = s.linked.stop()
        self.assertEqual(rc, 0, output[-20000:])
        aside = s.sync + "-aside"
        os.mkdir(aside)
        for name in os.listdir(s.sync):
            if name != WORKING:
                os.rename(os.path.join(s.sync, name), os.path.join(aside, name))
        s.linked.start_engine()
        s.add_again()
        self.stopped(s, NOT_MOUNTED, before)
        for name in os.listdir(aside):
            os.rename(os.path.join(aside, name), os.path.join(s.sync, name))
        s.resume()
        agree(self, s)
        self.assertEqual(server_items(s)[0], before)
        self.assertEqual(s.requests("remove"), [])

    def stopped(self, s, code, before):
        """The session stopped with the notice `code`, the server as `before`."""
        def told():
            return any(n.get("notify") == "error" and n.get("session_id") == s.id and
                       n.get("error_type") % (1 << 64) == code % (1 << 64) for n in s.notices.taken())
        self.assertTrue(s.wait_until(told, WAIT), s.diagnostics())
        self.assertTrue(s.wait_until(lambda: s.state() == "pause", WAIT), s.diagnostics())
        self.assertEqual(s.requests("remove"), [])
        self.assertEqual(server_items(s)[0], before)


NOT_MOUNTED = -30  # the session error "sync folder not mounted"


def in_own_mounts(t):
    """harness.in_own_mounts for a test of this file."""
    return harness.in_own_mounts(t, __file__, ["--engine", harness.ENGINE, "--watch", watch_test.WATCH],
                                 ("mkfs.ext4",))


LOOPS = {}  # mount point -> its loop device


def loop_volume(t, folder):
    """An ext4 file system on a loop device of the test's own, mounted at
    `folder` (its lost+found taken away, so that the folder is empty);
    unmounted and the device let go at the test's end."""
    image = folder + ".img"
    with open(image, "wb") as f:
        f.truncate(32 << 20)
    subprocess.run(["mkfs.ext4", "-q", "-F", image], check=True, capture_output=True, timeout=120)
    LOOPS[folder] = subprocess.run(["losetup", "--find", "--show", image], check=True, capture_output=True, text=True,
                                   timeout=60).stdout.strip()
    t.addCleanup(subprocess.run, ["losetup", "-d", LOOPS[folder]], capture_output=True, timeout=60)
    mount_loop_again(folder)
    t.addCleanup(subprocess.run, ["umount", "-l", folder], capture_output=True, timeout=60)
    os.rmdir(os.path.join(folder, "lost+found"))


def mount_loop_again(folder):
    subprocess.run(["mount", LOOPS[folder], folder], check=True, capture_output=True, timeout=60)


RENAMED = random.Random(8).randbytes(30000)  # within what one model_put carries


class RenameKillTest(unittest.TestCase):
    """A rename that crosses the engine and the server, the engine killed
    -9 half-way and started again: one item at the new path on both sides,
    none at the old, its bytes intact."""

    settle = WatchedFaultTest.settle

    def renamed(self, s, old, new):
        self.settle(s)
        local, (server, _) = local_items(s.sync), server_items(s)
        for side, items in (("local", local), ("server", server)):
            self.assertNotIn(old, items, side)
            self.assertEqual(items.get(new, (None, None))[:2], ("file", RENAMED), side)
        self.assertEqual(sqlite(s.event_db, "SELECT path FROM event_table WHERE isExist = 1 AND path IN ('%s', '%s');"
                                % (old, new)).split(), [new])

    def test_local_rename_whose_reply_never_came(self):
        # The server renames, then holds its reply: the engine is killed
        # not knowing the rename was done.
        rig = Watched(self, actions={"rename": [{"hold_reply": HELD}, {}]})
        s = rig.session
        rig.merge_closed()
        watched(self, s)
        os.makedirs(s.local("/docs"))
        with open(s.local("/docs/report.bin"), "wb") as f:
            f.write(RENAMED)
        agree(self, s)
        # No event of the file still queued, or the rename would go as a
        # removal and an upload.
        self.assertTrue(s.wait_until(lambda: WatchedSessionTest.idle(s, "/docs/report.bin"), WAIT), s.diagnostics())
        sh("mv docs/report.bin docs/final.bin")(self, s)
        self.assertTrue(s.server.wait_for(lambda r: r.get("event") == "reply_held" and r.get("action") == "rename",
                                          WAIT), s.diagnostics())
        killed_and_started(self, s)
        self.renamed(s, "/docs/report.bin", "/docs/final.bin")
        # Not knowing its rename was carried out, the started engine takes
        # the file at the new path for a new one and sends it once more;
        # never again, never under the old path.
        sent = [r["request"].get("path") for r in s.server.records()[s.memo["records"]:]
                if r.get("event") == "request" and r.get("action") in ("upload", "resume_upload")]
        self.assertIn(sent, ([], [s.server_path("/docs/final.bin")]))

    def test_server_rename_killed_after_a_local_move(self):
        shim = os.environ.get("LOFTRA_STOP_SHIM")
        if not shim:
            self.skipTest("LOFTRA_STOP_SHIM names no stop-point library (ctest sets it)")
        # The server's rename comes through the feed as a removal of the old
        # path and the item at the new one: the engine moves the old file to
        # the recycle folder and places the new one, each a rename().
        for row, text in (("the new path placed", "final.bin"), ("the old path recycled", RECYCLE + "/")):
            with self.subTest(row):
                folder = tempfile.mkdtemp(prefix="rename-stop-")
                self.addCleanup(shutil.rmtree, folder, True)
                mark = os.path.join(folder, "stopped")
                rig = Watched(self, server={"/docs/report.bin": {"content_hex": RENAMED.hex(), "mtime": 1600000000}},
                              engine_env={"LD_PRELOAD": shim, "LOFTRA_STOP_AFTER_RENAME": text + "|1",
                                          "LOFTRA_STOP_MARK": mark})
                s = rig.session
                rig.merge_closed()
                watched(self, s)
                agree(self, s)
                model("model_rename", "/docs/report.bin", to="/docs/final.bin")(self, s)
                self.assertTrue(s.wait_until(lambda: os.path.exists(mark), WAIT), s.diagnostics())
                s.linked.engine_env = None
                killed_and_started(self, s)
                self.renamed(s, "/docs/report.bin", "/docs/final.bin")


class ServerRestartTest(unittest.TestCase):
    settle = WatchedFaultTest.settle

    def test_server_killed_and_started_again_mid_pull(self):
        """The model server killed -9 while the engine fetches a batch of
        its changes, then started again on the same port with its items,
        journal and sync ids: the engine, never restarted, reconnects and
        both sides agree, nothing lost or fetched twice."""
        rig = Watched(self, "echo base > base.txt", kept_state=True,
                      actions={action: [{}, {"hold": HELD}, {}] for action in ("download", "resume_download")})
        s = rig.session
        rig.merge_closed()
        model("model_put", "/feed", file_type="dir")(self, s)
        # Exec bits and times of their own: the download cut by the kill is
        # taken up again after the restart, and must place them too.
        for i in range(3):
            model("model_put", "/feed/n%d.bin" % i, content_hex=random.Random(i).randbytes(9000).hex(), exec_bit=1,
                  mtime=1600000000 + i)(self, s)
        self.assertTrue(s.wait_until(lambda: len(s.requests("download") + s.requests("resume_download")) >= 2, WAIT),
                        s.diagnostics())
        note_recorded(s)
        before = s.linked.model("model_journal", view_id=VIEW)
        with open(s.server.scenario_path) as f:
            scenario = json.load(f)
        scenario.pop("actions")
        s.server.kill_and_start(scenario)
        after = s.linked.model("model_journal", view_id=VIEW)
        self.assertEqual(after, before)
        # The same engine process agrees with the server started again, and
        # has stored the server's last sync id of the folder: read at each
        # look, as what the engine sends after the restart moves it on.
        def stored_the_last():
            last = str(s.linked.model("get_max_sync_id", view_id=VIEW, path=s.remote)["max_sync_id"])
            return sqlite(s.event_db, "SELECT value FROM config_table WHERE key = 'sync_id';").strip() == last
        self.assertTrue(s.wait_until(stored_the_last, WAIT), s.diagnostics())
        self.settle(s)


def start_watcher_again(t, daemon):
    """loftra-watch started again with the options and socket it had."""
    env = dict(os.environ)
    for var in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"):
        env[var] = (env[var] + ":" if env.get(var) else "") + "log_path=" + daemon.reports
    done = subprocess.run(daemon.argv, capture_output=True, text=True, timeout=60, env=env)
    t.assertEqual(done.returncode, 0, done.stderr)
    pid = None
    deadline = time.monotonic() + 30
    while pid is None and time.monotonic() < deadline:
        try:
            with open(daemon.pid_file) as f:
                text = f.read()
            pid = int(text) if text.endswith("\n") else None
        except (FileNotFoundError, ValueError):
            pass
        # The pid file a killed daemon left names it until the new one writes.
        if pid == daemon.pid:
            pid = None
        if pid is None:
            time.sleep(0.02)
    t.assertIsNotNone(pid, "no pid file")
    daemon.pid = pid


def main():
    # What is left of the arguments goes on to harness.main.
    watch_test.WATCH = harness.take_program(sys.argv, "--watch", __doc__)
    if watch_test.WATCH is None:
        return 2
    return harness.main(__doc__)


if __name__ == "__main__":
    sys.exit(main())
