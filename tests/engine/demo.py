#!/usr/bin/env python3
"""Backs up a small demo folder with the real loftra-watch and loftra-engine,
then changes it on both sides and shows each change arrive on the other.

The storage server is the local test server of tests/peers (storage_server.py)
on 127.0.0.1 over TLS with a throw-away certificate, not a real storage
server; it keeps what it receives as plain files, so the copies can be
compared byte for byte. The engine is driven through its control port as the
desktop application drives it (link, register the server, add a session on
the demo folder, resume it); from then on nothing but the watcher and the
server's change feed tell it what changed. The engine runs with the example
options file and filter files of examples/ (only its paths and ports are
changed to the demo's), so the example's black list keeps the demo's disc
image local. Everything is made in a temporary folder (TMPDIR is honoured)
and removed at the end.

Usage: demo.py --engine PATH --watch PATH
"""

import contextlib
import os
import random
import subprocess
import sys
import time
import unittest

import harness
import watch_test
from harness import LinkedEngine
from watched_session_test import differences, model, sh

EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(harness.HERE)), "examples")
SESSION_FILTERS = ("blacklist.filter", "whitelist.filter", "force-hash-check-list.filter")
WAIT = 120

DEMO = {
    "notes/todo.txt": b"- back up the photos\n- renew the passport\n",
    "notes/recipes/bread.txt": b"500 g flour, 350 g water, 10 g salt, 5 g yeast\n",
    "photos/beach.raw": random.Random(1).randbytes(700 * 1024),  # above 512 KiB: resumable
    "letter.txt": "Dear Ana,\nthe backup runs.\n".encode() * 40,
    "old-draft.txt": b"to be thrown away\n",
}
# Left out by the example black list (black_ext = "iso").
KEPT_LOCAL = ("/photos/holiday.iso",)

# What the demo does after the first backup, one line a step: what is shown,
# the change (a shell command in the folder, or a change on the server as
# another client of the account), and the path whose arrival is awaited.
STEPS = [
    ("edit a file locally (echo >> notes/todo.txt)", sh("echo '- water the plants' >> notes/todo.txt")),
    ("add a file on the server as another client (/from-phone.txt)",
     model("model_put", "/from-phone.txt", content="written on the phone\n")),
    ("remove a file locally (rm old-draft.txt)", sh("rm old-draft.txt")),
    ("rename a file locally (mv letter.txt letter-to-ana.txt)", sh("mv letter.txt letter-to-ana.txt")),
    ("rename a file on the server (notes/recipes/bread.txt -> sourdough.txt)",
     model("model_rename", "/notes/recipes/bread.txt", to="/notes/recipes/sourdough.txt")),
    ("remove a file on the server (/from-phone.txt)", model("model_remove", "/from-phone.txt")),
]


def main(engine_path, watch_path):
    harness.ENGINE = engine_path
    watch_test.WATCH = watch_path
    check = unittest.TestCase()
    with contextlib.ExitStack() as stack:
        stack.callback(check.doCleanups)

        def cleanup(function, *args):
            stack.callback(function, *args)

        print("Starting loftra-watch, the local test storage server (127.0.0.1, TLS; not a real server) "
              "and loftra-engine ...", flush=True)
        daemon = watch_test.Daemon(check)
        linked = LinkedEngine(check, cleanup, {"changes": "journal"}, watcher_socket=daemon.socket,
                              template=os.path.join(EXAMPLES, "loftra-engine.conf"),
                              system_filters=os.path.join(EXAMPLES, "filters"))
        filters = {}
        for name in SESSION_FILTERS:
            with open(os.path.join(EXAMPLES, "filters", "conf", name)) as f:
                filters[name] = f.read()
        session = linked.add_session(11, "demo", "/", filters=filters, resume=False)
        for path, data in list(DEMO.items()) + [(p.lstrip("/"), b"\0" * 4096) for p in KEPT_LOCAL]:
            full = session.local(path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
        # The account may download (the desktop application stores this).
        session.store_user_info()
        print("Demo folder: %s\nServer copy: %s" % (session.sync, linked.store), flush=True)

        def settled(what):
            started = time.monotonic()
            left = []

            def agree():
                left[:] = differences(session, KEPT_LOCAL)
                return not left
            ok = session.wait_until(agree, WAIT)
            print("  %-71s %s" % (what, "in step after %.1f s" % (time.monotonic() - started) if ok
                                  else "NOT in step:\n    " + "\n    ".join(left)), flush=True)
            return ok

        session.resume()
        failed = 0 if settled("first backup of %d files" % len(DEMO)) else 1
        for path in KEPT_LOCAL:
            kept = not os.path.lexists(session.stored(path))
            failed += 0 if kept else 1
            print("  %-71s %s" % (path, "kept local by the black list" if kept else "UPLOADED, though filtered"))
        # The watcher reports the folder once the engine registered it.
        watch_test_ready(check, session)
        for what, change in STEPS:
            change(check, session)
            failed += 0 if settled(what) else 1
        rc, output = linked.stop()
        if failed or rc != 0:
            print("The demo did not finish as it should (engine exit status %r); engine log:\n%s"
                  % (rc, linked.engine.log()[-8000:]), file=sys.stderr)
            return 1
        print("Done: both sides agree byte for byte; the engine and the watcher stopped, "
              "the temporary folders are removed.")
        return 0


def watch_test_ready(check, session):
    """Waits until the watcher reports the folder (the engine registers it
    after the session starts): a time set with `touch` is recorded in the
    session's event database once the engine hears of it."""
    for attempt in range(40):
        stamp = 978307200 + attempt  # 2001-01-01 plus a second a try
        subprocess.run(["touch", "-d", "@%d" % stamp, session.local("/letter.txt")], check=True)
        if session.wait_until(lambda: harness.sqlite(session.event_db, "SELECT localFileModTime FROM event_table "
                                                     "WHERE path = '/letter.txt';").strip() == str(stamp), 2):
            return
    check.fail("the watcher never reported the folder")


if __name__ == "__main__":
    if len(sys.argv) != 5 or sys.argv[1] != "--engine" or sys.argv[3] != "--watch":
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[4])))
