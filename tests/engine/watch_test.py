#!/usr/bin/env python3
"""The real loftra-watch process: its files, its single instance and its
stop; its record stream against inotifywait on a scripted workload; two
clients' captures byte for byte (cmp); a client of another user; a client
that stops reading (replay source); a kernel queue overflow; the system
log's line for an oversized registration.

Usage: watch_test.py --watch PATH [unittest options]
"""

import os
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

WATCH = None  # set by main()
DONE = 0xB33F
DROPPED = 999


def decode(data):
    """The records of a stream: (type word, [paths], [modes]) each; raises
    on a broken or cut record."""
    out = []
    off = 0
    while off < len(data):
        word, _pid = struct.unpack_from("=Ii", data, off)
        at = off + 8
        paths, modes = [], []
        while True:
            kind, = struct.unpack_from("=H", data, at)
            if kind == DONE:
                at += 2
                break
            length, = struct.unpack_from("=H", data, at + 2)
            payload = data[at + 4:at + 4 + length]
            if len(payload) != length:
                raise ValueError("record cut at %d" % off)
            if kind == 2:
                assert payload.endswith(b"\0")
                paths.append(payload[:-1].decode())
            elif kind == 10:
                modes.append(struct.unpack("=I", payload)[0])
            at += 4 + length
        out.append((word, paths, modes))
        off = at
    return out


def record(word, path):
    """One record as the daemon writes it (time 0)."""
    p = path.encode() + b"\0"
    return (struct.pack("=IiHH", word, 0, 2, len(p)) + p + struct.pack("=HHq", 5, 8, 0)
            + struct.pack("=HHI", 10, 4, 0) + struct.pack("=H", DONE))


def registration(path, pid=None, drop=False):
    p = path.encode()
    return struct.pack("=iI", os.getpid() if pid is None else pid, len(p) | (0x80000000 if drop else 0)) + p


class Daemon:
    """One loftra-watch with its own private folder; stopped at cleanup."""

    def __init__(self, test, *args, env=None, base=None):
        """`base`: the folder to make the daemon's folder in (default TMPDIR)."""
        self.test = test
        self.dir = tempfile.mkdtemp(prefix="watch-", dir=base)
        test.addCleanup(shutil.rmtree, self.dir, True)
        self.run = os.path.join(self.dir, "run")
        os.mkdir(self.run, 0o700)
        self.socket = os.path.join(self.run, "vazuvu-dadaz-idiriv")
        self.pid_file = os.path.join(self.run, "loftra-watch.pid")
        self.argv = [WATCH, "--socket", self.socket, "--pid-file", self.pid_file] + list(args)
        # The detached daemon's output goes nowhere: a sanitizer's report
        # goes to a file, which stop() turns into a failure.
        env = dict(os.environ if env is None else env)
        self.reports = os.path.join(self.dir, "sanitizer")
        for var in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"):
            env[var] = (env[var] + ":" if env.get(var) else "") + "log_path=" + self.reports
        done = subprocess.run(self.argv, capture_output=True, text=True, timeout=60, env=env)
        test.assertEqual(done.returncode, 0, done.stderr)
        # The detached daemon writes its pid file once its socket listens.
        deadline = time.monotonic() + 30
        self.pid = None
        while time.monotonic() < deadline and self.pid is None:
            try:
                with open(self.pid_file) as f:
                    text = f.read()
                if text.endswith("\n"):
                    self.pid = int(text)
            except (FileNotFoundError, ValueError):
                time.sleep(0.02)
        test.assertIsNotNone(self.pid, "no pid file")
        test.addCleanup(lambda: test.assertEqual(self.sanitizer_reports(), ""))
        test.addCleanup(self.stop)

    def alive(self):
        try:
            os.kill(self.pid, 0)
            return True
        except ProcessLookupError:
            return False

    def stop(self, timeout=10):
        """SIGTERM; the seconds until the process and both files were gone."""
        start = time.monotonic()
        if self.alive():
            os.kill(self.pid, signal.SIGTERM)
        while time.monotonic() - start < timeout:
            if not self.alive() and not os.path.exists(self.pid_file) and not os.path.exists(self.socket):
                return time.monotonic() - start
            time.sleep(0.02)
        if self.alive():
            os.kill(self.pid, signal.SIGKILL)
        return None

    def sanitizer_reports(self):
        out = ""
        for name in sorted(os.listdir(self.dir)):
            if name.startswith("sanitizer"):
                with open(os.path.join(self.dir, name), errors="replace") as f:
                    out += f.read()
        return out


def stop_by_pid_file(pid_file):
    """SIGTERM to a daemon that should not have started, once its pid file says who."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            with open(pid_file) as f:
                text = f.read()
            if text.endswith("\n"):
                os.kill(int(text), signal.SIGTERM)
                return
        except (FileNotFoundError, ValueError, ProcessLookupError):
            pass
        time.sleep(0.02)


class Client:
    def __init__(self, daemon, root):
        # The daemon closes a link whose registration is not there within
        # 300 ms of its accept; a test process descheduled that long between
        # its connect and its send (seen on a loaded machine: the send met a
        # closed link) connects again, as a client of the daemon must.
        for attempt in range(5):
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            daemon.test.addCleanup(self.sock.close)
            self.sock.connect(daemon.socket)
            try:
                self.sock.sendall(registration(root))
                break
            except (BrokenPipeError, ConnectionResetError):
                if attempt == 4:
                    raise
                self.sock.close()
        self.data = bytearray()

    def send(self, data):
        self.sock.sendall(data)

    def read(self, quiet=0.3, limit=30):
        """What arrives until `quiet` seconds pass with nothing new; True
        when the daemon closed the link."""
        self.sock.settimeout(quiet)
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            try:
                chunk = self.sock.recv(1 << 20)
            except socket.timeout:
                return False
            except ConnectionResetError:
                return True
            if not chunk:
                return True
            self.data.extend(chunk)
        return False

    def read_until(self, done, limit=60):
        """Reads until done(paths reported so far) holds: under load the
        daemon may pause longer than any quiet time between records."""
        deadline = time.monotonic() + limit
        while not done({p for _w, paths, _m in self.records() for p in paths}):
            if time.monotonic() > deadline or self.read(quiet=0.5, limit=1):
                return False
        return True

    def read_for(self, done, limit=60):
        """Reads until done(records so far) holds, `limit` seconds at most:
        a record due on the daemon's next tick may come late under load."""
        deadline = time.monotonic() + limit
        while not done(self.records()):
            if time.monotonic() > deadline or self.read(quiet=0.5, limit=1):
                break
        return done(self.records())

    def records(self):
        return decode(self.data)

    def close(self):
        self.sock.close()


def wait_ready(test, tree, clients):
    """Makes probe folders in tree until every client reports one (the
    daemon sets its watches after the registration); the probe's name. A
    minute at most: a sanitized daemon on a loaded machine may take a good
    part of it to start and watch a deep tree."""
    deadline = time.monotonic() + 60
    n = 0
    while time.monotonic() < deadline:
        n += 1
        probe = os.path.join(tree, ".probe-%d" % n)
        os.mkdir(probe)
        time.sleep(0.05)
        for c in clients:
            c.read(quiet=0.05)
        if all(any(probe in paths for _w, paths, _m in c.records()) for c in clients):
            os.rmdir(probe)
            return probe
        os.rmdir(probe)
    test.fail("the daemon never reported a probe")


def as_inotify_lines(records):
    """Our records in inotifywait's words: the types it was asked for, a
    write reported at its start and at its close counted once."""
    out = []
    for word, paths, modes in records:
        kind = word & 0xFFF
        folder = ",ISDIR" if modes and modes[0] & 0x4000 else ""
        if kind in (0, 7):
            out.append(("CREATE" + folder, paths[0]))
        elif kind == 1:
            out.append(("DELETE" + folder, paths[0]))
        elif kind == 3:
            out.append(("MOVED_FROM" + folder, paths[0]))
            out.append(("MOVED_TO" + folder, paths[1]))
        elif kind == 4:
            if not out or out[-1] != ("CLOSE_WRITE", paths[0]):
                out.append(("CLOSE_WRITE", paths[0]))
        elif kind == DROPPED:
            out.append(("DROPPED", paths[0]))
    return out


def after_probe(lines, probe):
    last = max(i for i, (_e, p) in enumerate(lines) if p == probe)
    return lines[last + 1:]


class WatchProcessTest(unittest.TestCase):
    def test_files_single_instance_and_stop(self):
        d = Daemon(self)
        mode = lambda p: subprocess.run(["stat", "-c", "%a", p], capture_output=True, text=True).stdout.strip()
        self.assertEqual(mode(d.socket), "600")
        self.assertEqual(mode(d.pid_file), "644")
        self.assertEqual(mode(d.run), "700")
        listing = subprocess.run(["ss", "-xlp"], capture_output=True, text=True, check=True).stdout
        line = [l for l in listing.splitlines() if d.socket in l]
        self.assertEqual(len(line), 1, listing)
        self.assertIn('"loftra-watch",pid=%d' % d.pid, line[0])

        second = subprocess.run(d.argv, capture_output=True, text=True, timeout=30)
        self.assertEqual(second.returncode, 255)
        self.assertIn("daemon is already running (pid = %d)" % d.pid, second.stderr)
        self.assertTrue(d.alive())
        self.assertTrue(os.path.exists(d.socket))

        # A client that takes nothing while records pile up for it does not
        # hold the stop.
        tree = os.path.join(d.dir, "tree")
        os.mkdir(tree)
        idle = Client(d, tree)
        wait_ready(self, tree, [idle])
        for i in range(3000):
            os.close(os.open(os.path.join(tree, "f%d" % i), os.O_CREAT | os.O_WRONLY, 0o600))
        took = d.stop()
        self.assertIsNotNone(took, "pid file or socket left after SIGTERM")
        self.assertLess(took, 4)
        self.assertEqual(os.listdir(d.run), [])

        # A pid file left by a daemon that died (no lock on it) starts a new one.
        with open(d.pid_file, "w") as f:
            f.write("%d\n" % d.pid)
        done = subprocess.run(d.argv, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with open(d.pid_file) as f:
                text = f.read()
            if text.endswith("\n") and int(text) != d.pid:
                break
            time.sleep(0.02)
        d.pid = int(text)
        self.assertTrue(d.alive())

    def test_one_daemon_per_socket_and_only_its_own_files_removed(self):
        d = Daemon(self)
        before = sorted(os.listdir(d.run))
        # A start that fails leaves nothing of its own behind: a second
        # daemon on the socket under another pid file (plain loftra-watch
        # beside one started with --pid-file), or one whose replay is missing.
        fresh = os.path.join(d.dir, "fresh")
        os.mkdir(fresh, 0o700)
        rows = [
            ("same socket", [d.socket, os.path.join(d.run, "second.pid")],
             "daemon is already running on socket '%s' (pid = %d)" % (d.socket, d.pid), d.run, before),
            ("no replay file", [os.path.join(fresh, "s"), os.path.join(fresh, "p"), "--replay",
                                os.path.join(fresh, "missing")], "replay file", fresh, []),
        ]
        for name, (sock, pid_file, *more), said, folder, left in rows:
            done = subprocess.run([WATCH, "--socket", sock, "--pid-file", pid_file] + more, capture_output=True,
                                  text=True, timeout=30)
            if done.returncode == 0:
                self.addCleanup(stop_by_pid_file, pid_file)
            self.assertEqual(done.returncode, 255, name)
            self.assertIn(said, done.stderr, name)
            self.assertEqual(sorted(os.listdir(folder)), left, name)
        # The first still serves on its socket.
        tree = os.path.join(d.dir, "tree")
        os.mkdir(tree)
        wait_ready(self, tree, [Client(d, tree)])

        # Its socket and pid file replaced by another program's: its stop
        # leaves them.
        for path in (d.socket, d.pid_file):
            os.unlink(path)
            with open(path, "w") as f:
                f.write("another's\n")
        os.kill(d.pid, signal.SIGTERM)
        deadline = time.monotonic() + 10
        while d.alive() and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertFalse(d.alive())
        for path in (d.socket, d.pid_file):
            with open(path) as f:
                self.assertEqual(f.read(), "another's\n", path)
            os.unlink(path)

    def test_bad_options_end_with_one_line(self):
        for argv in (["--frob"], ["--socket"], ["--replay-clients", "0", "--socket", "/tmp/x", "--pid-file", "/tmp/y"],
                     ["--socket", "/tmp/" + "x" * 120, "--pid-file", tempfile.mktemp()]):
            done = subprocess.run([WATCH] + argv, capture_output=True, text=True, timeout=30)
            self.assertNotEqual(done.returncode, 0, argv)
            self.assertRegex(done.stderr, r"^loftra-watch: .+\n", argv)
        # Asking for the help is no mistake: the usage on stdout, status 0,
        # and no daemon started.
        for flag in ("-h", "--help"):
            done = subprocess.run([WATCH, flag], capture_output=True, text=True, timeout=30)
            self.assertEqual((done.returncode, done.stderr), (0, ""), flag)
            self.assertRegex(done.stdout, r"^usage: loftra-watch ", flag)

    def test_first_messages_taken_or_refused(self):
        d = Daemon(self)
        tree = os.path.join(d.dir, "tree")
        os.mkdir(tree)
        rows = [
            ("nothing within 300 ms", b"", False),
            ("path of 4096 bytes", struct.pack("=iI", 1, 4096) + b"/" * 4096, False),
            ("relative path", registration("tree"), False),
            ("a drop first", registration(tree, drop=True), False),
            ("path of 4095 bytes", registration("/" + "x" * 4094), True),
            ("no path", registration(""), True),
            ("a folder", registration(tree), True),
        ]
        for name, message, kept in rows:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.addCleanup(s.close)
            s.connect(d.socket)
            s.sendall(message)
            s.settimeout(1.5)
            try:
                closed = s.recv(1) == b""
            except socket.timeout:
                closed = False
            except ConnectionResetError:
                closed = True
            self.assertEqual(closed, not kept, name)

    def test_stream_matches_inotifywait_and_two_clients_agree(self):
        d = Daemon(self)
        tree = os.path.join(d.dir, "tree")
        os.mkdir(tree)
        wait = subprocess.Popen(["inotifywait", "-m", "-r", "-e", "create,delete,moved_from,moved_to,close_write",
                                 "--format", "%e|%w%f", tree], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True)
        self.addCleanup(wait.stderr.close)
        self.addCleanup(wait.stdout.close)
        self.addCleanup(wait.wait)
        self.addCleanup(wait.kill)
        while "Watches established" not in wait.stderr.readline():
            pass
        one, two = Client(d, tree), Client(d, tree)
        probe = wait_ready(self, tree, [one, two])

        t = lambda *p: os.path.join(tree, *p)
        settle = lambda: time.sleep(0.5)  # inotifywait watches a new folder only after its event
        os.mkdir(t("a")); settle()
        os.mkdir(t("a", "b")); settle()
        script = [
            ["touch", t("a", "f1")],
            ["sh", "-c", "echo hello > '%s'" % t("a", "b", "f2")],
            ["sh", "-c", "echo more >> '%s'" % t("a", "f1")],
            ["mv", t("a", "f1"), t("a", "f1r")],
            ["mv", t("a", "b", "f2"), t("f2moved")],
            ["ln", "-s", "f2moved", t("link")],
            ["chmod", "600", t("f2moved")],
            ["rm", t("link")],
            ["mv", t("a", "b"), t("c")],
        ]
        for argv in script:
            subprocess.run(argv, check=True)
        settle()
        # Inside the moved folder: reported under its new name.
        subprocess.run(["touch", t("c", "f3")], check=True)
        subprocess.run(["rm", "-r", t("c")], check=True)
        subprocess.run(["rm", t("f2moved")], check=True)
        last = ("DELETE", t("f2moved"))
        for c in (one, two):
            c.read_for(lambda records: last in as_inotify_lines(records))
        time.sleep(0.5)
        one.read(quiet=0.5)
        two.read(quiet=0.5)
        wait.kill()
        seen = []
        for line in wait.stdout.read().splitlines():
            events, path = line.split("|", 1)
            events = events.replace(",CLOSE", "")
            seen.append((events, path.rstrip("/")))

        ours = after_probe(as_inotify_lines(one.records()), probe)
        theirs = after_probe(seen, probe)
        self.assertEqual(ours, theirs)
        self.assertIn(("MOVED_TO,ISDIR", t("c")), ours)
        self.assertIn(("CREATE", t("c", "f3")), ours)

        capture = [os.path.join(d.dir, n) for n in ("one.bin", "two.bin")]
        for path, c in zip(capture, (one, two)):
            with open(path, "wb") as f:
                f.write(c.data)
        self.assertGreater(len(one.data), 0)
        cmp = subprocess.run(["cmp"] + capture, capture_output=True, text=True)
        self.assertEqual(cmp.returncode, 0, cmp.stdout + cmp.stderr)

    def test_each_client_gets_only_its_folders_and_new_folders_are_listed(self):
        d = Daemon(self)
        tree = os.path.join(d.dir, "tree")
        for sub in ("a", "b"):
            os.makedirs(os.path.join(tree, sub))
        a, b = Client(d, os.path.join(tree, "a")), Client(d, os.path.join(tree, "b"))
        b.send(registration(os.path.join(tree, "late")))  # a folder made later, on the same link
        wait_ready(self, os.path.join(tree, "a"), [a])
        wait_ready(self, os.path.join(tree, "b"), [b])
        for c in (a, b):
            c.read(quiet=0.2)
            c.data = bytearray()
        # Files made in a new folder before its watch can exist are reported too.
        fresh = os.path.join(tree, "a", "fresh")
        os.mkdir(fresh)
        names = ["f%03d" % i for i in range(200)]
        for name in names:
            open(os.path.join(fresh, name), "w").close()
        with open(os.path.join(tree, "b", "other"), "w") as f:
            f.write("x")
        expected = {os.path.join(fresh, n) for n in names}
        self.assertTrue(a.read_until(lambda paths: expected <= paths))
        self.assertTrue(b.read_until(lambda paths: os.path.join(tree, "b", "other") in paths))
        a.read()
        b.read()
        a_paths = {p for _w, paths, _m in a.records() for p in paths}
        b_paths = {p for _w, paths, _m in b.records() for p in paths}
        self.assertNotIn(os.path.join(tree, "b", "other"), a_paths)
        self.assertEqual(b_paths, {os.path.join(tree, "b", "other")})

        # The root of a client's folder goes away: it is told, as a removal.
        shutil.rmtree(os.path.join(tree, "b"))
        b.read()
        self.assertIn((1, [os.path.join(tree, "b")], [0x4000]), b.records())

    def test_moved_folder_beside_a_sibling_that_sorts_between(self):
        # "proj-old" sorts between "proj" and "proj/src" byte by byte: the
        # moved folder's subfolders keep their watches under the new path
        # (renamed within) or lose them (moved out), never the old path.
        rows = [
            ("renamed within", lambda tree, out: os.path.join(tree, "proj2"), "proj2"),
            ("moved out", lambda tree, out: os.path.join(out, "proj"), None),
        ]
        for name, target, reported in rows:
            with self.subTest(name):
                d = Daemon(self)
                tree = os.path.join(d.dir, "tree")
                out = os.path.join(d.dir, "out")
                os.mkdir(out)
                for sub in ("proj/src", "proj-old/src"):
                    os.makedirs(os.path.join(tree, sub))
                c = Client(d, tree)
                wait_ready(self, os.path.join(tree, "proj", "src"), [c])
                c.read(quiet=0.2)
                c.data = bytearray()
                moved = target(tree, out)
                os.rename(os.path.join(tree, "proj"), moved)
                # The move is settled once its record arrived (a move out
                # is reported after its partner's wait, as a removal).
                for _ in range(100):
                    if any(os.path.join(tree, "proj") in p for _w, p, _m in c.records()):
                        break
                    c.read(quiet=0.05)
                with open(os.path.join(moved, "src", "f"), "w") as f:
                    f.write("x")
                with open(os.path.join(tree, "proj-old", "src", "g"), "w") as f:
                    f.write("x")
                # The sibling's change comes after the moved one's, so once it is
                # in, whatever the moved folder's watch reports is in too.
                sibling = os.path.join(tree, "proj-old", "src", "g")
                for _ in range(100):
                    if any(sibling in p for _w, p, _m in c.records()):
                        break
                    c.read(quiet=0.05)
                paths = {p for _w, ps, _m in c.records() for p in ps}
                self.assertIn(sibling, paths)
                stale = sorted(p for p in paths if p.startswith(os.path.join(tree, "proj", "")))
                self.assertEqual(stale, [])
                if reported:
                    self.assertIn(os.path.join(tree, reported, "src", "f"), paths)

    def test_folders_renamed_before_their_watch_are_watched_under_the_new_name(self):
        # The daemon is held while the folder is made and renamed, so its
        # watch is tried after the rename, as when an unpacker is faster
        # than the daemon. What is written under the new name later is seen.
        def renamed_at_birth(tree):
            os.mkdir(os.path.join(tree, "a"))
            os.rename(os.path.join(tree, "a"), os.path.join(tree, "b"))
            return "b", []

        def filled_then_renamed(tree):
            os.makedirs(os.path.join(tree, ".tmp-1", "sub", "deep"))
            with open(os.path.join(tree, ".tmp-1", "sub", "early"), "w") as f:
                f.write("x")
            os.rename(os.path.join(tree, ".tmp-1"), os.path.join(tree, "pkg"))
            return "pkg/sub/deep", ["pkg/sub/early"]

        def renamed_then_filled(tree):
            os.mkdir(os.path.join(tree, ".tmp-2"))
            os.rename(os.path.join(tree, ".tmp-2"), os.path.join(tree, "pkg"))
            os.makedirs(os.path.join(tree, "pkg", "sub"))
            return "pkg/sub", []

        def inner_folder_renamed(tree):
            os.makedirs(os.path.join(tree, "outer", "a"))
            os.rename(os.path.join(tree, "outer", "a"), os.path.join(tree, "outer", "b"))
            os.rename(os.path.join(tree, "outer"), os.path.join(tree, "moved"))
            return "moved/b", []

        for row in (renamed_at_birth, filled_then_renamed, renamed_then_filled, inner_folder_renamed):
            with self.subTest(row.__name__):
                d = Daemon(self)
                tree = os.path.join(d.dir, "tree")
                os.mkdir(tree)
                c = Client(d, tree)
                wait_ready(self, tree, [c])
                c.read(quiet=0.2)
                c.data = bytearray()
                os.kill(d.pid, signal.SIGSTOP)
                try:
                    folder, listed = row(tree)
                finally:
                    os.kill(d.pid, signal.SIGCONT)
                folder = os.path.join(tree, folder)
                expected = {os.path.join(tree, p) for p in listed} | {folder}
                self.assertTrue(c.read_until(lambda paths: expected <= paths), c.records())
                late = os.path.join(folder, "late")
                with open(late, "w") as f:
                    f.write("x")
                self.assertTrue(c.read_until(lambda paths: late in paths), c.records())

    def test_writes_are_reported_once_per_second_until_closed(self):
        d = Daemon(self)
        tree = os.path.join(d.dir, "tree")
        os.makedirs(os.path.join(tree, "sub"))
        c = Client(d, tree)
        wait_ready(self, tree, [c])
        c.read(quiet=0.2)
        c.data = bytearray()
        log = os.path.join(tree, "app.log")
        with open(log, "wb", buffering=0) as f:
            for _ in range(50):  # a burst: one record
                f.write(b"line\n")
            time.sleep(1.2)
            f.write(b"later\n")  # still open a second later: reported again
            c.read_for(lambda records: len([w for w, _p, _m in records if w == 4]) >= 2)
            c.read(quiet=0.3)
            modified = [p for w, p, _m in c.records() if w == 4]
            self.assertEqual(modified, [[log], [log]])
        os.chmod(os.path.join(tree, "sub"), 0o700)  # one record, not one per watch
        c.read_for(lambda records: any(w == 8 for w, _p, _m in records))
        c.read(quiet=0.3)
        kinds = [(w, p) for w, p, _m in c.records()][3:]  # after the creation and the two writes
        self.assertEqual(kinds, [(4, [log]), (8, [os.path.join(tree, "sub")])])

    def test_another_user_is_refused(self):
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("needs root to run a client as another user")
        d = Daemon(self, base=harness.temp_base_for_other_users(self))
        os.chmod(d.dir, 0o755)
        code = ("import socket,struct,sys\n"
                "s=socket.socket(socket.AF_UNIX)\n"
                "try:\n s.connect(sys.argv[1])\nexcept OSError as e:\n print('connect', e.errno); sys.exit()\n"
                "s.settimeout(5)\n"
                "try:\n s.sendall(struct.pack('=iI',1,1)+b'/')\n print('read', len(s.recv(100)))\n"
                "except OSError as e:\n print('read', e.errno)\n")
        nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", sys.executable, "-c", code]
        os.chmod(d.run, 0o755)
        # The socket's mode keeps another user out ...
        out = subprocess.run(nobody + [d.socket], capture_output=True, text=True, timeout=30).stdout.split()
        self.assertEqual(out, ["connect", "13"])
        # ... and were it opened, the daemon's peer check still would.
        os.chmod(d.socket, 0o666)
        out = subprocess.run(nobody + [d.socket], capture_output=True, text=True, timeout=30).stdout.split()
        self.assertEqual(out[0], "read")
        self.assertIn(out[1], ("0", "32", "104"))  # closed: end of stream, EPIPE or ECONNRESET

    def test_stalled_client_does_not_hold_the_other(self):
        d0 = tempfile.mkdtemp(prefix="watch-replay-")
        self.addCleanup(shutil.rmtree, d0, True)
        stream = b"".join(record(0, "/w/%06d/%s" % (i, "x" * (i % 200))) for i in range(160000))
        replay = os.path.join(d0, "stream.bin")
        with open(replay, "wb") as f:
            f.write(stream)
        d = Daemon(self, "--replay", replay, "--replay-clients", "2")
        slow = Client(d, "/")
        reader = Client(d, "/w")

        def sip():
            # Reads, but far slower than the records come.
            slow.sock.settimeout(30)
            while True:
                try:
                    chunk = slow.sock.recv(4096)
                except OSError:
                    return
                if not chunk:
                    return
                slow.data.extend(chunk)
                time.sleep(0.01)

        sipper = threading.Thread(target=sip)
        sipper.start()
        # Until the whole stream is in: a sanitized daemon on a loaded
        # machine may pause longer than any quiet time between records.
        deadline = time.monotonic() + 120
        closed = False
        while not closed and len(reader.data) < len(stream) and time.monotonic() < deadline:
            closed = reader.read(quiet=1, limit=5)
        # Nothing more after it.
        closed = closed or reader.read(quiet=0.5)
        self.assertFalse(closed)
        got = os.path.join(d0, "got.bin")
        with open(got, "wb") as f:
            f.write(reader.data)
        self.assertEqual(subprocess.run(["cmp", replay, got]).returncode, 0)
        # The slow one: whole records from the start, the dropped-events
        # record, then the end of the link.
        sipper.join(60)
        self.assertFalse(sipper.is_alive())
        records = slow.records()
        self.assertEqual(records[-1][0], DROPPED)
        self.assertTrue(stream.startswith(bytes(slow.data[:len(slow.data) - len(record(DROPPED, "/"))])))
        self.assertLess(len(slow.data), len(stream))
        took = d.stop()
        self.assertIsNotNone(took)
        # A stop held by the stalled client waits out its 30 s socket time;
        # a loaded machine (a cold sanitizer build beside) took 4.8 s.
        self.assertLess(took, 15)

    def test_kernel_queue_overflow_becomes_the_dropped_events_record(self):
        with open("/proc/sys/fs/inotify/max_queued_events") as f:
            queue = int(f.read())
        if queue > 200000:
            self.skipTest("kernel queue of %d events" % queue)
        d = Daemon(self)
        tree = os.path.join(d.dir, "tree")
        os.mkdir(tree)
        c = Client(d, tree)
        wait_ready(self, tree, [c])
        os.kill(d.pid, signal.SIGSTOP)
        try:
            for i in range(queue + 100):
                os.close(os.open(os.path.join(tree, "f%d" % i), os.O_CREAT | os.O_WRONLY, 0o600))
        finally:
            os.kill(d.pid, signal.SIGCONT)
        c.read(quiet=1, limit=120)
        self.assertIn(DROPPED, [w for w, _p, _m in c.records()])

    def test_watch_limit_becomes_the_dropped_events_record(self):
        # The user's watch limit of a user namespace of the test's own, so
        # the machine's limit is left alone.
        probe = subprocess.run(["unshare", "-Ur", "sh", "-c", "echo 4 > /proc/sys/user/max_inotify_watches"],
                               capture_output=True, text=True)
        if probe.returncode != 0:
            self.skipTest("no user namespace with its own watch limit: " + probe.stderr.strip())
        work = tempfile.mkdtemp(prefix="watch-limit-")
        self.addCleanup(shutil.rmtree, work, True)
        tree = os.path.join(work, "tree")
        for n in range(8):
            os.makedirs(os.path.join(tree, "d%d" % n))
        code = """
import os, socket, struct, subprocess, sys, time
sys.path.insert(0, {here!r})
import watch_test
w = {work!r}
subprocess.run([{watch!r}, "--socket", w + "/s", "--pid-file", w + "/p"], check=True)
while not os.path.exists(w + "/p") or not open(w + "/p").read().endswith("\\n"):
    time.sleep(0.02)
s = socket.socket(socket.AF_UNIX)
s.connect(w + "/s")
s.sendall(watch_test.registration({tree!r}))
s.settimeout(2)
data = b""
try:
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
except socket.timeout:
    pass
os.kill(int(open(w + "/p").read()), 15)
for word, paths, modes in watch_test.decode(data):
    print(word, paths[0] if paths else "")
""".format(here=os.path.dirname(os.path.abspath(__file__)), work=work, watch=WATCH, tree=tree)
        done = subprocess.run(["unshare", "-Ur", "sh", "-c", 'echo 4 > /proc/sys/user/max_inotify_watches && '
                               'exec "$0" -c "$1"', sys.executable, code], capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = [l.split(" ", 1) for l in done.stdout.splitlines()]
        self.assertTrue(any(int(word) == DROPPED and path.startswith(tree) for word, path in lines), done.stdout)

    def test_event_too_long_for_a_record_becomes_the_dropped_events_record(self):
        d = Daemon(self)
        tree = os.path.join(d.dir, "tree")
        os.mkdir(tree)
        # A folder whose own path fits, holding a name that makes the whole
        # path longer than a record's path argument can carry.
        deep = tree
        while len(deep) < 3900:
            deep = os.path.join(deep, "d" * 200)
            os.mkdir(deep)
        c = Client(d, tree)
        wait_ready(self, deep, [c])
        c.read(quiet=0.2)
        c.data = bytearray()
        folder = os.open(deep, os.O_RDONLY)
        try:
            os.close(os.open("n" * 250, os.O_CREAT | os.O_WRONLY, 0o600, dir_fd=folder))
        finally:
            os.close(folder)
        c.read_for(lambda records: (DROPPED, ["/"], [0]) in records)
        self.assertIn((DROPPED, ["/"], [0]), c.records())

    def test_oversized_registration_is_refused_in_the_system_log(self):
        if os.geteuid() != 0 or shutil.which("unshare") is None or shutil.which("socat") is None:
            self.skipTest("needs root, unshare and socat for a private /dev/log")
        # The test machine's /dev/log is not ours to take: a mount namespace
        # of its own gets a /dev holding a null device and socat's /dev/log.
        work = tempfile.mkdtemp(prefix="watch-log-")
        self.addCleanup(shutil.rmtree, work, True)
        script = os.path.join(work, "run.sh")
        with open(script, "w") as f:
            f.write("""set -e
mount -t tmpfs none /dev
mknod -m 666 /dev/null c 1 3
socat -u UNIX-RECV:/dev/log OPEN:{w}/log,creat,append </dev/null >/dev/null 2>&1 &
socat=$!
for i in $(seq 100); do [ -S /dev/log ] && break; sleep 0.05; done
{watch} --socket {w}/s --pid-file {w}/p
for i in $(seq 200); do [ -s {w}/p ] && break; sleep 0.05; done
{py} -c 'import socket,struct; s=socket.socket(socket.AF_UNIX); s.connect("{w}/s"); s.sendall(struct.pack("=iI",1,4096)); s.settimeout(5); print("closed" if s.recv(10)==b"" else "open")'
# Debug lines need level 7: four SIGUSR1 from 3, one at a time (a signal
# sent while the same one is pending counts once).
{py} -c 'import socket,struct,time; s=socket.socket(socket.AF_UNIX); s.connect("{w}/s"); s.sendall(struct.pack("=iI",4241,0)); time.sleep(0.5)'
for i in 1 2 3 4; do kill -USR1 $(cat {w}/p); sleep 0.2; done
{py} -c 'import socket,struct,time; s=socket.socket(socket.AF_UNIX); s.connect("{w}/s"); s.sendall(struct.pack("=iI",4242,0)); time.sleep(0.5)'
for i in $(seq 100); do grep -q "client (4242) was accepted" {w}/log && break; sleep 0.05; done
kill $(cat {w}/p)
for i in $(seq 80); do [ -e {w}/p ] || break; sleep 0.05; done
sleep 0.2
kill $socat
""".format(w=work, watch=WATCH, py=sys.executable))
        done = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", script],
                              capture_output=True, text=True, timeout=60)
        if done.returncode != 0 and "unshare" in done.stderr:
            self.skipTest(done.stderr.strip())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.strip(), "closed")
        with open(os.path.join(work, "log"), errors="replace") as f:
            log = f.read()
        self.assertIn("loftra-watch", log)
        self.assertIn("invalid parameter (length = 4096)", log)
        self.assertIn("client (4242) was accepted", log)
        self.assertNotIn("client (4241) was accepted", log)  # at the starting level


def main():
    global WATCH
    argv = list(sys.argv)
    WATCH = harness.take_program(argv, "--watch", __doc__)
    if WATCH is None:
        return 2
    program = unittest.main(argv=argv, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
