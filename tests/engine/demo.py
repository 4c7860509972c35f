#!/usr/bin/env python3
"""Backs up a small demo folder with the real loftra-engine and shows what
reached the server.

The storage server is the local test server of tests/peers (storage_server.py)
on 127.0.0.1 over TLS with a throw-away certificate; it keeps what it
receives as plain files, so the copies can be compared byte for byte. The
engine is driven through its control port as the desktop application drives
it: link, register the server, add a session on the demo folder, resume it,
and queue each file and folder with add_event (the engine's own folder scan
is not built yet). The engine runs with the example options file and filter
files of examples/ (only its paths and ports are changed to the demo's), so
the example's black list keeps the demo's disc image local. Everything is
made in a temporary folder (TMPDIR is honoured) and removed at the end.

Usage: demo.py --engine PATH
"""

import contextlib
import filecmp
import os
import random
import sys
import time
import unittest

import harness
from harness import LinkedEngine

EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(harness.HERE)), "examples")
SESSION_FILTERS = ("blacklist.filter", "whitelist.filter", "force-hash-check-list.filter")

DEMO = {
    "notes/todo.txt": b"- back up the photos\n- renew the passport\n",
    "notes/recipes/bread.txt": b"500 g flour, 350 g water, 10 g salt, 5 g yeast\n",
    "photos/beach.raw": random.Random(1).randbytes(700 * 1024),  # above 512 KiB: resumable
    "letter.txt": "Dear Ana,\nthe backup runs.\n".encode() * 40,
}
# Left out by the example black list (black_ext = "iso").
KEPT_LOCAL = {"photos/holiday.iso": b"\0" * 4096}


def folders_of(paths):
    out = set()
    for path in paths:
        parts = path.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            out.add("/".join(parts[:i]))
    return sorted(out, key=lambda p: (p.count("/"), p))


def main(engine_path):
    harness.ENGINE = engine_path
    check = unittest.TestCase()
    check.maxDiff = None
    with contextlib.ExitStack() as stack:
        def cleanup(function, *args):
            stack.callback(function, *args)

        print("Starting the local test storage server (127.0.0.1, TLS) and loftra-engine ...", flush=True)
        linked = LinkedEngine(check, cleanup, template=os.path.join(EXAMPLES, "loftra-engine.conf"),
                              system_filters=os.path.join(EXAMPLES, "filters"))
        filters = {}
        for name in SESSION_FILTERS:
            with open(os.path.join(EXAMPLES, "filters", "conf", name)) as f:
                filters[name] = f.read()
        session = linked.add_session(11, "demo", "/", filters=filters)
        for path, data in list(DEMO.items()) + list(KEPT_LOCAL.items()):
            full = session.local(path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
        print("Demo folder: %s" % session.sync, flush=True)

        started = time.monotonic()
        for folder in folders_of(DEMO):
            session.add_event("upload", "/" + folder, "dir")
        for path in list(DEMO) + list(KEPT_LOCAL):
            session.add_event("upload", "/" + path)
        waited = session.wait_until(
            lambda: all(os.path.isfile(session.stored(p)) and filecmp.cmp(session.local(p), session.stored(p),
                                                                           shallow=False) for p in DEMO), 120)
        elapsed = time.monotonic() - started

        # The notice of an item comes after its copy is on the server: count
        # them once every item has been told, not before the last arrives.
        items = len(DEMO) + len(folders_of(DEMO))

        def finished():
            return {n.get("path") for n in linked.notices.taken()
                    if isinstance(n, dict) and n.get("notify") == "recent_file"}
        session.wait_until(lambda: len(finished()) >= items, 60)

        print("\nUploaded to the test server (kept in %s):" % linked.store)
        failed = 0
        for path in sorted(DEMO):
            stored = session.stored(path)
            same = os.path.isfile(stored) and filecmp.cmp(session.local(path), stored, shallow=False)
            failed += 0 if same else 1
            print("  %-28s %9d bytes  %s" % ("/" + path, len(DEMO[path]),
                                            "identical on the server" if same else "NOT on the server"))
        for folder in folders_of(DEMO):
            print("  %-28s %9s        %s" % ("/" + folder + "/", "(folder)",
                                             "made on the server" if os.path.isdir(session.stored(folder))
                                             else "NOT on the server"))
        for path in sorted(KEPT_LOCAL):
            kept = not os.path.exists(session.stored(path))
            failed += 0 if kept else 1
            print("  %-28s %9d bytes  %s" % ("/" + path, len(KEPT_LOCAL[path]),
                                            "kept local by the black list" if kept else "UPLOADED, though filtered"))
        uploads = [r for r in linked.requests("upload") + linked.requests("resume_upload") if "@cut" not in r]
        told = len(finished())
        failed += 0 if told == items else 1
        print("\n%d upload requests in %.1f s; the desktop application was told of %d finished items."
              % (len(uploads), elapsed, told))
        rc, output = linked.stop()
        if not waited or failed or rc != 0:
            print("The demo did not finish as it should (engine exit status %r); engine log:\n%s"
                  % (rc, linked.engine.log()[-8000:]), file=sys.stderr)
            return 1
        print("Done: the engine stopped, and the temporary folders are removed.")
        return 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] != "--engine":
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(os.path.abspath(sys.argv[2])))
