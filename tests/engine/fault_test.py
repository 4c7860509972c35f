#!/usr/bin/env python3
"""The fault table of the loftra-engine program, on the real processes: the
engine killed at each step of a transfer and started again, the storage
server cut or restarted mid-reply, a full disk, a file changed while it is
uploaded and hostile server replies. Each row says what is done and what
must hold afterwards: the server and the local folder converge, nothing is
lost, duplicated or half-written, nothing outside the session root is
touched, and the engine keeps running.

The storage server's scenario holds the engine at the step a row names
(a held request or reply, a paused body), the test waits for the server's
log record of that step and only then kills the engine it started.

Usage: fault_test.py --engine PATH [unittest options]
"""

import contextlib
import json
import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import harness
from harness import FILTER_TEXT, RECYCLE, WORKING, Engine, StorageServer, sqlite, write_file
import pstream_peer as codec

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import processes  # noqa: E402

SESSION = 11
CONNECTION = 7
SERVER_SESSION = "sid-fault"
HB_ID = "hb-fault"
# Above 524288 bytes an upload is resumable.
BIG = 1200 * 1024
SMALL = 200 * 1024
# Every file passes the session's white list.
WHITE_LIST_ALL = FILTER_TEXT + '[File]\nwhite_ext = "*"\n'
HELD = 600  # a held step outlives the row; the server goes with it
CONVERGE = 120
# The engine's error code of a full local disk, as its notices carry it.
LOCAL_DISK_FULL = -22


def content(size, seed):
    return random.Random(seed).randbytes(size)


def md4(data):
    out = subprocess.run(["openssl", "dgst", "-md4", "-provider", "legacy", "-provider", "default", "-r"],
                         input=data, capture_output=True, check=True, timeout=60).stdout
    return out.split()[0].decode()


def write_under(root, path, data):
    """Writes `data` at the session path `path` below `root`."""
    full = os.path.join(root, path.lstrip("/"))
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except (FileNotFoundError, IsADirectoryError):
        return None


def tree(root, skip=()):
    """Relative paths of the files and links under root."""
    found = set()
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in skip]
        for name in files:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


@contextlib.contextmanager
def environment(values):
    """os.environ with `values` for the processes started inside."""
    saved = {k: os.environ.get(k) for k in values}
    os.environ.update(values)
    try:
        yield
    finally:
        for k, v in saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v


def sent(record, action):
    return record.get("event") == "request" and record.get("action") == action


class Server(StorageServer):
    """The test storage server on a port that survives its restart."""

    def __init__(self, folder, scenario, port=0):
        self.folder = folder
        self.scenario = scenario
        self.log_path = os.path.join(folder, "server.log")
        self.cert, self.key = harness.certificate()
        self.start(port)

    def start(self, port):
        scenario_path = os.path.join(self.folder, "scenario.json")
        with open(scenario_path, "w") as f:
            json.dump(self.scenario, f)
        # The port was just given up: a moment may pass before it binds again.
        for _ in range(50):
            self.proc = subprocess.Popen([sys.executable, "-B", os.path.join(harness.PEERS, "storage_server.py"),
                                          "--scenario", scenario_path, "--log", self.log_path, "--cert", self.cert,
                                          "--key", self.key, "--port", str(port)],
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            ready = self.proc.stdout.readline().split()
            if ready and ready[0] == "READY":
                self.port = int(ready[1])
                return
            self.proc.wait()
            self.proc.stdout.close()
            time.sleep(0.2)
        raise AssertionError("the storage server did not start on port %d" % port)

    def restart(self, scenario=None):
        self.close()
        if scenario is not None:
            self.scenario = scenario
        self.start(self.port)


class Rig:
    """One storage server, one session folder and the engine serving it,
    started again with the same options after a kill."""

    def __init__(self, test, actions=None, items=None, sync_parent=None, cleanup=None, **scenario):
        self.test = test
        # A row's processes end with the row (`cleanup` of its ExitStack),
        # not with the whole table.
        self.cleanup = cleanup or test.addCleanup
        self.dir = tempfile.mkdtemp(prefix="engine-fault-")
        self.cleanup(shutil.rmtree, self.dir, True)
        self.data = os.path.join(self.dir, "data")
        self.store = os.path.join(self.dir, "store")
        self.recv = os.path.join(self.dir, "recv")
        for d in (self.data, self.store, self.recv):
            os.mkdir(d)
        self.system_filter = os.path.join(self.data, "filter")
        write_file(self.system_filter, FILTER_TEXT)
        write_file(self.system_filter + "-v4150", FILTER_TEXT)
        # The session root with a sentinel beside it that nothing may touch.
        self.top = os.path.join(sync_parent or self.dir, "session")
        self.sync = os.path.join(self.top, "sync")
        self.config = os.path.join(self.dir, "config")
        os.makedirs(self.sync)
        self.sentinel = os.path.join(self.top, "sentinel.txt")
        write_file(self.sentinel, "sentinel\n")
        for f in ("blacklist.filter", "force-hash-check-list.filter"):
            write_file(os.path.join(self.config, "conf", f), FILTER_TEXT)
        write_file(os.path.join(self.config, "conf", "whitelist.filter"), WHITE_LIST_ALL)
        self.event_db = os.path.join(self.config, "db", "event-db.sqlite")
        # Like a real server it checks the MD4 of what it receives and
        # refuses an upload against a stale version.
        scenario.setdefault("verify_hash", True)
        scenario.setdefault("check_sync_id", True)
        scenario.update({"sessions": [SERVER_SESSION], "database_id": HB_ID, "store_dir": self.store, "recv_dir": self.recv,
                         "actions": actions or {}, "items": items or {}})
        self.server = Server(self.dir, scenario)
        self.cleanup(self.server.close)
        self.options = {"fstat_db_path": os.path.join(self.data, "file-status.sqlite"),
                        "filter_db_path": os.path.join(self.data, "filter.sqlite"),
                        "history_db_path": os.path.join(self.data, "history.sqlite"),
                        "system_filter_path": self.system_filter,
                        "watcher_socket_path": os.path.join(self.dir, "no-watcher.sock")}
        self.engine = None
        self.levels = None  # more log components' levels, one "name=level" a line
        self.notices = []

    # -- the engine

    def start(self):
        """Starts the engine and brings the session up as the desktop
        application does after its own start."""
        # The pool's debug lines tell when the session's start-up passes end
        # (start_up_over); a later line of a test's own levels wins.
        self.engine = Engine(options=self.options, levels="event_mgr_debug=7\n" + (self.levels or ""))
        engine = self.engine
        self.cleanup(self.stop_engine, engine)
        engine.await_port()
        threading.Thread(target=self._drain, args=(engine,), daemon=True).start()
        ok = {"ack": "ok"}
        self.request({"action": "link", "device_uuid": "uuid-fault"}, ok)
        # Linked with the server's own build and database id, as the
        # desktop application does; the engine drops a route whose server
        # reports others.
        self.request({"action": "link_connection", "connection_id": CONNECTION, "connection_mode": 1,
                      "server_ip": "127.0.0.1", "server_port": self.server.port, "session": SERVER_SESSION,
                      "use_ssl": True, "ssl_allow_untrust": True, "protocol_version": 70, "hb_id": HB_ID,
                      "server_name": "127.0.0.1", "find_connection": False, "package_major": 6,
                      "package_minor": 2, "package_version": 4350}, ok)
        self.request({"action": "add_session", "connection_id": CONNECTION, "session_id": SESSION, "view_id": 3,
                      "config_path": self.config, "sync_folder": self.sync}, ok)
        self.request({"action": "resume", "session_id": SESSION}, ok)
        self.test.assertTrue(engine.wait_log("Resume session %d by session id." % SESSION), engine.log())
        return engine

    def _drain(self, engine):
        # The desktop application reads every notice; so does the test.
        listener = engine.listener
        while engine.proc.poll() is None:
            try:
                message = listener.receive(1)
            except (socket.timeout, OSError):
                continue
            if message is not None:
                self.notices.append(message)

    def request(self, message, expect=None):
        reply = self.engine.request(message)
        if expect is not None:
            self.test.assertEqual(reply, expect, message)
        return reply

    def kill(self):
        """kill -9 of the engine this rig started."""
        self.engine.proc.kill()
        self.engine.proc.wait(60)

    def stop_engine(self, engine):
        try:
            with open(os.path.join(engine.dir, "stdout"), errors="replace") as f:
                out = f.read()
        except FileNotFoundError:
            out = ""
        engine.close()
        # Whatever sanitizer the engine was built with has nothing to say.
        for report in ("ERROR: AddressSanitizer", "runtime error:", "WARNING: ThreadSanitizer"):
            self.test.assertNotIn(report, out)

    def alive(self):
        self.test.assertIsNone(self.engine.proc.poll(), self.engine.log()[-4000:])
        self.test.assertEqual(self.request({"action": "get_status"})["ack"], "ok")

    # -- work

    def upload(self, path):
        self.request({"action": "add_event", "session_id": SESSION, "type": "upload", "path": path,
                      "file_type": "file"}, {"ack": "ok"})

    def start_up_over(self):
        return harness.start_up_over(self.engine.log(), SESSION)

    def queue_download(self, path, data, sync_id=5, after_start_up=True):
        """A server item held back by a filter, which a reload of the
        session's filter queues for download; by default once the
        session's start-up passes are over."""
        # The item is on the server's disk only, not in its listing: a
        # start-up merge that ran after the download would take the copy for
        # one the server removed, and remove it. A real server lists it.
        if after_start_up:
            self.wait_until(self.start_up_over, "the session's start-up passes")
        # The account is in the server's admin group (as the test server's
        # user information says), so every item may be read.
        sqlite(self.event_db, "UPDATE config_table SET value = '1' WHERE key = 'is_admin';")
        sqlite(self.event_db,
               "INSERT OR REPLACE INTO server_filter_table (isExist, fileType, filterType, syncID, maxSyncID, name,"
               " fileSize, fileModTime, fileCheckSum, path) VALUES (1, 0, 2, %d, %d, '%s', %d, %d, '%s', '%s');"
               % (sync_id, sync_id, os.path.basename(path), len(data), int(time.time()) - 60, md4(data),
                  path.replace("'", "''")))
        self.request({"action": "reload_session", "session_id": SESSION, "do_reload_filter": True}, {"ack": "ok"})

    def local(self, path):
        return read(os.path.join(self.sync, path.lstrip("/")))

    def write_local(self, path, data):
        write_under(self.sync, path, data)

    def stored(self, path):
        return read(os.path.join(self.store, path.lstrip("/")))

    def put_on_server(self, path, data):
        write_under(self.store, path, data)

    def record(self, path):
        """(syncID, fileSize, fileCheckSum) of the engine's record, or None."""
        out = sqlite(self.event_db, "SELECT syncID, fileSize, fileCheckSum FROM event_table WHERE path = '%s';"
                     % path.replace("'", "''")).strip()
        if not out:
            return None
        sync_id, size, checksum = out.split("|")
        return int(sync_id), int(size), checksum

    def wait_until(self, condition, what, timeout=CONVERGE):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.2)
        self.test.fail("%s did not happen within %ds\n--- engine log tail ---\n%s\n--- server ---\n%s"
                       % (what, timeout, self.engine.log()[-6000:] if self.engine else "",
                          "\n".join(str(r)[:300] for r in self.server.records()[-30:])))

    def wait_server(self, predicate, what, timeout=CONVERGE):
        self.wait_until(lambda: any(predicate(r) for r in self.server.records()), what, timeout)

    def converged_upload(self, path, data):
        """The server keeps exactly the local bytes and the engine recorded
        the upload with their size and hash."""
        # Waits for the record itself: an older record of the path may
        # stand until the new upload (or the change feed) replaces it.
        self.wait_until(lambda: self.stored(path) == data and (self.record(path) or (0,))[0] > 0 and
                        self.record(path)[1:] == (len(data), md4(data)), "upload of %s" % path)

    def check_clean(self, user_files, server_files=None):
        """Nothing duplicated, renamed for a conflict or left half-written
        where the user sees it; nothing touched outside the session root."""
        self.test.assertEqual(tree(self.sync, skip=(WORKING,)), set(user_files))
        # Nothing left behind in the engine's working folder either: no copy
        # a body was sent from, no delta, no partial download. The engine
        # removes a body's copy just after it records the upload, so the
        # check allows it that moment.
        working = os.path.join(self.sync, WORKING)
        deadline = time.monotonic() + 5
        while tree(working) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.test.assertEqual(tree(working), set())
        if server_files is not None:
            self.test.assertEqual(tree(self.store), set(server_files))
        self.test.assertEqual(read(self.sentinel), b"sentinel\n")
        self.test.assertEqual(sorted(os.listdir(self.top)), ["sentinel.txt", "sync"])


# ---- kill -9 at each step of a transfer -----------------------------------------

def held(action):
    return lambda r: sent(r, action)


def paused(action):
    return lambda r: r.get("event") == "body_paused" and r.get("action") == action


def reply_held(action):
    return lambda r: r.get("event") == "reply_held" and r.get("action") == action


def reply_paused(action):
    return lambda r: r.get("event") == "reply_paused" and r.get("action") == action


# (row, file size, the step the first request takes, the server record that
# shows the engine is there)
UPLOAD_KILLS = [
    ("resumable, before the request", BIG, {"resume_get_token": [{"hold": HELD}, {}]}, held("resume_get_token")),
    ("resumable, mid-body", BIG, {"resume_upload": [{"pause_body_after": 300000, "pause": HELD}, {}]},
     paused("resume_upload")),
    ("resumable, after the body before the commit", BIG, {"resume_upload": [{"hold": HELD}, {}]},
     held("resume_upload")),
    ("resumable, after the commit", BIG, {"resume_upload": [{"hold_reply": HELD}, {}]},
     reply_held("resume_upload")),
    ("plain, mid-body", SMALL, {"upload": [{"pause_body_after": 50000, "pause": HELD}, {}]}, paused("upload")),
    ("plain, after the body before the commit", SMALL, {"upload": [{"hold": HELD}, {}]}, held("upload")),
    ("plain, after the commit", SMALL, {"upload": [{"hold_reply": HELD}, {}]}, reply_held("upload")),
]

# A download above 524288 bytes is resumable: a token, then the transfer.
# Its commit is local and follows the body at once, so the last steps have
# no server step to hold at; the body paused just before its end stands
# for "after the body".
DOWNLOAD_KILLS = [
    ("before the request", {"resume_get_token": [{"hold": HELD}, {}]}, held("resume_get_token")),
    ("after the request, before the reply", {"resume_download": [{"hold": HELD}, {}]}, held("resume_download")),
    ("mid-body", {"resume_download": [{"pause_reply_after": 300000, "pause": HELD}, {}]},
     reply_paused("resume_download")),
    ("all but the last bytes of the body", {"resume_download": [{"pause_reply_after": BIG, "pause": HELD}, {}]},
     reply_paused("resume_download")),
]


class KillTest(unittest.TestCase):
    def test_upload_killed_at_each_step(self):
        for row, size, actions, step in UPLOAD_KILLS:
            with self.subTest(row), contextlib.ExitStack() as row_end:
                rig = Rig(self, actions, cleanup=row_end.callback)
                data = content(size, 1)
                rig.write_local("/docs/report.bin", data)
                rig.start()
                rig.upload("/docs/report.bin")
                rig.wait_server(step, "the held step")
                rig.kill()
                # Killed: the server has nothing or the whole file, never a part.
                self.assertIn(rig.stored("/docs/report.bin"), (None, data))
                self.assertEqual(rig.local("/docs/report.bin"), data)

                rig.start()
                # The desktop application sends the path again after a start.
                rig.upload("/docs/report.bin")
                rig.converged_upload("/docs/report.bin", data)
                rig.check_clean({"docs/report.bin"}, {"docs/report.bin"})
                rig.alive()

    def test_kept_upload_killed_before_its_record(self):
        # The server keeps the second version; the engine is killed before
        # it records it. Started again, it sends that version against the
        # first one's sync id and the server answers with its conflict code:
        # the server already holds this content, so it is recorded, and the
        # user's file is not moved aside as a conflict.
        rig = Rig(self, {"upload": [{}, {"hold_reply": HELD}, {}]})
        first, second = content(SMALL, 21), content(SMALL + 100, 22)
        rig.write_local("/k.bin", first)
        rig.start()
        rig.upload("/k.bin")
        rig.converged_upload("/k.bin", first)
        rig.write_local("/k.bin", second)
        rig.upload("/k.bin")
        rig.wait_server(reply_held("upload"), "the held reply")
        rig.kill()
        self.assertEqual(rig.stored("/k.bin"), second)

        rig.start()
        rig.upload("/k.bin")
        rig.wait_server(lambda r: sent(r, "query_node"), "the look at the server's item")
        rig.converged_upload("/k.bin", second)
        rig.check_clean({"k.bin"}, {"k.bin"})
        rig.alive()

    def test_download_killed_at_each_step(self):
        for row, actions, step in DOWNLOAD_KILLS:
            with self.subTest(row), contextlib.ExitStack() as row_end:
                rig = Rig(self, actions, cleanup=row_end.callback)
                data = content(BIG, 2)
                rig.put_on_server("/photos/day.bin", data)
                rig.start()
                rig.queue_download("/photos/day.bin", data)
                rig.wait_server(step, "the held step")
                rig.kill()
                self.assertIn(rig.local("/photos/day.bin"), (None, data))

                rig.start()
                rig.queue_download("/photos/day.bin", data)
                rig.wait_until(lambda: rig.local("/photos/day.bin") == data, "the download")
                rig.check_clean({"photos/day.bin"}, {"photos/day.bin"})
                rig.alive()


# ---- kill -9 during a server removal -------------------------------------------------

# (row, where the engine is stopped for the kill: right after the first
# rename whose target holds the text). The removed folder holds an edited
# file, a new file in a new folder and an unchanged file; the restore walk
# puts the new file back first (names are walked in descending order).
REMOVAL_KILLS = [
    ("after the first move", ".rm/item"),
    ("during the restore walk", "/sync/proj/"),
    ("after the second move", RECYCLE + "/"),
]


class RemovalKillTest(unittest.TestCase):
    """The engine killed at each move of a server removal of a folder, then
    started again: the locally changed and new files are in their places or
    conflict copies, never only in the recycle folder, and nothing is left in
    the working folder without a record of where it belongs."""

    def setUp(self):
        self.shim = os.environ.get("LOFTRA_STOP_SHIM")
        if not self.shim:
            self.skipTest("LOFTRA_STOP_SHIM names no stop-point library (ctest sets it)")

    def remove_on_server(self, rig):
        """The server's removal of /proj, as filter replacement queues it."""
        sqlite(rig.event_db, "INSERT OR REPLACE INTO server_filter_table (isExist, fileType, filterType, syncID, "
               "maxSyncID, name, fileSize, fileModTime, fileCheckSum, path) VALUES "
               "(0, 1, 2, 900, 900, 'proj', 0, 0, '', '/proj');")
        # The engine may stop before it answers.
        rig.engine.request({"action": "reload_session", "session_id": SESSION, "do_reload_filter": True},
                           wait_reply=False)

    def kept_somewhere(self, rig, path, data):
        """`path` holds `data`, or a conflict copy of it beside its place
        (or beside a folder above it) does; never only the working folder."""
        if rig.local(path) == data:
            return True
        return any(read(os.path.join(rig.sync, p)) == data for p in tree(rig.sync, skip=(WORKING,))
                   if "_Conflict" in p)

    def test_server_removal_killed_at_each_move(self):
        kept, edited, new = content(3000, 41), content(3500, 43), content(900, 44)
        for row, text in REMOVAL_KILLS:
            with self.subTest(row), contextlib.ExitStack() as row_end:
                rig = Rig(self, cleanup=row_end.callback)
                mark = os.path.join(rig.dir, "stopped")
                env = {"LD_PRELOAD": self.shim, "LOFTRA_STOP_AFTER_RENAME": text + "|1", "LOFTRA_STOP_MARK": mark}
                with environment(env):
                    rig.start()
                # The changes below are the removal's to meet: a start-up
                # rescan still running on a busy machine found them first,
                # sent them up as local changes, and the removal's restore
                # walk then had nothing to put back (so no stop there).
                rig.wait_until(rig.start_up_over, "the session's start-up passes")
                past = time.time() - 3600
                # The folder is uploaded as such first, as a scan does: a
                # folder the engine only knows as a parent has no sync id
                # and its removal would be taken for a local change.
                os.makedirs(os.path.join(rig.sync, "proj"))
                rig.request({"action": "add_event", "session_id": SESSION, "type": "upload", "path": "/proj",
                             "file_type": "dir"}, {"ack": "ok"})
                rig.wait_until(lambda: sqlite(rig.event_db, "SELECT syncID > 0 FROM event_table WHERE path = "
                                              "'/proj';").strip() == "1", "the upload of /proj")
                for path, data in (("/proj/kept.txt", kept), ("/proj/edited.txt", content(3000, 42))):
                    rig.write_local(path, data)
                    os.utime(os.path.join(rig.sync, path.lstrip("/")), (past, past))
                    rig.upload(path)
                    rig.converged_upload(path, data)
                rig.write_local("/proj/edited.txt", edited)
                rig.write_local("/proj/new/n.txt", new)
                self.remove_on_server(rig)
                rig.wait_until(lambda: os.path.exists(mark), "the stop %s" % row)
                rig.kill()

                # Started again (without the stop): the start sweep has put
                # back whatever was staged; nothing staged is left.
                rig.start()
                working = os.path.join(rig.sync, WORKING)
                self.assertEqual([n for n in os.listdir(working) if n.endswith(".rm")], [])
                for path, data in (("/proj/edited.txt", edited), ("/proj/new/n.txt", new)):
                    self.assertTrue(self.kept_somewhere(rig, path, data), "%s lost: %s" % (path, tree(rig.sync)))

                # The removal, queued again (a start replays the server's
                # removals that were not finished), is handled: the changes
                # stay; the unchanged file is recycled, or stays when the
                # session's start already sent the folder's changes up.
                self.remove_on_server(rig)
                rig.wait_until(lambda: "DoneEvent: Event<FileRemoveEvent>[%d]{source: server, type: dir, path: "
                               "'/proj'" % SESSION in rig.engine.log(), "the removal")
                self.assertEqual(rig.local("/proj/edited.txt"), edited)
                self.assertEqual(rig.local("/proj/new/n.txt"), new)
                if rig.local("/proj/kept.txt") is None:
                    # Recycled: with its row, or, when the recycle folder was
                    # already emptied (a start empties the working folder and
                    # the cleaner takes rows of no age), neither is left.
                    rows = sqlite(rig.event_db, "SELECT count(*) FROM recycle_bin_table WHERE relPath = "
                                  "'/proj';").strip()
                    recycled = os.listdir(os.path.join(working, RECYCLE)) \
                        if os.path.isdir(os.path.join(working, RECYCLE)) else []
                    self.assertEqual(rows, "1" if recycled else "0", recycled)
                else:
                    self.assertEqual(rig.local("/proj/kept.txt"), kept)
                self.assertEqual([n for n in os.listdir(working) if n.endswith(".rm")], [])
                rig.alive()


# ---- the change feed ---------------------------------------------------------------

class PullFaultTest(unittest.TestCase):
    def model(self, rig, action, **members):
        """A change on the server by another client of the account."""
        import storage_server
        client = storage_server._Client(rig.server.port)
        try:
            client.request(storage_server.SCMD_REQUEST,
                           dict({"session": SERVER_SESSION, "view_id": 3}, action=action, **members))
            reply = client.recv()
        finally:
            client.conn.close()
        self.assertNotIn("error", reply, reply)
        return reply

    def stored_sync_id(self, rig):
        return sqlite(rig.event_db, "SELECT value FROM config_table WHERE key = 'sync_id';").strip()

    def test_kill_between_two_pulls_replays_the_batch(self):
        # The second download of the batch is held; the engine is killed
        # while the batch is half applied. Its sync id was not stored, so the
        # engine started again pulls the batch again: the file already
        # applied is not fetched twice, the other one arrives.
        rig = Rig(self, {"download": [{}, {"hold": HELD}, {}]}, changes="journal")
        rig.start()
        sqlite(rig.event_db, "UPDATE config_table SET value = '1' WHERE key = 'is_admin';")
        # The session's first merge is over once it pulls.
        rig.wait_server(lambda r: sent(r, "pull_event"), "the first pull")
        one, two = content(20000, 31), content(20000, 32)
        self.model(rig, "model_put", path="/one.bin", content_hex=one.hex())
        second = self.model(rig, "model_put", path="/two.bin", content_hex=two.hex())["sync_id"]
        rig.wait_server(lambda r: sent(r, "download") and len(
            [x for x in rig.server.records() if sent(x, "download")]) >= 2, "the held download")
        # The other download runs beside the held one: the batch is half
        # applied only once its file is in place and recorded. Killed before
        # that, the engine rightly fetches it again.
        rig.wait_until(lambda: any(rig.local(p) == d and (rig.record(p) or (0,))[0] > 0
                                   for p, d in (("/one.bin", one), ("/two.bin", two))),
                       "the download beside the held one")
        rig.kill()
        # The two changes may come in one batch or two; the held one's is
        # never stored.
        self.assertLess(int(self.stored_sync_id(rig)), second)

        rig.start()
        rig.wait_until(lambda: rig.local("/one.bin") == one and rig.local("/two.bin") == two, "both files")
        last = str(self.model(rig, "get_max_sync_id", path="/")["max_sync_id"])
        rig.wait_until(lambda: self.stored_sync_id(rig) == last, "the stored sync id")
        bodies = [r["path"] for r in rig.server.records() if r.get("event") == "download_body"]
        self.assertEqual(sorted(bodies), ["/one.bin", "/two.bin"])
        rig.check_clean({"one.bin", "two.bin"})
        rig.alive()

    def test_catch_up_pulls_as_each_batch_is_applied_one_request_a_small_file(self):
        # Batches of 4 changes: the chain's next pull starts once the last
        # download of its batch is done, not after the error table's retry
        # pause, and never before: no pull asks past a change whose
        # download had not yet been asked for. Each small file comes in one
        # plain download request, without a resume token.
        rig = Rig(self, changes="journal", pull_batch=4)
        rig.levels = "worker_debug=6\n"
        engine = rig.start()
        sqlite(rig.event_db, "UPDATE config_table SET value = '1' WHERE key = 'is_admin';")
        rig.wait_server(lambda r: sent(r, "pull_event"), "the first pull")
        started = len(engine.log())
        files = {"/f%02d.bin" % i: content(3000 + i, 40 + i) for i in range(14)}
        sync_ids = {}
        for path, data in files.items():
            sync_ids[path] = self.model(rig, "model_put", path=path, content_hex=data.hex())["sync_id"]
        last = str(max(sync_ids.values()))
        rig.wait_until(lambda: all(rig.local(p) == d for p, d in files.items()) and
                       self.stored_sync_id(rig) == last, "every file and the stored sync id")
        records = [r for r in rig.server.records() if r.get("event") == "request"]
        asked = set()
        for r in records:
            if r["action"] in ("download", "resume_download"):
                asked.add(r["request"]["path"])
            elif r["action"] == "pull_event":
                since = r["request"]["sync_id"]
                self.assertEqual([p for p, s in sync_ids.items() if s <= since and p not in asked], [],
                                 "pulled from %d before its batch was handled" % since)
        # The error step's line for the table's retry of a pull that found
        # its batch still running (nothing else is interrupted here).
        self.assertEqual(engine.log()[started:].count("Handle error: Interrupted."), 0)
        self.assertEqual(sorted(r["request"]["path"] for r in records if r["action"] == "download"), sorted(files))
        self.assertEqual([r["action"] for r in records if r["action"] in ("resume_get_token", "resume_download")], [])
        rig.check_clean(set(p.lstrip("/") for p in files))
        rig.alive()

    def test_hostile_event_paths_are_refused(self):
        record = {"is_removed": 0, "file_type": "file", "sync_id": 5, "file": {"hash": "0" * 32, "size": 9}}
        batch = {"next_sync_id": 5, "event_list": [dict(record, path=p) for p in
                                                   ("/../sentinel.txt", "/a/../../sentinel.txt", "//x", "../x")]}
        rig = Rig(self, {"pull_event": [{"reply": batch}, {"reply": {"next_sync_id": 5, "event_list": []}}]})
        engine = rig.start()
        rig.wait_until(lambda: engine.log().count("refused event record with a bad path") >= 4, "the refusals")
        rig.wait_until(lambda: self.stored_sync_id(rig) == "5", "the batch handled")
        self.assertEqual([r for r in rig.server.records() if sent(r, "download") or sent(r, "resume_download")], [])
        rig.check_clean(set())
        rig.alive()

    def test_hostile_super_nodes_are_refused(self):
        # The account is no administrator: a download passes the privilege
        # check, which reads the super node every pull stores. Each row's
        # download is refused, by the check itself or, for the quote, by the
        # account's rights once the stored value reads back.
        node = {"vantrel_acl": "", "unix_mode": 0x755, "uid": 1, "gid": 1}
        rows = [
            ("uid 2^32", dict(node, uid=1 << 32), 'Refused super node 0: "uid" is not an integer'),
            ("unix_mode 2^31", dict(node, unix_mode=1 << 31), 'Refused super node 0: "unix_mode" is not an integer'),
            ("an ACL holding a quote", dict(node, vantrel_acl='1 0 0 "'), "Path [/x.bin] has no permission to access"),
        ]
        data = content(20000, 33)
        for row, hostile, refusal in rows:
            with self.subTest(row), contextlib.ExitStack() as row_end:
                rig = Rig(self, {"pull_event": {"merge": {"super_node": {"node_list": [hostile]}}}},
                          cleanup=row_end.callback, changes="journal",
                          user={"is_admin_group": 0, "uid": 1026, "group_set": [100]})
                # The check's decisions are logged at info level.
                rig.levels = "worker_debug=7\n"
                engine = rig.start()
                rig.wait_server(lambda r: sent(r, "pull_event"), "the first pull")
                # Someone else's file that everyone may read.
                self.model(rig, "model_put", path="/x.bin", content_hex=data.hex(), unix_perm_uid=1,
                           unix_perm_gid=1, unix_perm_mode=0x644)
                rig.wait_until(lambda: refusal in engine.log(), "the refusal")
                rig.alive()
                self.assertNotIn("Failed to parse super node info", engine.log())
                self.assertEqual([r for r in rig.server.records() if r.get("event") == "download_body"], [])
                self.assertIsNone(rig.local("/x.bin"))
                rig.check_clean(set())

    def test_hostile_owners_are_refused(self):
        # The account (uid 1026, group 100) is no administrator. Each row's
        # file would read as the account's own, or as readable by everyone,
        # once its owner, group or mode were cut to 32 bits: the start-up
        # merge's listing refuses the value (read as granting nothing) and
        # the file is never downloaded, while a file everyone may read beside
        # it is.
        rows = [
            ("uid 2^32 + 1026", {"unix_perm_uid": (1 << 32) + 1026, "unix_perm_gid": 1, "unix_perm_mode": 0x600}),
            ("gid 2^32 + 100", {"unix_perm_uid": 1, "unix_perm_gid": (1 << 32) + 100, "unix_perm_mode": 0x640}),
            ("mode 2^32 + 0x644", {"unix_perm_uid": 1, "unix_perm_gid": 1, "unix_perm_mode": (1 << 32) + 0x644}),
        ]
        data, other = content(20000, 34), content(20000, 35)
        readable = {"file_type": "file", "content_hex": data.hex(), "unix_perm_uid": 1, "unix_perm_gid": 1,
                    "unix_perm_mode": 0x644}
        for row, owner in rows:
            with self.subTest(row), contextlib.ExitStack() as row_end:
                rig = Rig(self, cleanup=row_end.callback, changes="journal",
                          user={"is_admin_group": 0, "uid": 1026, "group_set": [100]},
                          tree={"3": {"/": {"unix_perm_uid": 1, "unix_perm_gid": 1, "unix_perm_mode": 0x755},
                                      "/fine.bin": readable,
                                      "/x.bin": dict(readable, content_hex=other.hex(), **owner)}})
                engine = rig.start()
                rig.wait_until(lambda: rig.local("/fine.bin") == data and rig.start_up_over(), "the readable file")
                rig.wait_until(lambda: "does not fit 32 bits, refused" in engine.log() and
                               "Server change of '/x.bin' set aside (no access permission)" in engine.log(),
                               "the refusal")
                rig.alive()
                self.assertEqual([r["path"] for r in rig.server.records() if r.get("event") == "download_body"],
                                 ["/fine.bin"])
                self.assertIsNone(rig.local("/x.bin"))
                rig.check_clean({"fine.bin"})


# ---- the storage server cut or restarted --------------------------------------

class ServerFaultTest(unittest.TestCase):
    def test_cut_mid_reply_then_finished(self):
        rows = [
            ("plain upload", SMALL, {"upload": [{"cut": "mid_reply"}, {}]}),
            ("resumable upload, body cut", BIG, {"resume_upload": [{"cut_body_after": 400000}, {}]}),
        ]
        for row, size, actions in rows:
            with self.subTest(row), contextlib.ExitStack() as row_end:
                rig = Rig(self, actions, cleanup=row_end.callback)
                data = content(size, 3)
                rig.start()
                # Written once the start-up passes are over: a file already
                # there is queued by the start-up merge too, and the request's
                # newer event then stops that upload wherever it is, on a busy
                # machine after it has taken the server's cut.
                rig.wait_until(rig.start_up_over, "the session's start-up passes")
                rig.write_local("/a.bin", data)
                rig.upload("/a.bin")
                rig.converged_upload("/a.bin", data)
                rig.check_clean({"a.bin"}, {"a.bin"})
                if size > 524288:
                    # Resumed where the server's copy ended, not from the start.
                    status = [r for r in rig.server.records() if sent(r, "resume_get_status")]
                    self.assertTrue(status, "no resume_get_status")
                    uploads = [r for r in rig.server.records() if sent(r, "resume_upload") and "@cut" not in
                               r["request"]]
                    body = uploads[-1]["request"]["@bodies"][0]["file"]["data"]["$binary"]
                    self.assertLess(body["length"], size)
                rig.alive()

    def test_download_cut_mid_reply(self):
        rows = [("plain download", SMALL, {"download": [{"cut": "mid_reply"}, {}]}),
                ("resumable download", BIG, {"resume_download": [{"cut": "mid_reply"}, {}]})]
        for row, size, actions in rows:
            with self.subTest(row), contextlib.ExitStack() as row_end:
                rig = Rig(self, actions, cleanup=row_end.callback)
                data = content(size, 4)
                rig.put_on_server("/d.bin", data)
                rig.start()
                rig.queue_download("/d.bin", data)
                rig.wait_until(lambda: rig.local("/d.bin") == data, "the download")
                rig.check_clean({"d.bin"}, {"d.bin"})
                rig.alive()

    def test_server_holds_the_content_already(self):
        # The dry run names a file of the server with the same content: the
        # upload refers to it, and the copy the body would have gone from
        # is not left behind.
        rig = Rig(self, dry_run_file={"file_id": 7})
        data = content(BIG, 13)
        rig.write_local("/same.bin", data)
        rig.start()
        rig.upload("/same.bin")
        rig.wait_until(lambda: (rig.record("/same.bin") or (0,))[0] > 0, "the upload by reference")
        uploads = [r for r in rig.server.records() if sent(r, "resume_upload")]
        self.assertTrue(uploads and all(b["file"].get("refer") for r in uploads
                                        for b in r["request"].get("@bodies", [r["request"]])))
        rig.check_clean({"same.bin"})
        rig.alive()

    def test_server_restarted_mid_reply(self):
        rig = Rig(self, {"upload": [{"pause_reply_after": 16, "pause": HELD}, {}]})
        data = content(SMALL, 5)
        rig.write_local("/r.bin", data)
        rig.start()
        rig.upload("/r.bin")
        rig.wait_server(reply_paused("upload"), "the first bytes of the reply")
        # The upload was kept; the server goes with its reply half-way and
        # comes back on the same port.
        rig.server.restart(dict(rig.server.scenario, actions={}))
        rig.converged_upload("/r.bin", data)
        rig.check_clean({"r.bin"}, {"r.bin"})
        rig.alive()


# ---- a file changed while it is uploaded -----------------------------------------

def wait_times_settled(path):
    """Waits until both times of the file at `path` lie two ticks of the
    kernel's coarse clock (the file clock) back, a second more for a time
    without nanoseconds: the engine reads, or clones, such a file where it
    is; one written this very moment it copies."""
    tick = int(time.clock_getres(5) * 1e9)  # CLOCK_REALTIME_COARSE
    st = os.stat(path)
    margin = 2 * tick + (10 ** 9 if 0 in (st.st_mtime_ns % 10 ** 9, st.st_ctime_ns % 10 ** 9) else 0)
    while time.time_ns() - max(st.st_mtime_ns, st.st_ctime_ns) < margin:
        time.sleep(tick / 1e9)


class ChangedFileTest(unittest.TestCase):
    def test_rewritten_mid_body(self):
        size = 4 * 1024 * 1024
        rig = Rig(self, {"resume_upload": [{"pause_body_after": 65536, "pause": 5}, {}]})
        old, new = content(size, 6), content(size + 4096, 7)
        rig.write_local("/c.bin", old)
        rig.start()
        rig.upload("/c.bin")
        rig.wait_server(paused("resume_upload"), "the paused body")
        with open(os.path.join(rig.sync, "c.bin"), "r+b") as f:  # in place, as an editor saving
            f.write(new)
        rig.upload("/c.bin")  # the watcher's event for the change
        rig.converged_upload("/c.bin", new)
        rig.check_clean({"c.bin"}, {"c.bin"})
        rig.alive()

    def test_same_size_same_time_rewrite_mid_body(self):
        # A server that trusts the client's MD4 keeps what it receives. The
        # file is rewritten in place while its body is on the way, with the
        # same size and the same modification time to the nanosecond: the
        # server must end with one whole version, never a mix, and the new
        # content must follow (only the change time tells of the write).
        size = 4 * 1024 * 1024
        rig = Rig(self, {"resume_upload": [{"pause_body_after": 65536, "pause": 5}, {}]}, verify_hash=False)
        old, new = content(size, 25), content(size, 26)
        path = os.path.join(rig.sync, "s.bin")
        rig.write_local("/s.bin", old)
        st = os.stat(path)
        rig.start()
        rig.upload("/s.bin")
        rig.wait_server(paused("resume_upload"), "the paused body")
        with open(path, "r+b") as f:
            f.write(new)
        os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))
        rig.wait_until(lambda: (rig.record("/s.bin") or (0,))[0] > 0, "the first upload")
        self.assertTrue(rig.stored("/s.bin") in (old, new), "the server keeps a mix of two versions")
        rig.upload("/s.bin")  # the watcher's event for the change
        rig.converged_upload("/s.bin", new)
        rig.check_clean({"s.bin"}, {"s.bin"})
        rig.alive()

    def test_a_clone_is_sent_where_the_file_system_makes_one(self):
        # On a file system that shares blocks between files (XFS with
        # reflinks), the body goes from a clone of the file in the working
        # folder: a rewrite of the same size during the send does not reach
        # it, so the server keeps the first content whole (where a read in
        # place would be cut short), and the change follows.
        if not harness.in_own_mounts(self, __file__, ["--engine", harness.ENGINE], ("mkfs.xfs",)):
            return
        top = tempfile.mkdtemp(prefix="engine-clone-")
        self.addCleanup(shutil.rmtree, top, True)
        image, volume = os.path.join(top, "xfs.img"), os.path.join(top, "volume")
        os.mkdir(volume)
        with open(image, "wb") as f:
            f.truncate(320 << 20)  # the least XFS takes
        subprocess.run(["mkfs.xfs", "-q", "-f", "-m", "reflink=1", image], check=True, capture_output=True,
                       timeout=120)
        loop = subprocess.run(["losetup", "--find", "--show", image], check=True, capture_output=True, text=True,
                              timeout=60).stdout.strip()
        self.addCleanup(subprocess.run, ["losetup", "-d", loop], capture_output=True, timeout=60)
        if subprocess.run(["mount", loop, volume], capture_output=True, timeout=60).returncode != 0:
            self.skipTest("this kernel does not mount XFS")
        self.addCleanup(subprocess.run, ["umount", "-l", volume], capture_output=True, timeout=60)
        # More than the sockets hold: most of the body is still unread when
        # the file changes, and the server reads on only once it has. The
        # change's own upload waits at a second gate until the first one's
        # outcome is seen.
        size = 64 * 1024 * 1024
        gate, then = os.path.join(top, "gate"), os.path.join(top, "then")
        rig = Rig(self, {"resume_upload": [{"pause_body_after": 65536, "pause_until": gate, "pause": HELD},
                                           {"hold_until": then, "hold": HELD}, {}]},
                  sync_parent=volume, verify_hash=False)
        old, new = content(size, 27), content(size, 28)
        path = os.path.join(rig.sync, "x.bin")
        # The file comes once the session's start-up passes are over: they
        # queue an event of every file not yet sent, and one queued after
        # the rewrite rightly aborts the upload in flight (its file changed)
        # for the new content. Only the test's own events count here.
        rig.start()
        rig.wait_until(rig.start_up_over, "the session's start-up passes")
        rig.write_local("/x.bin", old)
        wait_times_settled(path)
        rig.upload("/x.bin")
        rig.wait_server(paused("resume_upload"), "the paused body")
        with open(path, "r+b") as f:
            f.write(new)
        write_file(gate, "")
        rig.wait_until(lambda: (rig.record("/x.bin") or (0,))[0] > 0, "the first upload")
        self.assertTrue(rig.stored("/x.bin") == old, "the first upload was not sent whole from its clone")
        write_file(then, "")
        rig.upload("/x.bin")  # the watcher's event for the change
        rig.converged_upload("/x.bin", new)
        rig.check_clean({"x.bin"}, {"x.bin"})
        rig.alive()

    def test_changed_before_the_reply(self):
        # The body went out whole; the file changes before the server's
        # reply: the new content must follow. Rewritten in place (same size,
        # a later time), or replaced by another file renamed over it with
        # the old one's times (only its inode tells).
        def rewrite(path, new):
            with open(path, "r+b") as f:
                f.write(new)
            later = time.time() + 10
            os.utime(path, (later, later))

        def replace(path, new):
            st = os.stat(path)
            with open(path + ".tmp", "wb") as f:
                f.write(new)
            os.utime(path + ".tmp", ns=(st.st_atime_ns, st.st_mtime_ns))
            os.rename(path + ".tmp", path)

        for row, change in [("rewritten in place", rewrite), ("replaced by a rename", replace)]:
            with self.subTest(row), contextlib.ExitStack() as row_end:
                rig = Rig(self, {"upload": [{"hold": 4}, {}]}, cleanup=row_end.callback)
                old, new = content(SMALL, 8), content(SMALL, 9)
                rig.write_local("/e.bin", old)
                rig.start()
                rig.upload("/e.bin")
                rig.wait_server(held("upload"), "the held upload")
                change(os.path.join(rig.sync, "e.bin"), new)
                rig.wait_until(lambda: rig.stored("/e.bin") is not None and (rig.record("/e.bin") or (0,))[0] > 0,
                               "the first upload")
                self.assertIn(rig.stored("/e.bin"), (old, new))
                rig.upload("/e.bin")
                rig.converged_upload("/e.bin", new)
                # The record names the file now there, as a rename is later
                # paired by it.
                self.assertEqual(sqlite(rig.event_db, "SELECT inode FROM event_table WHERE path = '/e.bin';").strip(),
                                 str(os.stat(os.path.join(rig.sync, "e.bin")).st_ino))
                rig.check_clean({"e.bin"}, {"e.bin"})
                rig.alive()


# ---- hostile server replies ------------------------------------------------------

def huge_binary_reply():
    """A download reply whose file body claims 2^62 bytes."""
    fd, filler = tempfile.mkstemp(prefix="fault-filler-")
    with os.fdopen(fd, "wb") as f:
        f.write(b"abcd")
    try:
        reply = {b"@proto": {b"type": b"header", b"body-continue": 0}, b"alive": 30, b"sync_id": 6,
                 b"max_id": 6, b"file_type": b"file",
                 b"file": {b"size": 4, b"hash": b"00", b"is_delta": 0, b"data": codec.Binary(filler.encode(), 0, 4)}}
        data = codec.encode_bytes(reply)
    finally:
        os.remove(filler)
    return data.replace(b"\x30" + struct.pack(">Q", 4) + b"abcd", b"\x30" + struct.pack(">Q", 1 << 62) + b"abcd")


class HostileReplyTest(unittest.TestCase):
    def test_hostile_upload_replies(self):
        # (row, the reply step, refused: the engine must not take the reply
        # and sends the path again, so the next, sane reply is recorded)
        rows = [
            ("garbage", {"raw_hex": "ff00ff00deadbeef", "close": True}, True),
            ("no members", {"reply": {}}, True),
            ("an error with a huge code", {"error": {"code": 0xFFFFFFFF, "reason": "x" * 70000}}, True),
            ("a folder for a file", {"merge": {"file_type": "dir"}}, False),
            ("huge ids", {"merge": {"sync_id": -1, "max_id": -1}}, False),
        ]
        for row, step, refused in rows:
            with self.subTest(row), contextlib.ExitStack() as row_end:
                rig = Rig(self, {"upload": [step, {}]}, cleanup=row_end.callback)
                data = content(SMALL, 10)
                rig.write_local("/h.bin", data)
                rig.start()
                rig.upload("/h.bin")
                rig.wait_server(held("upload"), "the hostile reply")
                time.sleep(2)
                rig.alive()
                if refused:
                    rig.converged_upload("/h.bin", data)
                else:
                    # Taken as the server's word: still nothing half-kept.
                    rig.wait_until(lambda: rig.stored("/h.bin") == data, "the upload")
                self.assertEqual(rig.local("/h.bin"), data)
                rig.check_clean({"h.bin"}, {"h.bin"})
                rig.alive()

    def test_hostile_download_replies(self):
        data = content(SMALL, 11)
        rows = [
            # (row, item, raw reply or None, the path queued)
            ("wrong MD4", {"hash": "0" * 32}, None, "/x.bin"),
            ("size larger than the body", {"size": len(data) + 1000}, None, "/x.bin"),
            ("size smaller than the body", {"size": 10}, None, "/x.bin"),
            ("huge size", {"size": 1 << 62}, None, "/x.bin"),
            ("huge body length", {}, huge_binary_reply(), "/x.bin"),
            ("link out of the root", {"link": "../sentinel.txt"}, None, "/x.bin"),
            ("path with ..", {}, None, "/../sentinel.txt"),
            ("path with .. inside", {}, None, "/sub/../../sentinel.txt"),
        ]
        for row, item, raw, path in rows:
            with self.subTest(row), contextlib.ExitStack() as row_end:
                step = {"raw_hex": raw.hex(), "close": True} if raw else {}
                # A file of this size comes in one plain download request.
                rig = Rig(self, {"download": step}, items={path: item}, cleanup=row_end.callback)
                rig.put_on_server("/x.bin", data)
                rig.start()
                rig.queue_download(path, data)
                # Asked (or refused before asking), then given time to go wrong.
                rig.wait_until(lambda: any(sent(r, "download") for r in rig.server.records()) or
                               "Replace filter (%d)" % SESSION in rig.engine.log(), "the download attempt")
                time.sleep(3)
                rig.alive()
                placed = rig.local("/x.bin")
                if "link" in item:
                    full = os.path.join(rig.sync, "x.bin")
                    # A link is made as a link, never followed.
                    self.assertTrue(placed is None or os.path.islink(full), row)
                else:
                    self.assertIn(placed, (None,), row)
                self.assertEqual(read(rig.sentinel), b"sentinel\n")
                self.assertEqual(sorted(os.listdir(rig.top)), ["sentinel.txt", "sync"])
                self.assertEqual(tree(rig.sync, skip=(WORKING,)) - {"x.bin"}, set())


class WrongContentTest(unittest.TestCase):
    def test_wrong_md4_over_an_unchanged_file(self):
        # The server sends a whole new version whose bytes do not have the
        # MD4 it states; the local file is as recorded, so the server's
        # content is at fault: the local file stays, the user's log says so.
        old, new = content(SMALL, 23), content(SMALL, 24)
        rig = Rig(self, items={"/w.bin": {"hash": "0" * 32}})
        rig.write_local("/w.bin", old)
        rig.start()
        rig.upload("/w.bin")
        rig.converged_upload("/w.bin", old)
        rig.put_on_server("/w.bin", new)
        rig.queue_download("/w.bin", new, sync_id=5000)
        rig.wait_until(lambda: "Basis unchanged but cannot prepare file. (incorrect patch file)" in rig.engine.log(),
                       "the incorrect-content line")
        self.assertEqual(rig.local("/w.bin"), old)
        rig.check_clean({"w.bin"}, {"w.bin"})
        rig.alive()


# ---- an edit in place that keeps size and time ----------------------------------

class SameStampEditTest(unittest.TestCase):
    """A file rewritten in place after its upload with the same size, inode
    and modification time to the nanosecond (as tools that restore a file's
    time leave it): its change reaches the server, and a removal made on the
    server meanwhile does not throw it away."""

    def test_same_stamp_edit_is_sent_and_kept(self):
        # (row, whether the server removes the file before the engine hears
        # of the edit)
        for row, removed in (("write event", False), ("server removal", True)):
            with self.subTest(row), contextlib.ExitStack() as row_end:
                rig = Rig(self, cleanup=row_end.callback)
                old, edit = content(6000, 61), content(6000, 62)
                path = os.path.join(rig.sync, "same.bin")
                rig.start()
                rig.wait_until(rig.start_up_over, "the session's start-up passes")
                rig.write_local("/same.bin", old)
                rig.upload("/same.bin")
                rig.converged_upload("/same.bin", old)
                st = os.stat(path)
                with open(path, "r+b") as f:
                    f.write(edit)
                os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))
                self.assertEqual((os.stat(path).st_ino, os.stat(path).st_mtime_ns), (st.st_ino, st.st_mtime_ns))
                if removed:
                    os.unlink(os.path.join(rig.store, "same.bin"))
                    sqlite(rig.event_db, "INSERT OR REPLACE INTO server_filter_table (isExist, fileType, filterType,"
                           " syncID, maxSyncID, name, fileSize, fileModTime, fileCheckSum, path) VALUES "
                           "(0, 0, 2, %d, %d, 'same.bin', 0, 0, '', '/same.bin');"
                           % ((rig.record("/same.bin")[0] + 100,) * 2))
                    rig.request({"action": "reload_session", "session_id": SESSION, "do_reload_filter": True},
                                {"ack": "ok"})
                    rig.wait_until(lambda: "DoneEvent: Event<FileRemoveEvent>[%d]{source: server, type: file, path: "
                                   "'/same.bin'" % SESSION in rig.engine.log(), "the server's removal")
                else:
                    rig.upload("/same.bin")  # the watcher's event for the write
                rig.converged_upload("/same.bin", edit)
                self.assertEqual(rig.local("/same.bin"), edit)
                rig.check_clean({"same.bin"}, {"same.bin"})
                rig.alive()


# ---- kill -9 around a download's swap ---------------------------------------------

# (row, the stops: before and/or after the swap into the target, whether the
# user edits the target while the engine is stopped before the swap, what the
# target holds after the start that follows the kill: "old", "new", or "edit"
# (the new content in place, the edit in a conflict copy beside it, or the
# edit in place)).
SWAP_KILLS = [
    ("before the swap", ("BEFORE",), False, "old"),
    ("after the swap", ("AFTER",), False, "new"),
    ("after a swap that took out an edit", ("BEFORE", "AFTER"), True, "edit"),
]


class SwapKillTest(unittest.TestCase):
    """The engine killed just before or just after a download swaps its new
    content with the target: whatever the swap took out that the download's
    check did not approve (a user's edit made after it) is found again at
    the next start, never lost with the working folder."""

    def setUp(self):
        self.shim = os.environ.get("LOFTRA_STOP_SHIM")
        if not self.shim:
            self.skipTest("LOFTRA_STOP_SHIM names no stop-point library (ctest sets it)")

    def test_download_killed_around_its_swap(self):
        old, new, edit = content(3000, 51), content(4000, 52), content(5000, 53)
        for row, stops, edited, after in SWAP_KILLS:
            with self.subTest(row), contextlib.ExitStack() as row_end:
                rig = Rig(self, cleanup=row_end.callback)
                mark = os.path.join(rig.dir, "stopped")
                env = {"LOFTRA_STOP_%s_RENAME" % stop: "swapped.txt|1" for stop in stops}
                env.update({"LD_PRELOAD": self.shim, "LOFTRA_STOP_MARK": mark})
                with environment(env):
                    rig.start()
                rig.wait_until(rig.start_up_over, "the session's start-up passes")
                rig.write_local("/swapped.txt", old)
                rig.upload("/swapped.txt")
                rig.converged_upload("/swapped.txt", old)
                rig.put_on_server("/swapped.txt", new)
                rig.queue_download("/swapped.txt", new, sync_id=rig.record("/swapped.txt")[0] + 100)
                # The mark is written just before the engine stops itself,
                # and may be seen still empty: the stop is waited for too,
                # so that the mark is whole, and so that a SIGCONT cannot
                # come before the stop (a loaded machine can hold the engine
                # between the two) and leave it stopped for good.
                pid = rig.engine.proc.pid
                rig.wait_until(lambda: os.path.exists(mark) and processes.state(pid) == "T", "the stop %s" % row)
                self.assertEqual(read(mark).split(b"\n")[1], b"swapped.txt", read(mark))
                if len(stops) == 2:
                    # Stopped before the swap: the user's edit lands after
                    # the download's check; the engine goes on to the swap.
                    os.unlink(mark)
                    if edited:
                        rig.write_local("/swapped.txt", edit)
                    os.kill(pid, signal.SIGCONT)
                    rig.wait_until(lambda: os.path.exists(mark), "the stop after the swap")
                rig.kill()

                rig.start()
                working = os.path.join(rig.sync, WORKING)
                self.assertEqual([n for n in os.listdir(working) if n.endswith(".rm")], [])
                copies = {p: read(os.path.join(rig.sync, p)) for p in tree(rig.sync, skip=(WORKING,))
                          if p != "swapped.txt"}
                if after == "edit":
                    kept = [rig.local("/swapped.txt")] + list(copies.values())
                    self.assertIn(edit, kept, copies)
                else:
                    self.assertEqual(copies, {})
                    self.assertEqual(rig.local("/swapped.txt"), old if after == "old" else new)
                rig.alive()

# ---- a full disk during a download -----------------------------------------------

class FullDiskTest(unittest.TestCase):
    def test_full_disk_keeps_the_old_file(self):
        # A download larger than the free space of the session's volume (a
        # small tmpfs) is refused before anything is asked of the server.
        if os.geteuid() != 0:
            self.skipTest("needs root to mount a small tmpfs")
        vol = tempfile.mkdtemp(prefix="engine-fault-vol-")
        self.addCleanup(shutil.rmtree, vol, True)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", vol], capture_output=True).returncode:
            self.skipTest("tmpfs mounts are not available here")
        self.addCleanup(subprocess.run, ["umount", "-l", vol], capture_output=True)
        rig = Rig(self, sync_parent=vol)
        data = content(12 * 1024 * 1024, 12)
        rig.put_on_server("/big.bin", data)
        rig.write_local("/big.bin", b"the old version")
        rig.start()
        # At once: after the start-up merge, the local version would have
        # gone to the server as a new file first.
        rig.queue_download("/big.bin", data, after_start_up=False)
        # The user is told: the session's error notice on the desktop
        # application's port names the full local disk.
        rig.wait_until(lambda: any(isinstance(n, dict) and n.get("notify") == "error" and n.get("session_id") == SESSION and
                                   n.get("error_type") % (1 << 64) == LOCAL_DISK_FULL % (1 << 64)
                                   for n in list(rig.notices)), "a notice of the full disk", 60)
        self.assertIn("No enough free space to download", rig.engine.log())
        # Nothing was transferred to find out.
        self.assertFalse([r for r in rig.server.records() if sent(r, "download") or sent(r, "resume_download")])
        self.assertEqual(rig.local("/big.bin"), b"the old version")
        self.assertEqual(read(rig.sentinel), b"sentinel\n")
        rig.alive()


def run_classes_in_parallel():
    """Without test names, each test class runs in a process of its own,
    all at once: every row has its own folders, ports and processes, and
    most of a row's time is waiting."""
    argv = sys.argv[1:]
    if "--engine" not in argv or len(argv) != 2:
        return None
    # Checked once here: a wrong path is one line, not one per class.
    if harness.take_program(list(sys.argv), "--engine", __doc__) is None:
        return 2
    classes = [name for name, value in globals().items()
               if isinstance(value, type) and issubclass(value, unittest.TestCase) and value.__module__ == "__main__"]
    procs = [(name, subprocess.Popen([sys.executable, "-B", os.path.abspath(__file__)] + argv + [name],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True))
             for name in classes]
    failed = []
    for name, proc in procs:
        out, _ = proc.communicate()
        print("==== %s\n%s" % (name, out), flush=True)
        if proc.returncode != 0:
            failed.append(name)
    print("failed: %s" % (", ".join(failed) or "none"))
    return 1 if failed else 0


if __name__ == "__main__":
    code = run_classes_in_parallel()
    sys.exit(harness.main(__doc__) if code is None else code)
