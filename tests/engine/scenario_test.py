#!/usr/bin/env python3
"""Scenarios of the whole engine: the real loftra-engine process and the test
storage server over TLS, driven through the control port as the desktop
application drives them, with results checked on disk and on the server byte
for byte.

Each scenario is one row of SCENARIOS: its set-up (the server's scenario,
the session's filter files, files on either side), its steps and what must
hold afterwards. One runner plays every row, each on a session of its own
(its own folder, database and server folder) of one engine and server.

Server changes reach the engine through the change feed (the server's long
polls follow its journal, and the pull queues what changed) or, for an item
held back by filter rules (a row of the session's server_filter_table), by
reload_session with do_reload_filter.

Usage: scenario_test.py --engine PATH [unittest options]
"""

import filecmp
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass, field
from typing import Callable, Dict, List

import harness
from harness import FILTER_TEXT, RECYCLE, WORKING, LinkedEngine, sqlite

# A file above 524288 bytes goes by the resumable upload; kept small so the
# table runs in well under two minutes, also under a sanitizer.
LARGE = 1536 * 1024
WAIT = 120  # generous: the machine is shared and sanitizer builds are slow


def content(size, seed):
    return random.Random(seed).randbytes(size)


def write(path, data, mtime=None, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    if mode is not None:
        os.chmod(path, mode)
    if mtime is not None:
        os.utime(path, (mtime, mtime))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def stat_text(path):
    """Mode bits and modification time as `stat` prints them."""
    return subprocess.run(["stat", "-c", "%a %Y", path], capture_output=True, text=True, check=True,
                          timeout=60).stdout.strip()


# ---- the table -------------------------------------------------------------------------

@dataclass
class Scenario:
    name: str
    doc: str
    steps: List[Callable]
    holds: List[Callable]
    server: Dict = field(default_factory=dict)   # added to the storage server's scenario
    filters: Dict = None                         # the session's filter files by name
    session: Dict = None                         # added to the add_session request
    paused: bool = False                         # the session is added paused: its steps resume it


# Steps: each takes (test, s) where s is the row's harness.Session; s.memo
# carries values from one step to the next.

def local_file(path, size, seed, **stat):
    def step(t, s):
        write(s.local(path), content(size, seed), **stat)
    return step


def server_file(path, size, seed, **stat):
    def step(t, s):
        write(s.stored(path), content(size, seed), **stat)
    return step


def edit_local(path, at, text, mtime_step=5):
    """An edit in the middle of the file; the time moves on so the engine
    sees a change whatever the clock's resolution."""
    def step(t, s):
        p = s.local(path)
        data = read(p)
        before = os.stat(p).st_mtime
        write(p, data[:at] + text + data[at:], mtime=int(before) + mtime_step)
    return step


def edit_stored(path, at, text, mtime):
    def step(t, s):
        p = s.stored(path)
        data = read(p)
        write(p, data[:at] + text + data[at:], mtime=mtime)
    return step


def mark(s, path):
    """Notes how many events of `path` were finished before the next one,
    for settled()."""
    s.memo.setdefault("done", {})[path] = s.done_count(path)


def add_event_marker(path):
    return lambda t, s: mark(s, path)


def add_event(kind, path, file_type="file"):
    def step(t, s):
        mark(s, path)
        s.add_event(kind, path, file_type)
    return step


def settled(path):
    """Waits until the engine finished the last event queued for `path`."""
    def step(t, s):
        count = s.memo.get("done", {}).get(path, 0) + 1
        t.assertTrue(s.wait_done(path, count, WAIT), "%s never finished\n%s" % (path, s.diagnostics()))
    return step


def stored_equal(path):
    """Waits until the server keeps the local file's bytes."""
    def step(t, s):
        want = read(s.local(path))
        t.assertTrue(s.wait_until(lambda: os.path.isfile(s.stored(path)) and read(s.stored(path)) == want, WAIT),
                     "%s never reached the server\n%s" % (path, s.diagnostics()))
    return step


def local_equal(path):
    """Waits until the local file holds the server's bytes."""
    def step(t, s):
        want = read(s.stored(path))
        t.assertTrue(s.wait_until(lambda: os.path.isfile(s.local(path)) and read(s.local(path)) == want, WAIT),
                     "%s never reached the disk\n%s" % (path, s.diagnostics()))
    return step


def upload(path, file_type="file"):
    return [add_event("upload", path, file_type), settled(path)]


def hold_back(path, sync_id, file_type=0, **kw):
    def step(t, s):
        mark(s, path)
        item = dict(kw)
        link = item.pop("link", None)
        if link is not None:
            # The item's content is its link file, as the server sends it.
            content_file = os.path.join(s.dir, "link-%d.json" % sync_id)
            with open(content_file, "w") as f:
                json.dump({"path": link}, f)
            item["content"] = content_file
        s.hold_back_server_item(path, sync_id, file_type, **item)
    return step


def reload_filters(t, s):
    s.reload_filters()


def user_info(t, s):
    s.store_user_info()


def keep_signature(path, where):
    """Copies the signature the engine keeps for `path` to where the
    server's scenario names it, so the server's `rdiff delta` is made
    against it. The record (and with it the signature) comes a moment after
    the server has stored the bytes: it is waited for."""
    def step(t, s):
        def kept():
            signature = s.signature_of(path)
            return signature is not None and os.path.isfile(signature)
        t.assertTrue(s.wait_until(kept, WAIT), "no record of %s\n%s" % (path, s.diagnostics()))
        shutil.copyfile(s.signature_of(path), os.path.join(s.dir, where))  # the row's folder
    return step


def download(path, sync_id, file_type=0, **kw):
    return [hold_back(path, sync_id, file_type, **kw), reload_filters, settled(path)]


def held_back_locally(path):
    """The upload handler kept `path` as held back by a rule."""
    def step(t, s):
        rows = sqlite(s.event_db, "SELECT filterType FROM local_filter_table WHERE path = '%s';" % path).split()
        t.assertEqual(rows, ["2"], s.diagnostics())
    return step


def filters(black=""):
    """The session's filter files: a black list with the given rules."""
    def step(t, s):
        with open(os.path.join(s.config, "conf", "blacklist.filter"), "w") as f:
            f.write(FILTER_TEXT + black)
    return step


# Holds: each takes (test, s) and asserts.

def same_bytes(path):
    def hold(t, s):
        t.assertTrue(os.path.isfile(s.stored(path)), "not on the server: " + path)
        t.assertTrue(filecmp.cmp(s.local(path), s.stored(path), shallow=False), path)
    return hold


def sent(s, actions, path):
    """The requests (or their bodies) of `actions` about the session's `path`."""
    out = []
    for action in actions:
        for r in s.requests(action):
            out += [m for m in r.get("@bodies", []) + [r]
                    if isinstance(m, dict) and m.get("path") == s.server_path(path)]
    return out


def never_stored(path):
    def hold(t, s):
        t.assertFalse(os.path.lexists(s.stored(path)), path)
        t.assertEqual(sent(s, ("upload", "resume_upload"), path), [])
    return hold


def recorded(path, sync_id=None):
    """The session's event database has the path with a server sync id. The
    engine records it once the server's reply is read, which may come a moment
    after the server has stored the bytes."""
    def hold(t, s):
        def row():
            return sqlite(s.event_db, "SELECT syncID FROM event_table WHERE path = '%s';" % path).split()
        def done():
            out = row()
            return len(out) == 1 and (int(out[0]) > 0 if sync_id is None else int(out[0]) == sync_id)
        s.wait_until(done, WAIT)
        out = row()
        t.assertEqual(len(out), 1, path)
        if sync_id is None:
            t.assertGreater(int(out[0]), 0)
        else:
            t.assertEqual(int(out[0]), sync_id)
    return hold


def filtered_row(table, path, present=True):
    def hold(t, s):
        out = sqlite(s.event_db, "SELECT filterType FROM %s WHERE path = '%s';" % (table, path)).split()
        t.assertEqual(out, ["2"] if present else [], "%s in %s" % (path, table))
    return hold


def notice(kind, path):
    """The desktop application was told (on its port) about `path`."""
    def hold(t, s):
        t.assertTrue(s.wait_until(lambda: any(isinstance(n, dict) and n.get("notify") == kind and
                                              n.get("path") == path for n in s.notices.taken()), 30),
                     s.notices.taken())
    return hold


ENDINGS = ("recent_file", "noop_file", "readonly_file", "no_perm_file", "locked_file")


def every_syncing_ends(path):
    """Each "syncing_file" notice of the session's `path` is followed, in the
    order the application takes them, by one notice of how that work ended,
    and the path is not left syncing: the application would otherwise show
    it as syncing for ever."""
    def hold(t, s):
        def kinds():
            return [n["notify"] for n in s.notices.taken()
                    if isinstance(n, dict) and n.get("session_id") == s.id and n.get("path") == path
                    and n.get("notify") in ("syncing_file",) + ENDINGS]

        def balanced():
            open_work = 0
            for kind in kinds():
                open_work = open_work + 1 if kind == "syncing_file" else max(0, open_work - 1)
            return "syncing_file" in kinds() and open_work == 0
        t.assertTrue(s.wait_until(balanced, 30), "%s: %s" % (path, kinds()))
        t.assertEqual(kinds()[0], "syncing_file", kinds())
    return hold


def refused_link(name):
    """A link in the session folder to a folder outside it, with a file
    there: work queued through the link is refused."""
    def step(t, s):
        outside = os.path.join(s.dir, "outside")
        write(os.path.join(outside, "secret.txt"), b"not to be sent")
        os.symlink(outside, s.local(name))
    return step


def last_upload_is_delta(path):
    def hold(t, s):
        uploads = [b for r in s.requests("upload") for b in r.get("@bodies", [r])
                   if b.get("path") == s.server_path(path)]
        t.assertGreaterEqual(len(uploads), 2, uploads)
        t.assertFalse(uploads[0]["file"].get("is_delta"))
        t.assertTrue(uploads[-1]["file"].get("is_delta"), uploads[-1])
        # The delta is much smaller than the file it rebuilt on the server.
        data = uploads[-1]["file"]["data"]
        sent = next(iter(data.values()))["length"]
        t.assertLess(sent, os.path.getsize(s.stored(path)) // 4)
    return hold


def resumed_after_cut(path, cut):
    def hold(t, s):
        uploads = [r for r in s.requests("resume_upload") if r.get("path") == s.server_path(path)]
        t.assertTrue(any(r.get("@cut") == cut for r in uploads), uploads)
        # One token: the transfer went on, it did not start again.
        t.assertEqual(len({r.get("resume_token") for r in uploads}), 1, uploads)
        t.assertTrue(s.requests("resume_get_status"), "the engine never asked where to resume")
        # The resumed request carries only what the server did not have.
        last = [b for r in uploads if "@cut" not in r for b in r.get("@bodies", [r])][-1]
        length = next(iter(last["file"]["data"].values()))["length"]
        t.assertLess(length, LARGE - cut // 2)
    return hold


def stored_dir(path):
    def hold(t, s):
        t.assertTrue(os.path.isdir(s.stored(path)), path)
    return hold


def stored_link_file(path, target):
    def hold(t, s):
        with open(s.stored(path)) as f:
            t.assertEqual(json.load(f), {"path": target})
        t.assertEqual(os.readlink(s.local(path)), target)
    return hold


def local_link(path, target):
    def hold(t, s):
        t.assertTrue(os.path.islink(s.local(path)), path)
        t.assertEqual(os.readlink(s.local(path)), target)
    return hold


def local_stat(path, text):
    def hold(t, s):
        t.assertEqual(stat_text(s.local(path)), text)
    return hold


def patched_not_whole(path):
    """The engine applied an rdiff delta, not a whole file."""
    def hold(t, s):
        log = s.engine.log()
        t.assertIn("PrepareDownloadFile: Download patch file.", log)
        t.assertTrue(sent(s, ("download", "resume_download"), path))
    return hold


def count_uploads(path):
    def step(t, s):
        s.memo["uploads"] = len(sent(s, ("upload", "resume_upload"), path))
    return step


def no_new_upload(path):
    def hold(t, s):
        t.assertEqual(len(sent(s, ("upload", "resume_upload"), path)), s.memo["uploads"])
    return hold


def count_downloads(path):
    def step(t, s):
        s.memo["downloads"] = len(sent(s, ("download", "resume_download"), path))
    return step


def metadata_only(path):
    """Nothing of `path`'s content was asked for after count_downloads."""
    def hold(t, s):
        requests = sent(s, ("download", "resume_download"), path)
        t.assertTrue(requests)
        t.assertEqual([r for r in requests[s.memo["downloads"]:] if "file" in r], [])
    return hold


def conflict_copy(path, size, seed):
    """The local edit the server's newer version replaced is kept beside it,
    under a conflict name."""
    def hold(t, s):
        folder, name = os.path.split(s.local(path))
        stem, ext = os.path.splitext(name)
        copies = [n for n in os.listdir(folder) if n.startswith(stem + "__") and n.endswith("_Conflict" + ext)]
        t.assertEqual(len(copies), 1, "%s\n%s" % (os.listdir(folder), s.diagnostics()))
        t.assertEqual(read(os.path.join(folder, copies[0])), content(size, seed))
    return hold


def pending_handler(name):
    def hold(t, s):
        t.assertIn("%s is not part of this build" % name, s.engine.log())
    return hold


def unchanged_on_server(path, size, seed):
    def hold(t, s):
        t.assertEqual(read(s.stored(path)), content(size, seed))
    return hold


def no_resume_token_in_log(t, s):
    """The server's resume tokens (the test server's "rt-N-hex") never
    appear in the engine's log: they are secrets like the session."""
    t.assertIsNone(re.search(r"rt-\d+-[0-9a-f]{8}", s.engine.log()))


def no_request(action, path):
    def hold(t, s):
        t.assertEqual(sent(s, (action,), path), [])
    return hold


def model_item(path, **fields):
    """An item of the session's server folder made by another client of the
    account (view 3, the sessions' view): "file_type", "content_hex", ..."""
    def step(t, s):
        reply = s.linked.model("model_put", view_id=3, path=s.server_path(path), **fields)
        t.assertNotIn("error", reply, reply)
    return step


def model_file(path, size, seed, **fields):
    return model_item(path, file_type="file", content_hex=content(size, seed).hex(), **fields)


def model_rename(path, to):
    """Another client of the account moves a server item."""
    def step(t, s):
        reply = s.linked.model("model_rename", view_id=3, path=s.server_path(path), to=s.server_path(to))
        t.assertNotIn("error", reply, reply)
    return step


def model_remove(path):
    """Another client of the account removes a server item."""
    def step(t, s):
        reply = s.linked.model("model_remove", view_id=3, path=s.server_path(path))
        t.assertNotIn("error", reply, reply)
    return step


def local_removal(path, file_type="file"):
    """The user removes `path` (a folder with its content); the removal is
    queued as the detector queues one."""
    def remove(t, s):
        target = s.local(path)
        shutil.rmtree(target) if os.path.isdir(target) and not os.path.islink(target) else os.remove(target)
    return [remove, add_event("remove", path, file_type), settled(path)]


def gone_from_server(path):
    """Neither the server's tree nor its store holds `path`."""
    def hold(t, s):
        t.assertFalse(os.path.lexists(s.stored(path)), path)
        t.assertIn("error", s.linked.model("query_node", view_id=3, path=s.server_path(path)))
    return hold


def removals(path, count):
    """The server received `count` remove requests of the session's `path`."""
    def hold(t, s):
        t.assertEqual(len([r for r in s.requests("remove") if r.get("path") == s.server_path(path)]), count)
    return hold


def unrecorded(path):
    """The event database holds no row of `path` or below it (sqlite3)."""
    def hold(t, s):
        out = sqlite(s.event_db, "SELECT path FROM event_table WHERE path = '%s' OR path GLOB '%s/*';" % (path, path))
        t.assertEqual(out.split(), [], path)
    return hold


def local_filter_types(path, types):
    def hold(t, s):
        out = sqlite(s.event_db, "SELECT filterType FROM local_filter_table WHERE path = '%s';" % path)
        t.assertEqual(out.split(), types, "%s\n%s" % (path, s.diagnostics()))
    return hold


def journaled(op, path):
    """The server's journal holds one `op` of the session's `path`, made by
    the engine under its login session."""
    def hold(t, s):
        journal = s.linked.model("model_journal", view_id=3)["journal"]
        mine = [r for r in journal if r["op"] == op and r["path"] == s.server_path(path)]
        t.assertEqual([(r["by"], r["committer"]) for r in mine], [("engine", harness.SESSION_KEY)], journal)
    return hold


def login_session_masked(t, s):
    """The engine's own change came back through the feed, its record
    naming the engine's login session as the committer, and the debug log
    of that reply (as of everything else) shows no login session."""
    t.assertTrue(s.wait_until(lambda: re.search(r'pull_event reply: .*"committer"', s.engine.log()), WAIT),
                 "no change of this engine came back through the feed\n" + s.diagnostics())
    t.assertNotIn(harness.SESSION_KEY, s.engine.log())


def engine_logged(text, path):
    """The engine logged `text` with the local path of `path` in it."""
    def hold(t, s):
        t.assertIn(text % s.local(path), s.engine.log())
    return hold


def pulled_past_changes(t, s):
    """The session's stored sync id reaches the journal's last change of its
    folder: every batch was handled and committed one pull late."""
    def caught_up():
        last = s.linked.model("get_max_sync_id", view_id=3, path=s.remote)["max_sync_id"]
        stored = sqlite(s.event_db, "SELECT value FROM config_table WHERE key = 'sync_id';").strip()
        return stored == str(last)
    t.assertTrue(s.wait_until(caught_up, WAIT), "the sync id never caught up\n" + s.diagnostics())


def note_max_sync_id(t, s):
    s.memo["max_sync_id"] = s.linked.model("get_max_sync_id", view_id=3, path=s.remote)["max_sync_id"]


def resume(t, s):
    s.resume()


def merge_closed(t, s):
    """Waits until the session's merge is closed (its closing event done)."""
    t.assertTrue(s.engine.wait_log("session #%d is up-to-date, mark three-way merge done." % s.id, WAIT),
                 "the merge never closed\n" + s.diagnostics())


def started(t, s):
    """Waits until the session's start-up is over: its merge closed and the
    rescan of its folder that follows the first pull done. A row's steps
    that start earlier race that rescan, which queues its own event for
    each file it finds."""
    merge_closed(t, s)
    t.assertTrue(s.wait_until(s.start_up_over, WAIT), "the start-up rescan never ended\n" + s.diagnostics())


def sync_id(value):
    """config_table "sync_id" of the session, read with sqlite3; a callable
    value is given the row's memo."""
    def hold(t, s):
        want = value(s.memo) if callable(value) else value
        t.assertEqual(sqlite(s.event_db, "SELECT value FROM config_table WHERE key = 'sync_id';").strip(), str(want))
    return hold


def max_sync_id_requests(count):
    """The engine's get_max_sync_id requests for the session's folder (the
    engine's come over TLS; a step's own question as another client not)."""
    def hold(t, s):
        t.assertEqual(len([r for r in s.server.records()
                           if r.get("event") == "request" and r.get("action") == "get_max_sync_id" and r.get("tls")
                           and r["request"].get("path") == s.remote]), count)
    return hold


def no_pending_merge(t, s):
    t.assertEqual(sqlite(s.event_db, "SELECT count(*) FROM scan_path_table;").strip(), "0")


def recycle_rows(s):
    """{relPath: path} of the session's recycle_bin_table."""
    out = sqlite(s.event_db, "SELECT relPath, path FROM recycle_bin_table;")
    return dict(line.split("|", 1) for line in out.splitlines() if line)


def recycled_as(path):
    """Waits until the session's recycle_bin_table has a row for `path`."""
    def step(t, s):
        t.assertTrue(s.wait_until(lambda: path in recycle_rows(s), WAIT),
                     "%s never reached the recycle folder\n%s" % (path, s.diagnostics()))
    return step


def recycled(files):
    """The recycle_bin_table rows are exactly `files` (relPath: bytes, None
    for a folder), each row naming an entry of the recycle folder with those
    bytes."""
    def hold(t, s):
        rows = recycle_rows(s)
        t.assertEqual(sorted(rows), sorted(files), rows)
        folder = os.path.join(s.sync, WORKING, RECYCLE)
        for rel, data in files.items():
            entry = os.path.join(folder, rows[rel].lstrip("/"))
            if data is None:
                t.assertTrue(os.path.isdir(entry), entry)
            else:
                t.assertEqual(read(entry), data, rel)
        # Nothing in the recycle folder without a row, nothing staged.
        tops = {"/" + name for name in os.listdir(folder)}
        t.assertEqual(tops, {p for p in rows.values() if p.count("/") == 1})
        t.assertEqual([n for n in os.listdir(os.path.join(s.sync, WORKING)) if n.endswith(".rm")], [])
    return hold


def recycled_files(folder, files):
    """The recycled entry of `folder` holds exactly `files` (path below it:
    bytes)."""
    def hold(t, s):
        entry = os.path.join(s.sync, WORKING, RECYCLE, recycle_rows(s)[folder].lstrip("/"))
        found = {}
        for top, _, names in os.walk(entry):
            for name in names:
                found["/" + os.path.relpath(os.path.join(top, name), entry)] = read(os.path.join(top, name))
        t.assertEqual(found, files)
    return hold


def remove_working_folder(t, s):
    """The user removes the engine's working folder (and the recycle folder
    in it): the engine makes them again, closed to other users."""
    shutil.rmtree(os.path.join(s.sync, WORKING))


def private_working_folders(t, s):
    for folder in (os.path.join(s.sync, WORKING), os.path.join(s.sync, WORKING, RECYCLE)):
        t.assertEqual(stat_text(folder).split()[0], "700", folder)


def needs_chattr(t, s):
    if os.geteuid() != 0:
        t.skipTest("chattr +i needs root")
    probe = os.path.join(s.dir, "chattr-probe")
    write(probe, b"x")
    ok = subprocess.run(["chattr", "+i", probe], capture_output=True, timeout=60).returncode == 0
    subprocess.run(["chattr", "-i", probe], capture_output=True, timeout=60)
    if not ok:
        t.skipTest("the test file system has no immutable flag")


def chattr(path, flag):
    def step(t, s):
        subprocess.run(["chattr", flag, s.local(path)], check=True, capture_output=True, timeout=60)
        if flag == "+i":
            # Whatever happens, the row's folder can be removed afterwards.
            t.addCleanup(subprocess.run, ["chattr", "-i", s.local(path)], capture_output=True, timeout=60)
    return step


LOCKED_LINE = re.compile(r"^\w+ +\d+ (\d+:\d+:\d+) .*Unable to handle locked/no permission file '([^']*)'\.", re.M)


def retried_every_3s(path):
    """The removal was tried at least three times, about 3 s apart."""
    def step(t, s):
        def times():
            return [stamp for stamp, full in LOCKED_LINE.findall(s.engine.log()) if full == s.local(path)]
        t.assertTrue(s.wait_until(lambda: len(times()) >= 3, WAIT), s.diagnostics())
        stamps = [sum(int(part) * unit for part, unit in zip(x.split(":"), (3600, 60, 1))) for x in times()[:3]]
        for a, b in zip(stamps, stamps[1:]):
            t.assertGreaterEqual(b - a, 2, times())
            t.assertLessEqual(b - a, 10, times())
    return step


BLACK_TMP = '[File]\nblack_ext = "tmp"\n'
BLACK_ISO = '[File]\nblack_ext = "iso"\n'


def md5sums(folder):
    """`md5sum` of each file of a folder, in name order."""
    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    if not names:
        return []
    out = subprocess.run(["md5sum"] + names, cwd=folder, capture_output=True, text=True, check=True).stdout
    return [line.split()[0] for line in out.splitlines()]


def model_profiles(**lists):
    """Another client (an administrator) replaces the account's profile
    files ("profiles", "on_write": lists of file texts); the session's
    profile folders then hold the same files, by md5sum, and no swap folder
    is left beside them."""
    def step(t, s):
        reply = s.linked.model("model_profiles", **lists)
        t.assertNotIn("error", reply, reply)
        server = os.path.join(s.linked.dir, "server-profiles")  # the feed's profile_dir
        # Every session of the engine follows the account's profiles; the
        # fetches are counted once all have them.
        dbs = [os.path.join(s.linked.dir, name, "config", "db") for name in os.listdir(s.linked.dir)
               if os.path.exists(os.path.join(s.linked.dir, name, "config", "db", "event-db.sqlite"))]
        t.assertIn(os.path.dirname(s.event_db), dbs)

        def swapped():
            return all(md5sums(os.path.join(db, kind)) == md5sums(os.path.join(server, kind))
                       for db in dbs for kind in ("profiles", "on-write-profile"))
        t.assertTrue(s.wait_until(swapped, WAIT), "the profiles never arrived\n" + s.diagnostics())
        for db in dbs:
            t.assertEqual(sorted(n for n in os.listdir(db) if n.endswith((".tmp", ".bak"))), [])
        s.memo["get_profile"] = len(s.requests("get_profile"))
        s.memo["sessions"] = len(dbs)
    return step


def model_groups(groups, then_file):
    """Another client changes the account's groups; the next change of the
    folder (`then_file`, made after) brings them with its pull, stored in
    the session's database."""
    def step(t, s):
        t.assertNotIn("error", s.linked.model("model_user", group_set=groups))
        model_file(then_file, 100, len(groups) + groups[0], mtime=1600000300)(t, s)
        local_equal(then_file)(t, s)
        text = "%d %s" % (len(groups), "".join("%d " % g for g in groups))
        t.assertTrue(s.wait_until(lambda: sqlite(s.event_db, "SELECT value FROM config_table WHERE key = 'group';")
                                  .rstrip("\n") == text, WAIT), "groups never stored\n" + s.diagnostics())
    return step


def no_new_profile_fetch(t, s):
    """Pulls after the profiles arrived found them unchanged."""
    t.assertEqual(len(s.requests("get_profile")), s.memo["get_profile"])

SCENARIOS = [
    Scenario(
        # A session's first run: its new database holds a pending merge of
        # the whole folder.
        "merge_converges_three_sides",
        "A folder holding files and a server folder holding items converge: what is only local is uploaded, "
        "what is only on the server downloaded, an equal file (same size, MD4 as openssl makes it) left alone, "
        "and the server's maximum sync id stored once the merge closes.",
        paused=True,
        steps=[model_file("/server-only.txt", 5000, 31, mtime=1600000000),
               model_file("/srvdir/deep.txt", 700, 32), model_file("/both/equal.bin", 3000, 33),
               local_file("/both/equal.bin", 3000, 33), local_file("/local-only.txt", 2000, 34),
               local_file("/album/a.txt", 1000, 35),
               lambda t, s: t.assertEqual(harness.md4(s.local("/both/equal.bin")),
                                          s.linked.model("query_node", view_id=3,
                                                         path=s.server_path("/both/equal.bin"))["node"]["file_hash"]),
               note_max_sync_id, user_info, resume, merge_closed,
               stored_equal("/local-only.txt"), stored_equal("/album/a.txt"), local_equal("/server-only.txt"),
               local_equal("/srvdir/deep.txt")],
        holds=[same_bytes("/local-only.txt"), same_bytes("/album/a.txt"), same_bytes("/server-only.txt"),
               same_bytes("/srvdir/deep.txt"), same_bytes("/both/equal.bin"),
               no_request("upload", "/both/equal.bin"), no_request("download", "/both/equal.bin"),
               # The merge stores the maximum it read; the change feed then
               # goes on from it past the merge's own uploads.
               pulled_past_changes, max_sync_id_requests(1), no_pending_merge]),
    Scenario(
        "merge_upload_only_keeps_sync_id",
        "An upload-only session merges without asking the server's maximum sync id and keeps its own.",
        paused=True, session={"sync_direction": 1},
        steps=[local_file("/up.txt", 1500, 36), resume, merge_closed,
               stored_equal("/up.txt")],
        holds=[same_bytes("/up.txt"), sync_id(0), max_sync_id_requests(0), no_pending_merge]),
    Scenario(
        "server_changes_follow_the_feed",
        "Files another client adds, edits and renames on the server reach the folder byte for byte through the "
        "long poll and the pull of the change feed, and the stored sync id follows the feed.",
        steps=[user_info, model_item("/feed", file_type="dir"), model_file("/feed/new.txt", 3000, 61, mtime=1600000100),
               local_equal("/feed/new.txt"),
               model_file("/feed/new.txt", 5000, 62, mtime=1600000200),
               lambda t, s: t.assertTrue(s.wait_until(lambda: read(s.local("/feed/new.txt")) ==
                                                      read(s.stored("/feed/new.txt")) and
                                                      len(read(s.local("/feed/new.txt"))) == 5000, WAIT),
                                         "the edit never arrived\n" + s.diagnostics()),
               model_rename("/feed/new.txt", "/feed/moved.txt"), local_equal("/feed/moved.txt"),
               pulled_past_changes],
        holds=[same_bytes("/feed/moved.txt"), recorded("/feed/moved.txt")]),
    Scenario(
        "server_folder_removal_recycles_known_files",
        "A folder another client removes on the server, unchanged here, goes whole into the recycle folder "
        "with one recycle_bin_table row for the folder and one per file the database knows below it.",
        steps=[user_info, model_item("/album", file_type="dir"), model_file("/album/a.txt", 1200, 81),
               model_file("/album/deep/b.txt", 1300, 82), local_equal("/album/a.txt"),
               local_equal("/album/deep/b.txt"), model_remove("/album"), recycled_as("/album")],
        holds=[lambda t, s: t.assertFalse(os.path.lexists(s.local("/album"))),
               recycled({"/album": None, "/album/a.txt": content(1200, 81),
                         "/album/deep/b.txt": content(1300, 82)}), private_working_folders]),
    Scenario(
        "server_folder_removal_keeps_local_changes",
        "In a folder another client removes on the server, a file edited here and a file added here go back "
        "to their places and up to the server again; the unchanged files go to the recycle folder, one sent "
        "with no time to trust (dated ahead of the clock, recorded with time 0) too.",
        steps=[user_info, model_item("/proj", file_type="dir"), model_file("/proj/a.txt", 1500, 83),
               model_file("/proj/sub/b.txt", 1600, 84), local_equal("/proj/a.txt"), local_equal("/proj/sub/b.txt"),
               local_file("/proj/ahead.txt", 900, 86, mtime=int(time.time()) + 86400), *upload("/proj/ahead.txt"),
               stored_equal("/proj/ahead.txt"),
               edit_local("/proj/a.txt", 10, b"edited here"), local_file("/proj/sub/new.txt", 700, 85),
               model_remove("/proj"), recycled_as("/proj"), stored_equal("/proj/a.txt"),
               stored_equal("/proj/sub/new.txt"), login_session_masked],
        holds=[lambda t, s: t.assertFalse(os.path.lexists(s.local("/proj/sub/b.txt"))),
               lambda t, s: t.assertFalse(os.path.lexists(s.local("/proj/ahead.txt"))),
               lambda t, s: t.assertEqual(read(s.local("/proj/sub/new.txt")), content(700, 85)),
               same_bytes("/proj/a.txt"), same_bytes("/proj/sub/new.txt"),
               lambda t, s: t.assertIn(b"edited here", read(s.local("/proj/a.txt"))),
               recycled_files("/proj", {"/sub/b.txt": content(1600, 84), "/ahead.txt": content(900, 86)}),
               # Rows for the folder and the files recycled in it; none for
               # the files that went back.
               lambda t, s: t.assertEqual(sorted(recycle_rows(s)), ["/proj", "/proj/ahead.txt", "/proj/sub/b.txt"])]),
    Scenario(
        "server_profiles_and_groups_follow_the_feed",
        "Profiles an administrator changes reach the session's profile folders through the long poll's "
        "profile_changed and get_profile; group changes come with the next pull, each stored once with one "
        "access rescan, and later pulls fetch no profile again.",
        steps=[user_info, model_profiles(profiles=[BLACK_ISO, BLACK_TMP], on_write=[BLACK_TMP]),
               model_groups([100, 101], "/g1.txt"), model_groups([101, 100], "/g2.txt"),
               model_file("/after.txt", 700, 71, mtime=1600000400), local_equal("/after.txt")],
        holds=[same_bytes("/after.txt"), no_new_profile_fetch,
               # One rescan per session at most (every session of the view
               # pulls; the other row's may see both changes at once).
               lambda t, s: t.assertIn(s.engine.log().count("Group change from '2 100 101 ' to '2 101 100 '"),
                                       range(1, s.memo["sessions"] + 1), s.diagnostics())]),
    Scenario(
        "upload_new_file",
        "A new file queued by add_event reaches the server byte for byte and is recorded.",
        steps=[local_file("/docs/report.txt", 40000, 1), *upload("/docs/report.txt"),
               stored_equal("/docs/report.txt")],
        holds=[same_bytes("/docs/report.txt"), recorded("/docs/report.txt"),
               notice("recent_file", "/docs/report.txt"), every_syncing_ends("/docs/report.txt")]),
    Scenario(
        "upload_edit_as_delta",
        "An edited file goes as an rdiff delta against the kept signature; the server's patched copy is equal.",
        steps=[local_file("/notes.bin", 200000, 2), *upload("/notes.bin"), stored_equal("/notes.bin"),
               edit_local("/notes.bin", 90000, b"an edit in the middle"), *upload("/notes.bin"),
               stored_equal("/notes.bin")],
        holds=[same_bytes("/notes.bin"), last_upload_is_delta("/notes.bin")]),
    Scenario(
        "upload_unchanged_not_sent_again",
        "A file queued again without a change is not sent again.",
        steps=[local_file("/same.txt", 9000, 15), *upload("/same.txt"), stored_equal("/same.txt"),
               count_uploads("/same.txt"), *upload("/same.txt")],
        holds=[same_bytes("/same.txt"), no_new_upload("/same.txt")]),
    Scenario(
        "upload_large_resumed_after_cut",
        "A large file whose body the server cuts is resumed from the server's offset and ends equal.",
        server={"actions": {"resume_upload": [{"cut_body_after": 600000}, {}]}},
        steps=[local_file("/video.bin", LARGE, 3), add_event("upload", "/video.bin"), stored_equal("/video.bin"),
               settled("/video.bin")],
        holds=[same_bytes("/video.bin"), resumed_after_cut("/video.bin", 600000), recorded("/video.bin")]),
    Scenario(
        "upload_folder",
        "A new folder is made on the server.",
        steps=[lambda t, s: os.makedirs(s.local("/album/2026")), *upload("/album", "dir")],
        holds=[stored_dir("/album"), recorded("/album")]),
    Scenario(
        "upload_symbolic_link",
        "A symbolic link goes as its link file and is never followed.",
        steps=[local_file("/album/cover.jpg", 3000, 4),
               lambda t, s: os.symlink("album/cover.jpg", s.local("/cover-link")),
               *upload("/cover-link", "symlink")],
        holds=[stored_link_file("/cover-link", "album/cover.jpg"), never_stored("/album/cover.jpg"),
               recorded("/cover-link")]),
    Scenario(
        "local_file_removal_reaches_server",
        "A file removed locally is removed on the server by one remove request and leaves the event database.",
        steps=[local_file("/old.txt", 5000, 5), *upload("/old.txt"), stored_equal("/old.txt"),
               *local_removal("/old.txt")],
        holds=[gone_from_server("/old.txt"), removals("/old.txt", 1), unrecorded("/old.txt"),
               journaled("remove", "/old.txt"), every_syncing_ends("/old.txt")]),
    Scenario(
        "local_folder_removal_reaches_server",
        "A folder tree removed locally goes on the server with one remove of the folder; no record of the "
        "tree is left.",
        steps=[local_file("/trip/day1.txt", 3000, 51), local_file("/trip/sub/x.txt", 2000, 52),
               *upload("/trip", "dir"), *upload("/trip/day1.txt"), *upload("/trip/sub", "dir"),
               *upload("/trip/sub/x.txt"), stored_equal("/trip/sub/x.txt"), *local_removal("/trip", "dir")],
        holds=[gone_from_server("/trip"), removals("/trip", 1), unrecorded("/trip"), journaled("remove", "/trip")]),
    Scenario(
        "local_removal_refusals",
        "The server's refusals of a removal: 0xA001 (gone already) and 0xA002 on a file (changed by another "
        "client) drop the record and the server keeps what it has; 0xA002 on a folder rescans it; 0xA003 "
        "and 0xA004 park the removal in local_filter_table with type 1 (a folder with its entries), 0xA005 "
        "with type 2; nothing refused is removed on the server.",
        server={"protected": {"/shared": 0xA003, "/ro": 0xA004, "/rules": 0xA005}},
        steps=[lambda t, s: (os.makedirs(s.local("/busy")), os.makedirs(s.local("/ro/dir"))),
               *upload("/busy", "dir"), *upload("/ro", "dir"), *upload("/ro/dir", "dir"),
               *[step for path, seed in (("/ghost.txt", 61), ("/changed.txt", 62), ("/busy/a.txt", 63),
                                         ("/shared/s.txt", 64), ("/ro/r.txt", 65), ("/ro/dir/in.txt", 66),
                                         ("/rules/f.txt", 67))
                 for step in (local_file(path, 1000, seed), *upload(path))],
               stored_equal("/rules/f.txt"),
               model_remove("/ghost.txt"), model_file("/changed.txt", 1500, 68), model_file("/busy/new.txt", 500, 69),
               *local_removal("/ghost.txt"), *local_removal("/changed.txt"), *local_removal("/busy", "dir"),
               *local_removal("/shared/s.txt"), *local_removal("/ro/r.txt"), *local_removal("/ro/dir", "dir"),
               *local_removal("/rules/f.txt")],
        holds=[unrecorded("/ghost.txt"), engine_logged("Fake event on '%s'", "/ghost.txt"),
               unrecorded("/changed.txt"), unchanged_on_server("/changed.txt", 1500, 68),
               engine_logged("Fail to remove directory '%s', rescan directory it.", "/busy"),
               unchanged_on_server("/busy/new.txt", 500, 69),
               local_filter_types("/shared/s.txt", ["1"]), local_filter_types("/ro/r.txt", ["1"]),
               local_filter_types("/ro/dir", ["1"]), local_filter_types("/ro/dir/in.txt", ["1"]),
               local_filter_types("/rules/f.txt", ["2"]),
               *[unchanged_on_server(path, 1000, seed) for path, seed in
                 (("/shared/s.txt", 64), ("/ro/r.txt", 65), ("/ro/dir/in.txt", 66), ("/rules/f.txt", 67))],
               *[recorded(path) for path in ("/shared/s.txt", "/ro/r.txt", "/ro/dir/in.txt", "/rules/f.txt")]]),
    Scenario(
        "filtered_file_never_uploaded",
        "A file the session's black list excludes never reaches the server; the file beside it does.",
        filters={"blacklist.filter": FILTER_TEXT + BLACK_TMP},
        steps=[local_file("/cache.tmp", 2000, 6), local_file("/keep.txt", 2000, 7),
               *upload("/cache.tmp"), *upload("/keep.txt"), stored_equal("/keep.txt")],
        holds=[never_stored("/cache.tmp"), same_bytes("/keep.txt"), every_syncing_ends("/cache.tmp"),
               every_syncing_ends("/keep.txt")]),
    Scenario(
        "refused_paths_end_their_syncing",
        "Work on a path that leaves the session folder (through a link, or by its name) is refused: nothing "
        "is sent, and the application is told that the path's work ended.",
        steps=[refused_link("/out"), *upload("/out/secret.txt"), add_event("upload", "/../escape.txt")],
        holds=[never_stored("/out/secret.txt"), every_syncing_ends("/out/secret.txt"),
               every_syncing_ends("/../escape.txt")]),
    Scenario(
        "filter_lifted_sends_held_back_file",
        "A file held back by a rule is kept as held back; once the rule is lifted, reloading the session's "
        "filters sends it.",
        filters={"blacklist.filter": FILTER_TEXT + BLACK_TMP},
        steps=[local_file("/cache.tmp", 2000, 6), *upload("/cache.tmp"), held_back_locally("/cache.tmp"),
               filters(""), reload_filters, stored_equal("/cache.tmp")],
        holds=[same_bytes("/cache.tmp"), recorded("/cache.tmp"),
               filtered_row("local_filter_table", "/cache.tmp", present=False)]),
    Scenario(
        "download_new_file",
        "A server item queued again by filter replacement lands with the server's bytes, time and mode.",
        steps=[server_file("/inbox/new.txt", 30000, 8, mode=0o644, mtime=1600000000), user_info,
               *download("/inbox/new.txt", 200), local_equal("/inbox/new.txt")],
        holds=[same_bytes("/inbox/new.txt"), local_stat("/inbox/new.txt", "644 1600000000"), no_resume_token_in_log,
               recorded("/inbox/new.txt", 200), filtered_row("server_filter_table", "/inbox/new.txt", False),
               notice("recent_file", "/inbox/new.txt")]),
    Scenario(
        "download_edit_as_delta",
        "A file changed on the server after our upload comes back as an rdiff delta against the kept "
        "signature and is patched into the server's bytes.",
        server={"items": {"/shared.txt": {"signature": "__ROW__/kept.sig"}}},
        steps=[local_file("/shared.txt", 120000, 9, mtime=1600000000), *upload("/shared.txt"),
               stored_equal("/shared.txt"), keep_signature("/shared.txt", "kept.sig"),
               edit_stored("/shared.txt", 60000, b"changed on another computer", 1700000000), user_info,
               *download("/shared.txt", 500), local_equal("/shared.txt")],
        holds=[same_bytes("/shared.txt"), patched_not_whole("/shared.txt"), recorded("/shared.txt", 500),
               local_stat("/shared.txt", "644 1700000000")]),
    Scenario(
        "download_conflict_keeps_both",
        "A server version newer than an unsent local edit replaces the file; the local edit is kept under a "
        "conflict name (policy compare_mtime, rename_conflict).",
        steps=[local_file("/draft.txt", 6000, 11, mtime=1600000000), *upload("/draft.txt"),
               stored_equal("/draft.txt"), local_file("/draft.txt", 7000, 12, mtime=1650000000),
               server_file("/draft.txt", 8000, 13, mtime=1700000000), user_info, *download("/draft.txt", 600),
               local_equal("/draft.txt")],
        holds=[same_bytes("/draft.txt"), conflict_copy("/draft.txt", 7000, 12), recorded("/draft.txt", 600)]),
    Scenario(
        "download_conflict_server_time_recorded",
        "A local edit with an older time than the server's new version, whose time equals the recorded one, "
        "loses to it under compare_mtime: the server's version lands and the edit is kept as a conflict copy.",
        steps=[local_file("/plan.txt", 6000, 31, mtime=1600000000), *upload("/plan.txt"),
               stored_equal("/plan.txt"), local_file("/plan.txt", 7000, 32, mtime=1500000000),
               server_file("/plan.txt", 8000, 33, mtime=1600000000), user_info, *download("/plan.txt", 610),
               local_equal("/plan.txt")],
        holds=[same_bytes("/plan.txt"), conflict_copy("/plan.txt", 7000, 32), recorded("/plan.txt", 610),
               unchanged_on_server("/plan.txt", 8000, 33)]),
    Scenario(
        "loose_check_unrecorded_same_size_file",
        "With the loose attribute check, a local file without a record that only has the size of the "
        "server's item is not taken for it: the server's version lands, the local content is kept as a "
        "conflict copy.",
        session={"attribute_check_strength": 1},
        steps=[local_file("/same-size.txt", 5000, 41, mtime=1500000000),
               server_file("/same-size.txt", 5000, 42, mtime=1600000000), user_info,
               *download("/same-size.txt", 620), local_equal("/same-size.txt")],
        holds=[same_bytes("/same-size.txt"), conflict_copy("/same-size.txt", 5000, 41),
               recorded("/same-size.txt", 620)]),
    Scenario(
        "server_removal_recycles_local_copy",
        "A removal on the server (queued by filter replacement) of a file unchanged since its upload moves it "
        "into the session's recycle folder, made again closed to other users when the user removed it, with one "
        "recycle_bin_table row.",
        steps=[local_file("/gone.txt", 3000, 14, mtime=1600000000), *upload("/gone.txt"), stored_equal("/gone.txt"),
               lambda t, s: os.remove(s.stored("/gone.txt")), user_info, remove_working_folder,
               lambda t, s: sqlite(s.event_db, "INSERT INTO server_filter_table (isExist, fileType, filterType, "
                                   "syncID, maxSyncID, name, fileSize, fileModTime, fileCheckSum, path) VALUES "
                                   "(0, 0, 2, 700, 700, 'gone.txt', 0, 0, '', '/gone.txt');"),
               add_event_marker("/gone.txt"), reload_filters, settled("/gone.txt")],
        holds=[lambda t, s: t.assertFalse(os.path.lexists(s.local("/gone.txt")), s.diagnostics()),
               recycled({"/gone.txt": content(3000, 14)}), private_working_folders,
               notice("recent_file", "/gone.txt"), every_syncing_ends("/gone.txt")]),
    Scenario(
        "server_removal_of_locked_file_retried",
        "A file the engine may not move (chattr +i, as root) stays when the server removes it: the removal is "
        "retried about every 3 s and the user is told the file is locked.",
        steps=[needs_chattr, local_file("/locked.txt", 2000, 15, mtime=1600000000), *upload("/locked.txt"),
               stored_equal("/locked.txt"), user_info, chattr("/locked.txt", "+i"),
               lambda t, s: sqlite(s.event_db, "INSERT INTO server_filter_table (isExist, fileType, filterType, "
                                   "syncID, maxSyncID, name, fileSize, fileModTime, fileCheckSum, path) VALUES "
                                   "(0, 0, 2, 710, 710, 'locked.txt', 0, 0, '', '/locked.txt');"),
               reload_filters, notice("locked_file", "/locked.txt"), retried_every_3s("/locked.txt"),
               chattr("/locked.txt", "-i")],
        holds=[lambda t, s: t.assertEqual(read(s.local("/locked.txt")), content(2000, 15)),
               recycled({})]),
    Scenario(
        "download_folder",
        "A folder from the server is made locally.",
        steps=[lambda t, s: os.makedirs(s.stored("/projects/2027")), user_info,
               *download("/projects", 800, file_type=1)],
        holds=[lambda t, s: t.assertTrue(os.path.isdir(s.local("/projects"))), recorded("/projects", 800)]),
    Scenario(
        "download_symbolic_link",
        "A link from the server is made as a link, not a file and not followed.",
        server={"items": {"/latest": {"link": "inbox/new.txt"}}},
        steps=[user_info, *download("/latest", 300, file_type=2, link="inbox/new.txt")],
        holds=[local_link("/latest", "inbox/new.txt"), recorded("/latest", 300)]),
    Scenario(
        "download_metadata",
        "A change of the server's time and exec bit alone updates the local file without its content.",
        steps=[server_file("/tool.sh", 4000, 10, mode=0o644, mtime=1600000000), user_info,
               *download("/tool.sh", 400), local_equal("/tool.sh"),
               lambda t, s: (os.chmod(s.stored("/tool.sh"), 0o755), os.utime(s.stored("/tool.sh"),
                                                                             (1650000000, 1650000000))),
               count_downloads("/tool.sh"), *download("/tool.sh", 401)],
        holds=[same_bytes("/tool.sh"), local_stat("/tool.sh", "755 1650000000"), metadata_only("/tool.sh"),
               recorded("/tool.sh", 401)]),
]


# Rows that follow the server's change feed; they get an engine and server
# of their own whose long polls report the journal's changes, so the feed
# never races the other rows' own steps.
FEED_ROWS = {"server_changes_follow_the_feed", "server_profiles_and_groups_follow_the_feed",
             "server_folder_removal_recycles_known_files", "server_folder_removal_keeps_local_changes"}


def server_scenario(folder, feed=False):
    """Every row's server set-up in one scenario: items go under the row's
    own server folder ("/" + row name), and "__ROW__" in a value stands for
    the row's own local folder. Rows may not ask for the same action. With
    `feed`, long polls follow the model's journal."""
    items, actions, protected = {}, {}, {}
    for row in SCENARIOS:
        text = json.dumps(row.server).replace("__ROW__", os.path.join(folder, row.name))
        server = json.loads(text)
        for path, item in server.get("items", {}).items():
            items["/" + row.name + path] = item
        for path, code in server.get("protected", {}).items():
            protected["/" + row.name + path] = code
        for action, steps in server.get("actions", {}).items():
            assert action not in actions, "two rows set the server's %s" % action
            actions[action] = steps
    scenario = {"items": items, "actions": actions, "protected": protected}
    if feed:
        # Long polls follow the model's journal, as a server reports changes.
        scenario["changes"] = "journal"
        scenario["profile_dir"] = os.path.join(folder, "server-profiles")
    return scenario


class RowsBase(unittest.TestCase):
    """The rows of a class share one engine and server (as one
    application's sessions share its engine and account) and each has a
    session of its own, kept in its own server folder."""

    FEED = False

    @classmethod
    def setUpClass(cls):
        # The engine creates files with the user's mask; the rows check
        # modes as a user with the usual mask sees them.
        umask = os.umask(0o022)
        try:
            cls.linked = LinkedEngine(cls(), cls.addClassCleanup, lambda folder: server_scenario(folder, cls.FEED))
        finally:
            os.umask(umask)
        cls.next_id = 11

    @classmethod
    def tearDownClass(cls):
        # After every row, the engine still stops cleanly: no crash, and no
        # sanitizer report at exit in a sanitizer build.
        rc, output = cls.linked.stop()
        if rc != 0:
            raise AssertionError("the engine stopped with %r:\n%s" % (rc, output[-20000:]))

    def play(self, row):
        linked = self.linked
        linked.test = self
        type(self).next_id += 1
        # The session's server folder, as the desktop application makes it
        # before it adds a session.
        reply = linked.model("model_put", view_id=3, path="/" + row.name, file_type="dir")
        self.assertNotIn("error", reply, reply)
        s = linked.add_session(type(self).next_id, row.name, "/" + row.name, session=row.session,
                               filters=row.filters, resume=not row.paused)
        s.test = self
        if not row.paused:
            # A new session's database asks for a merge of the whole folder,
            # then a rescan: the row's steps start once both are over.
            started(self, s)
        for step in row.steps:
            step(self, s)
        for hold in row.holds:
            hold(self, s)
        self.assertIsNone(s.engine.proc.poll(), "the engine ended")


def listing(folder):
    """The folder as `find -printf` lists it: type, path, and for all but
    folders size, time and mode (a folder's own time is no content). The
    engine's working folder is no content either: its scratch files come
    and go while the engine works."""
    def run(*args):
        return subprocess.run(["find", ".", "-mindepth", "1", "-path", "./" + harness.WORKING, "-prune", "-o"] +
                              list(args), cwd=folder, capture_output=True, text=True, check=True, timeout=60).stdout
    lines = run("-type", "d", "-printf", "%y %P\n") + run("!", "-type", "d", "-printf", "%y %P %s %T@ %m\n")
    return "".join(sorted(lines.splitlines(keepends=True)))


def diff_changes(before, after, scratch):
    """{path: "created" | "modified" | "removed"} from `diff` of two
    listings."""
    for name, text in (("before", before), ("after", after)):
        with open(os.path.join(scratch, name), "w") as f:
            f.write(text)
    out = subprocess.run(["diff", os.path.join(scratch, "before"), os.path.join(scratch, "after")],
                         capture_output=True, text=True, timeout=60).stdout
    old, new = set(), set()
    for line in out.splitlines():
        if line[:2] in ("< ", "> "):
            (old if line[0] == "<" else new).add("/" + line[2:].split(" ")[1])
    return {p: "modified" if p in old and p in new else "removed" if p in old else "created" for p in old | new}


PUSHED = re.compile(r"PushEvent = \[Event<(\w+)>\[(\d+)\]\{source: (\w+), type: \w+, path: '([^']*)'")


def pushed_events(log, session_id):
    """The file events the engine queued for the session, as {(kind, path)}."""
    out = set()
    for kind, session, source, path in PUSHED.findall(log):
        if int(session) != session_id:
            continue
        removal = kind == "FileRemoveEvent"
        out.add(("download" if source == "server" else "local_remove" if removal else "upload", path))
    return out


class RescanAfterRestartTest(unittest.TestCase):
    """The engine is stopped, the user changes the folder with ordinary
    shell commands, the engine is started again: the session's rescan (an
    upload-only session starts with one) queues exactly the changes that
    `diff` of a `find` listing before and after shows. A mirror session
    (no merge) removes on the server what is gone locally; a merging one
    fetches it again."""

    FILES = ["/a.txt", "/b.txt", "/keep.txt", "/docs/c.txt", "/docs/run.sh", "/old/e.txt"]

    def test_rescan_queues_what_diff_shows(self):
        umask = os.umask(0o022)
        self.addCleanup(os.umask, umask)
        linked = LinkedEngine(self, self.addCleanup)
        sessions = []
        for number, (name, mirror) in enumerate((("mirror", True), ("merging", False))):
            self.assertNotIn("error", linked.model("model_put", view_id=3, path="/" + name, file_type="dir"))
            s = linked.add_session(21 + number, name, "/" + name, resume=False,
                                   session={"sync_direction": 1, "sync_mode": mirror})
            for i, path in enumerate(self.FILES):
                write(s.local(path), content(1000 + i, 70 + i), mtime=1600000000 + i)
            s.resume()
            sessions.append((s, mirror))
        for s, _ in sessions:
            for path in self.FILES:
                stored_equal(path)(self, s)
            merge_closed(self, s)

        befores = [listing(s.sync) for s, _ in sessions]
        rc, output = linked.stop()
        self.assertEqual(rc, 0, output[-20000:])
        shell = ("cp a.txt docs/a-copy.txt && mv b.txt docs/b-moved.txt && rm old/e.txt && "
                 "touch -d '2021-02-03 04:05:06' keep.txt && chmod +x docs/run.sh && ln -s a.txt link-to-a")
        for s, _ in sessions:
            subprocess.run(["sh", "-c", shell], cwd=s.sync, check=True, timeout=60)

        linked.start_engine()
        for s, _ in sessions:
            s.add_again()
        for (s, mirror), before in zip(sessions, befores):
            changes = diff_changes(before, listing(s.sync), s.dir)
            gone = "local_remove" if mirror else "download"
            want = {("upload" if kind != "removed" else gone, path) for path, kind in changes.items()}
            # The listing shows every shell command's change.
            self.assertEqual(len(changes), 7, changes)
            self.assertTrue(s.wait_until(lambda: pushed_events(s.engine.log(), s.id) >= want, WAIT),
                            "%s: %s\n%s" % (s.remote, pushed_events(s.engine.log(), s.id), s.diagnostics()))
            # Every folder was rescanned, and nothing more was queued.
            for folder in ("/", "/docs", "/old"):
                self.assertTrue(s.engine.wait_log("Rescan directory '%s'. (merge_mode: %d)" % (folder, not mirror),
                                                  WAIT), folder)
            self.assertEqual(pushed_events(s.engine.log(), s.id), want, s.remote)
        rc, output = linked.stop()
        self.assertEqual(rc, 0, output[-20000:])


    def test_rescan_finds_changes_that_keep_the_size(self):
        """Rewritten in place while the engine was down, size kept: one
        file whose time moved by one nanosecond only, one whose time moved
        by a day; one file left alone. Each upload recorded the file's exact
        stamp, which the rescan compares with what its listing read: it
        sends the two, byte for byte, and nothing else."""
        linked = LinkedEngine(self, self.addCleanup)
        s = linked.add_session(23, "keep", "/", resume=False)
        stamp = 1600000000 * 10**9 + 123456789
        files = {"/same.txt": 11, "/docs/ns.txt": 12, "/docs/later.txt": 13}
        for path, seed in files.items():
            write(s.local(path), content(300, seed))
            os.utime(s.local(path), ns=(stamp, stamp))
        s.resume()
        for path in files:
            stored_equal(path)(self, s)
        started(self, s)
        self.assertEqual(sqlite(s.event_db, "SELECT path, localMtimeNs FROM event_table WHERE fileType = 0 "
                                            "ORDER BY path;"),
                         "".join("%s|%d\n" % (p, stamp) for p in sorted(files)))
        rc, output = linked.stop()
        self.assertEqual(rc, 0, output[-20000:])

        changed = {"/docs/ns.txt": (21, stamp + 1), "/docs/later.txt": (22, stamp + 86400 * 10**9)}
        for path, (seed, when) in changed.items():
            inode = os.stat(s.local(path)).st_ino
            write(s.local(path), content(300, seed))
            os.utime(s.local(path), ns=(when, when))
            self.assertEqual(os.stat(s.local(path)).st_ino, inode)
        linked.start_engine()
        s.add_again()
        for path in changed:
            stored_equal(path)(self, s)
        self.assertTrue(s.wait_until(s.settled, WAIT), "the start-up passes never ended\n" + s.diagnostics())
        self.assertEqual(pushed_events(s.engine.log(), s.id), {("upload", p) for p in changed})
        self.assertEqual(read(s.stored("/same.txt")), content(300, 11))
        rc, output = linked.stop()
        self.assertEqual(rc, 0, output[-20000:])


class TransferProgressTest(unittest.TestCase):
    """The worker list of the status action follows a transfer as it runs,
    as the application polls it: bytes sent so far and the body's size."""

    SIZE = 48 * 1024 * 1024
    # Past every socket buffer between the two, so the body stalls part-way.
    PAUSE_AFTER = 2 * 1024 * 1024

    def test_upload_progress_is_reported_while_the_body_moves(self):
        s = harness.LinkedSession(self, scenario={
            "actions": {"resume_upload": [{"pause_body_after": self.PAUSE_AFTER, "pause": 8}, {}]}})
        write(s.local("/big.bin"), content(self.SIZE, 21))
        s.add_event("upload", "/big.bin")
        self.assertTrue(s.server.wait_for(lambda r: r.get("event") == "body_paused", WAIT), s.diagnostics())
        # The engine counts a write once it returns, so for a moment after
        # the server has read PAUSE_AFTER bytes the count may still lack the
        # write that carried them (seen on a loaded machine: 2,048,000, one
        # 80 KiB write short). The rest of that write fits the socket
        # buffers, so the count reaches PAUSE_AFTER while the server waits;
        # from then on every sample must hold at least that much.
        seen = []
        polls = 0
        deadline = time.monotonic() + WAIT
        while polls < 10 and time.monotonic() < deadline:
            for worker in s.status().get("worker_list") or []:
                if worker.get("path") != "/big.bin":
                    continue
                self.assertEqual(worker["status"], "uploading", worker)
                self.assertEqual(worker["total_size"], self.SIZE, worker)
                if seen or worker["progress"] >= self.PAUSE_AFTER:
                    seen.append(worker)
            polls += 1 if seen else 0
            time.sleep(0.2)
        self.assertTrue(seen, "the upload's progress never reached the bytes the server took\n" + s.diagnostics())
        for worker in seen:
            self.assertEqual(worker["session_id"], s.id, worker)
            self.assertGreaterEqual(worker["progress"], self.PAUSE_AFTER, worker)
            self.assertLess(worker["progress"], self.SIZE, worker)
        self.assertTrue(s.wait_done("/big.bin", 1, WAIT), s.diagnostics())
        self.assertEqual(read(s.stored("/big.bin")), read(s.local("/big.bin")))

    def test_download_progress_is_reported_while_the_body_moves(self):
        paused = {"pause_reply_after": self.PAUSE_AFTER, "pause": 8}
        s = harness.LinkedSession(self, scenario={"actions": {"download": [paused, {}],
                                                              "resume_download": [paused, {}]}})
        write(s.stored("/film.bin"), content(self.SIZE, 22))
        s.store_user_info()
        s.hold_back_server_item("/film.bin", 300)
        s.reload_filters()
        self.assertTrue(s.server.wait_for(lambda r: r.get("event") == "reply_paused", WAIT), s.diagnostics())
        # The worker is listed from the request on, its size and progress
        # from the reply's header and first bytes, which a loaded machine may
        # read a moment after the server paused: the samples count from the
        # first that shows bytes received.
        seen = []
        polls = 0
        deadline = time.monotonic() + WAIT
        while polls < 10 and time.monotonic() < deadline:
            for w in s.status().get("worker_list") or []:
                if w.get("path") == "/film.bin":
                    self.assertEqual(w["status"], "downloading", w)
                    if seen or w["progress"] > 0:
                        seen.append(w)
            polls += 1 if seen else 0
            time.sleep(0.2)
        self.assertTrue(seen, "the download's progress is not in the worker list\n" + s.diagnostics())
        for worker in seen:
            self.assertEqual(worker["total_size"], self.SIZE, worker)
            self.assertGreater(worker["progress"], 0, worker)
            self.assertLess(worker["progress"], self.SIZE, worker)
        self.assertTrue(s.wait_done("/film.bin", 1, WAIT), s.diagnostics())
        self.assertEqual(read(s.local("/film.bin")), read(s.stored("/film.bin")))


class WorkingFolderNameTest(unittest.TestCase):
    """Another client of the account puts items under the name of the
    engine's working folder in a session's server folder: a removal stage
    naming a place outside the session folder, a file for the recycle
    folder, a file named like the working folder itself. The engine takes
    none of them, whether its first merge lists them or the change feed
    brings them, and after a restart (the stage sweep) nothing was written
    outside the session folder and the working folder is still its own."""

    STAGE = "/" + WORKING + "/ABCDEFGH.rm"

    def put(self, s, path, **members):
        reply = s.linked.model("model_put", view_id=3, path=s.server_path(path), **dict({"file_type": "file"},
                                                                                        **members))
        self.assertNotIn("error", reply, reply)

    def plant(self, s):
        """The items under the working folder's name, and a control file."""
        escape = "/../../escaped-%s/proof.txt" % os.path.basename(s.dir)
        s.memo["escaped"] = os.path.normpath(s.sync + escape)
        self.put(s, self.STAGE + "/path", content=escape)
        self.put(s, self.STAGE + "/item", content="planted by another client\n")
        self.put(s, "/" + WORKING + "/" + RECYCLE + "/planted.txt", content="recycled?\n")
        self.put(s, "/control.txt", content="the control row\n")

    def test_server_items_under_the_working_folder_name_are_refused(self):
        umask = os.umask(0o022)
        self.addCleanup(os.umask, umask)
        linked = LinkedEngine(self, self.addCleanup, {"changes": "journal"})
        sessions = []
        for number, name in enumerate(("merged", "fed", "named")):
            self.assertNotIn("error", linked.model("model_put", view_id=3, path="/" + name, file_type="dir"))
            s = linked.add_session(31 + number, name, "/" + name, resume=False)
            s.store_user_info()
            if name == "merged":
                self.plant(s)  # listed by the session's first merge
            s.resume()
            sessions.append(s)
        merged, fed, named = sessions
        for s in sessions:
            started(self, s)
        # The change feed brings the same items, and a file named like the
        # working folder.
        self.plant(fed)
        self.put(named, "/" + WORKING, content="a file named like the working folder\n")
        self.put(named, "/control.txt", content="the control row\n")

        # Every way the engine could take them is looked at before the
        # verdict, across a restart (the stage sweep runs at start).
        problems = []

        def look(when):
            for s in sessions:
                if not s.wait_until(lambda: os.path.isfile(s.local("/control.txt")) and s.settled(), WAIT):
                    problems.append("%s %s: never settled" % (when, s.remote))
                working = os.path.join(s.sync, WORKING)
                if not (os.path.isdir(working) and not os.path.islink(working)):
                    problems.append("%s %s: the working folder is gone" % (when, s.remote))
                    continue
                # Beside the working folder only the control file: no
                # conflict copy of it, nothing put back from a stage.
                if sorted(os.listdir(s.sync)) != sorted([WORKING, "control.txt"]):
                    problems.append("%s %s: the folder holds %s" % (when, s.remote, sorted(os.listdir(s.sync))))
                if sorted(os.listdir(working)) != [RECYCLE] or os.listdir(os.path.join(working, RECYCLE)):
                    problems.append("%s %s: the working folder holds %s" % (
                        when, s.remote, sorted(os.path.relpath(os.path.join(top, n), working)
                                               for top, dirs, files in os.walk(working) for n in dirs + files)))
                for escaped in (s.memo.get("escaped"), s.memo.get("escaped-keyed")):
                    if escaped and os.path.lexists(os.path.dirname(escaped)):
                        problems.append("%s %s: written outside the session folder: %s" % (when, s.remote, escaped))
                # The server keeps the other client's items.
                kept = s.stored("/" + WORKING) if s is named else s.stored(self.STAGE + "/item")
                if not os.path.isfile(kept):
                    problems.append("%s %s: the server lost %s" % (when, s.remote, kept))

        look("running")
        refusals = linked.engine.log().count("items under the working folder's name are the engine's own")
        if refusals != 1:
            problems.append("the refusal was logged %d times, not once" % refusals)
        rc, output = linked.stop()
        self.assertEqual(rc, 0, output[-20000:])
        # Stages as an earlier engine could have taken them from the server,
        # left while the engine is stopped: one marked with the session's
        # key but climbing out of the folder, one for a place inside it but
        # not marked. The sweep at start puts neither anywhere.
        key = sqlite(merged.event_db, "SELECT value FROM config_table WHERE key = 'stage_key';").strip()
        merged.memo["escaped-keyed"] = os.path.join(linked.dir, "escaped-keyed", "proof.txt")
        for name, text in (("KEYCLIMB.rm", key + "\n/../../escaped-keyed/proof.txt"), ("NOKEYXYZ.rm", "/inside.txt")):
            write(os.path.join(merged.sync, WORKING, name, "path"), text.encode())
            write(os.path.join(merged.sync, WORKING, name, "item"), b"planted\n")
        linked.start_engine()
        for s in sessions:
            s.add_again()
        look("restarted")
        self.assertFalse(problems, "\n".join(problems) + "\n" + linked.diagnostics())
        rc, output = linked.stop()
        self.assertEqual(rc, 0, output[-20000:])


def _runner(row):
    def test(self):
        self.play(row)
    test.__doc__ = row.doc
    return test


class DiskSpaceTest(unittest.TestCase):
    """Another client adds a file that does not fit on the session's volume
    (a small tmpfs in a mount namespace of the test's own), then small ones:
    the big one waits aside with one notice of the full disk, the small ones
    come down meanwhile, and the big one follows once there is room."""

    INNER = "LOFTRA_TEST_IN_MOUNT_NAMESPACE"
    LOCAL_DISK_FULL = -22  # the engine's error code of a full local disk

    def test_file_that_does_not_fit_waits_aside(self):
        if os.environ.get(self.INNER) != "1":
            # The test runs again in a mount namespace of its own, where it
            # mounts the volume: nothing outside it ever sees the mount.
            if os.geteuid() != 0 or shutil.which("unshare") is None:
                self.skipTest("needs root and unshare for a private tmpfs")
            probe_dir = tempfile.mkdtemp(prefix="engine-volume-probe-")
            self.addCleanup(shutil.rmtree, probe_dir, True)
            probe = subprocess.run(["unshare", "-m", "--propagation", "private", "mount", "-t", "tmpfs", "-o",
                                    "size=1m", "tmpfs", probe_dir], capture_output=True)
            if probe.returncode != 0:
                self.skipTest("no tmpfs in a mount namespace here: %s" % probe.stderr.decode(errors="replace"))
            done = subprocess.run(["unshare", "-m", "--propagation", "private", sys.executable, "-B",
                                   os.path.abspath(__file__), "--engine", harness.ENGINE,
                                   "DiskSpaceTest." + self._testMethodName],
                                  env=dict(os.environ, **{self.INNER: "1"}), capture_output=True, text=True,
                                  timeout=600)
            # The inner run's verdict and where it failed first, then the
            # end of its diagnostics.
            self.assertEqual(done.returncode, 0, done.stderr[:4000] + "\n...\n" + done.stderr[-16000:])
            return
        # The server's long polls follow its journal: the other client's
        # changes reach the engine whenever they are made.
        linked = LinkedEngine(self, self.addCleanup, {"changes": "journal"})
        volume = os.path.join(linked.dir, "session")
        os.makedirs(volume)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", volume], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", volume], capture_output=True)
        s = harness.Session(linked, 11, "session", "/", None, None, True)
        big = content(6 * 1024 * 1024, 90)
        small = {"/small-%d.txt" % i: content(3000 + i, 91 + i) for i in range(3)}
        big_file = os.path.join(linked.dir, "big.bin")
        with open(big_file, "wb") as f:
            f.write(big)
        self.assertNotIn("error", linked.model("model_put", view_id=3, path="/big.bin", file_type="file",
                                               content_file=big_file))
        # The small ones come after the engine met the big one: a later
        # batch of the feed, which waits for the batches before it.
        self.assertTrue(s.wait_until(lambda: "No enough free space to download" in s.engine.log(), WAIT),
                        s.diagnostics())
        for path, data in small.items():
            self.assertNotIn("error", linked.model("model_put", view_id=3, path=path, file_type="file",
                                                   content_hex=data.hex()))

        def local(path):
            try:
                with open(s.local(path), "rb") as f:
                    return f.read()
            except FileNotFoundError:
                return None

        self.assertTrue(s.wait_until(lambda: all(local(p) == d for p, d in small.items()), WAIT), s.diagnostics())
        self.assertIsNone(local("/big.bin"))

        def full_disk_notices():
            return [n for n in s.notices.taken() if isinstance(n, dict) and n.get("notify") == "error" and
                    n.get("error_type", 0) % (1 << 64) == self.LOCAL_DISK_FULL % (1 << 64)]

        # Tried again meanwhile, with the one notice of its first try.
        self.assertTrue(s.wait_until(lambda: s.engine.log().count("No enough free space to download") >= 3, WAIT),
                        s.diagnostics())
        self.assertEqual(len(full_disk_notices()), 1, s.notices.taken())

        subprocess.run(["mount", "-o", "remount,size=32m", volume], check=True)
        self.assertTrue(s.wait_until(lambda: local("/big.bin") == big, WAIT), s.diagnostics())


class ScenarioTest(RowsBase):
    """One test per row of SCENARIOS but the feed's."""


class FeedScenarioTest(RowsBase):
    """The rows that follow the server's change feed."""

    FEED = True


for _row in SCENARIOS:
    setattr(FeedScenarioTest if _row.name in FEED_ROWS else ScenarioTest, "test_" + _row.name, _runner(_row))


if __name__ == "__main__":
    sys.exit(harness.main(__doc__))
