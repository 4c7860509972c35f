#!/usr/bin/env python3
"""The compiled storage server of the benchmarks (tests/peers/
fast_storage_server.cpp) against the real engine: what a first backup sends
is kept byte for byte, what another client put there arrives byte for byte
through the change feed, and what it does not serve is refused, never
answered as a success.

Usage: fast_server_test.py --engine PATH --server PATH [unittest options]
"""

import os
import random
import subprocess
import sys
import tempfile
import unittest

import harness
from harness import RECYCLE, WORKING, LinkedEngine, sqlite

SERVER = None  # set by main()
WAIT = 120  # generous: the machine is shared and sanitizer builds are slow

# Odd sizes and names, each below the resumable upload's threshold: the
# empty file, one byte, a block and one more, an empty folder, blanks and
# non-ASCII in names.
TREE = [("empty.bin", 0), ("one.bin", 1), ("a/block+1.bin", 4097), ("a/b/c/deep.bin", 70000),
        ("with blank/ü ñ.txt", 333), ("a/b/big.bin", 500 * 1024), ("folder only/", None)]


def write_tree(root, entries, seed=5):
    rng = random.Random(seed)
    for rel, size in entries:
        path = os.path.join(root, rel)
        if size is None:
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(rng.randbytes(size))


def same_tree(test, a, b):
    """`diff -r` of the two folders, the engine's working and recycle
    folders left out: every file and folder byte for byte."""
    done = subprocess.run(["diff", "-r", "-x", WORKING, "-x", RECYCLE, a, b], capture_output=True, text=True)
    test.assertEqual(done.returncode, 0, done.stdout + done.stderr)


class FastServerTest(unittest.TestCase):
    def linked(self, scenario=None):
        return LinkedEngine(self, self.addCleanup, scenario, server_program=SERVER)

    def test_first_backup_is_stored_byte_for_byte(self):
        linked = self.linked({"changes": "journal"})
        session = linked.add_session(11, "backup", "/", resume=False)
        write_tree(session.sync, TREE)
        session.resume()
        files = ["/" + rel for rel, size in TREE if size is not None]
        self.assertTrue(linked.wait_until(
            lambda: all(os.path.isfile(session.stored(p)) and
                        os.path.getsize(session.stored(p)) == os.path.getsize(session.local(p)) for p in files) and
            os.path.isdir(session.stored("/folder only")), WAIT), linked.diagnostics())
        same_tree(self, session.sync, linked.store)

    def test_server_changes_arrive_byte_for_byte(self):
        rng = random.Random(6)
        items = {"/shared": {"file_type": "dir"}}
        for rel, size in TREE:
            if size is None:
                items["/shared/" + rel.rstrip("/")] = {"file_type": "dir"}
            else:
                items["/shared/" + rel] = {"file_type": "file", "content_hex": rng.randbytes(size).hex(),
                                           "mtime": 1600000000}
        linked = self.linked({"changes": "journal", "tree": {"3": items}})
        session = linked.add_session(11, "catch-up", "/shared", resume=False)
        # Followed by the change feed from sync id 0, not by a merge's listings.
        sqlite(session.event_db, "DELETE FROM scan_path_table;")
        session.resume()
        files = ["/" + rel for rel, size in TREE if size is not None]
        self.assertTrue(linked.wait_until(
            lambda: all(os.path.isfile(session.local(p)) and
                        os.path.getsize(session.local(p)) == os.path.getsize(session.stored(p)) for p in files) and
            os.path.isdir(session.local("/folder only")), WAIT),
            linked.diagnostics())
        same_tree(self, os.path.join(linked.store, "shared"), session.sync)

    def test_what_it_does_not_serve_is_refused(self):
        linked = self.linked()
        for name, action, members, code in [
                ("another client's change", "model_put", {"path": "/x", "content": "x"}, 0x7000),
                ("a listing of a missing folder", "list", {"path": "/missing", "view_id": 3}, 0x8001),
                ("a download of a missing file", "download", {"path": "/missing", "view_id": 3}, 0x8001),
                ("a removal", "remove", {"path": "/x", "view_id": 3}, 0x7000)]:
            with self.subTest(name):
                reply = linked.model(action, **members)
                self.assertEqual(reply.get("error", {}).get("code"), code, reply)

    def test_a_scenario_key_it_does_not_serve_ends_it_at_start(self):
        folder = tempfile.mkdtemp(prefix="fast-server-test-")
        self.addCleanup(subprocess.run, ["rm", "-rf", folder])
        cert, key = harness.certificate()
        for name, scenario, named in [
                ("a key of the model server only", {"store_dir": folder, "recv_dir": folder,
                                                    "protected": {"/a": 0xA004}}, '"protected"'),
                ("changes other than the journal's", {"store_dir": folder, "recv_dir": folder,
                                                      "changes": [3]}, '"changes"'),
                ("no store", {"recv_dir": folder}, '"store_dir"')]:
            with self.subTest(name):
                path = os.path.join(folder, "scenario.json")
                with open(path, "w") as f:
                    f.write(harness.json.dumps(scenario))
                done = subprocess.run([SERVER, "--scenario", path, "--log", os.path.join(folder, "log"),
                                       "--cert", cert, "--key", key], capture_output=True, text=True, timeout=30)
                self.assertNotEqual(done.returncode, 0)
                self.assertNotIn("READY", done.stdout)
                self.assertIn(named, done.stderr)


def main():
    global SERVER
    argv = list(sys.argv)
    harness.ENGINE = harness.take_program(argv, "--engine", __doc__)
    SERVER = harness.take_program(argv, "--server", __doc__)
    if harness.ENGINE is None or SERVER is None:
        return 2
    return harness.run_tests(argv)


if __name__ == "__main__":
    sys.exit(main())
