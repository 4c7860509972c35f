#!/usr/bin/env python3
"""End-to-end tests of loftra-desk's engine supervision as a process: the
engine started with client.conf and the desk's listening port, stopped in
order on SIGTERM or killed a minute after an ignored "stop", a failed or
early-ending start reported with the warning box and the tray unblocked,
the real engine reading the file the desk wrote, the stored connection and
sessions given to the engine at its port report, and a seeded folder
backed up by the real engine to the test storage server over TLS.

    desk_engine_test.py --desk PATH --watch PATH --bridge PATH --sysdb PATH --engine PATH [unittest arguments]

Each test runs the desk from a private copy of the bundle with one linked
connection stored; the bundle's engine is the fake engine of tests/peers
(desk_test's DeskTestCase) unless a test installs another.
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

import desk_controller_test
import desk_test

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine"))
import harness  # noqa: E402
from desk_controller_test import ControllerTestCase
from desk_test import START_TIMEOUT, alive, wait_until

ENGINE = None  # set by main()
STOP_SEQUENCE = ["pause", "remove_session", "unlink_connection", "stop"]
# SIGTERM to exit with an engine that stops when told: well under the
# minute after which one that ignores stop is killed, which is what this
# bound tells apart. How fast the quit is belongs to the supervisor's
# benchmark (tens of milliseconds); two sanitized processes on a loaded
# machine have taken over 5 s.
QUIT_LIMIT = 30


class EngineTestCase(ControllerTestCase):
    def setUp(self):
        super().setUp()
        self.link_connections()
        level = os.path.join(self.root, "Loftra.app", "Contents", "Resources", "log_template",
                             "syncfolder_c.debug")
        with open(level, "w") as f:
            f.write("ui_mgr_debug=7\ndaemon_mgr_debug=7\nclient_debug=6\n")
        self.config = os.path.join(os.path.realpath(self.data), "config", "client.conf")

    def requests(self):
        try:
            with open(self.engine_requests) as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def listening_ports(self, pid):
        out = subprocess.run(["ss", "-ltnpH"], capture_output=True, text=True, check=True).stdout
        return [int(m.group(1)) for m in re.finditer(r"127\.0\.0\.1:(\d+)\s.*pid=%d," % pid, out)]

    def engine_pid(self):
        """The engine's pid from the pid file the desk's client.conf names."""
        path = os.path.join(self.root, "daemon.pid")
        return int(wait_until(lambda: (self.read(path) or b"").strip(), what="the engine's pid file"))

    def terminate(self, desk):
        """SIGTERM; the seconds until the desk ended, and its exit status."""
        began = time.monotonic()
        desk.send_signal(signal.SIGTERM)
        status = desk.wait(timeout=120)
        return time.monotonic() - began, status


class StartStopTest(EngineTestCase):
    def test_engine_gets_the_file_and_the_listening_port_and_stops_in_order(self):
        desk = self.start_desk()
        self.wait_started(desk)
        wait_until(lambda: any(r.get("action") == "get_status" for r in self.requests()),
                   what="the first status request")
        with open(self.engine_argv) as f:
            argv = json.load(f)
        # The file as built, then the port the desk listens on.
        self.assertEqual(self.config, argv[0])
        self.assertEqual([int(argv[1])], self.listening_ports(desk.pid))
        with open(self.config) as f:
            lines = f.read().splitlines()
        self.assertEqual(13, len(lines), lines)
        self.assertIn('ui_port="%s"' % argv[1], lines)
        self.assertEqual(0, subprocess.run(["sort", "-c", self.config], env=dict(os.environ, LC_ALL="C")).returncode)
        engine = self.engine_pid()
        self.wait_log("tray entries unblocked")

        seconds, status = self.terminate(desk)
        self.assertEqual(0, status)
        self.assertLess(seconds, QUIT_LIMIT)
        self.assertEqual([{"action": a, "connection_id": 0} for a in STOP_SEQUENCE], self.requests()[-4:])
        self.assertFalse(alive(engine))
        log = self.log_text()
        self.assertIn("stop daemon process", log)
        self.assertNotIn("force kill", log)
        # The engine's own output reaches the desk's log.
        self.assertRegex(log, r"loftra-engine: READY \d+")

    def test_an_engine_ignoring_stop_is_killed_after_a_minute(self):
        self.install_fake_engine({"stop": "ignore"})
        desk = self.start_desk()
        self.wait_started(desk)
        wait_until(lambda: any(r.get("action") == "get_status" for r in self.requests()),
                   what="the first status request")
        engine = self.engine_pid()
        seconds, status = self.terminate(desk)
        self.assertEqual(0, status)
        self.assertGreaterEqual(seconds, 60)
        self.assertLess(seconds, 66)
        self.assertIn("daemon still running, force kill", self.log_text())
        self.assertEqual(STOP_SEQUENCE, [r["action"] for r in self.requests()[-4:]])
        self.assertFalse(alive(engine))


class FailedStartTest(EngineTestCase):
    """No engine program, or one that ends at once: reported with the
    warning box (string 32), the tray unblocked, and SIGTERM still ends the
    desk at once."""

    def test_failed_starts(self):
        for case in ("no engine program", "an engine that ends at once"):
            with self.subTest(case=case):
                if case != "no engine program":
                    self.doCleanups()
                    self.setUp()
                # In a tray, so that the status window stays closed: the
                # box is the one window.
                self.use_display(tray=True)
                engine = os.path.join(self.macos, "loftra-engine")
                if case == "no engine program":
                    os.unlink(engine)
                else:
                    with open(engine, "w") as f:
                        f.write("#!/bin/sh\necho 'another engine is running' >&2\nexit 1\n")
                desk = self.start_desk()
                self.wait_started(desk)
                box = self.wait_window(desk.pid, "Loftra Backup")
                self.assertEqual(1, len(box), box)
                self.wait_log("tray entries unblocked")
                log = self.log_text()
                if case == "no engine program":
                    self.assertIn("fail to run daemon \n", log)
                else:
                    self.assertNotIn("fail to run daemon", log)
                    self.assertIn("loftra-engine: another engine is running", log)
                    self.assertIn("the engine ended before it reported its port", log)
                self.assertLess(log.index("[ERROR]", log.index("start service requested")),
                                log.index("tray entries unblocked"))
                seconds, status = self.terminate(desk)
                self.assertEqual(0, status)
                self.assertLess(seconds, QUIT_LIMIT)
                self.assertNotIn("stop daemon process", self.log_text())


class RealEngineTest(EngineTestCase):
    def test_the_real_engine_reads_the_file_and_reports_its_port(self):
        shutil.copy2(ENGINE, os.path.join(self.macos, "loftra-engine"))
        desk = self.start_desk()
        self.wait_started(desk)
        match = wait_until(lambda: re.search(r"engine reported its port (\d+)", self.log_text()),
                           what="the engine's port report")
        engine = self.engine_pid()
        # The engine listens where it said, above the desk's port.
        self.assertEqual([int(match.group(1))], wait_until(lambda: self.listening_ports(engine),
                                                           what="the engine's control port"))
        wait_until(lambda: "session_list" in self.log_text(), what="a status reply")
        seconds, status = self.terminate(desk)
        self.assertEqual(0, status)
        self.assertFalse(alive(engine))
        self.assertNotIn("force kill", self.log_text())
        engine_log = (self.read(os.path.join(self.root, "log", "daemon.log")) or b"").decode("utf-8", "replace")
        self.assertIn("Loftra daemon is down.", engine_log)
        self.assertFalse(os.path.exists(os.path.join(self.root, "daemon.pid")))


class LinkTest(EngineTestCase):
    """Connection 1 (linked) with sessions 7 and 8 stored."""

    def seed_sessions(self, folders):
        rows = ", ".join("(%d, 1, 'home', '/', 3, 0, '%s/')" % (sid, folder) for sid, folder in folders)
        self.sql("INSERT INTO session_table (id, conn_id, share_name, remote_path, view_id, node_id, sync_folder) "
                 "VALUES %s;" % rows)

    def test_stored_connection_and_sessions_are_linked_at_the_port_report(self):
        folders = []
        for sid, name in ((7, "seven"), (8, "eight")):
            folder = os.path.join(self.base, "folders", name)
            os.makedirs(folder)
            folders.append((sid, folder))
        self.seed_sessions(folders)
        desk = self.start_desk()
        self.wait_started(desk)
        wait_until(lambda: any(r.get("action") == "get_status" for r in self.requests()),
                   what="the first status request")
        link = []
        for request in self.requests():
            if request["action"] == "get_status":
                break
            link.append(request)
        self.assertEqual(["link", "link_connection", "add_session", "resume", "add_session", "resume"],
                         [r["action"] for r in link])
        with open(os.path.join(self.home, ".uuid")) as f:
            identity = json.load(f)[0]
        self.assertEqual({"action": "link", "device_uuid": identity}, link[0])
        self.assertEqual(27, len(link[1]), sorted(link[1]))
        root = os.path.realpath(self.root)
        for request, (sid, folder) in zip((link[2], link[4]), folders):
            self.assertEqual(17, len(request), sorted(request))
            self.assertEqual(sid, request["session_id"])
            self.assertEqual(os.path.join(root, "data", "session", str(sid)), request["config_path"])
            self.assertEqual(os.path.join(root, "temp"), request["working_dir"])
            self.assertEqual(os.path.realpath(folder), request["sync_folder"])
            self.assertEqual({"action": "resume", "session_id": sid}, link[link.index(request) + 1])
            self.assertTrue(os.path.isdir(os.path.join(self.sessions, str(sid), "db")))
        self.assertEqual("1\n1", self.sql("SELECT is_daemon_enable FROM session_table ORDER BY id;"))
        seconds, status = self.terminate(desk)
        self.assertEqual(0, status)

    def back_up_with_the_real_engine(self, before_start=None, scenario=None):
        """The real engine and loftra-watch, linked by the desk to the test
        storage server over TLS (ssl_allow_untrust 1), backing up a seeded
        folder: (desk, folder, stored(name, content), logs()). `before_start`
        runs just before the desk starts, the settings database seeded;
        `scenario`: more of the server's scenario keys."""
        shutil.copy2(ENGINE, os.path.join(self.macos, "loftra-engine"))
        server_dir = os.path.join(self.base, "server")
        store = os.path.join(server_dir, "store")
        recv = os.path.join(server_dir, "recv")
        os.makedirs(store)
        os.makedirs(recv)
        server = harness.StorageServer(server_dir, dict({"sessions": [harness.SESSION_KEY],
                                                         "database_id": harness.HB_ID, "store_dir": store,
                                                         "recv_dir": recv, "verify_hash": True}, **(scenario or {})))
        self.addCleanup(server.close)
        self.sql("DELETE FROM connection_table;")
        version = harness.SERVER_VERSION
        self.sql("INSERT INTO connection_table (id, conn_mode, server_name, server_ip, server_port, username, hb_id, "
                 "session, protocol_version, computer_name, use_ssl, ssl_allow_untrust, linked, package_version, "
                 "major, minor) VALUES (1, 1, '127.0.0.1:%d', '127.0.0.1', %d, 'alice', '%s', '%s', 70, 'pc', 1, 1, "
                 "1, %d, %d, %d);" % (server.port, server.port, harness.HB_ID, harness.SESSION_KEY, version["package_version"],
                                  version["package_major"], version["package_minor"]))
        folder = os.path.join(self.base, "backup")
        os.makedirs(folder)
        self.seed_sessions([(7, folder)])
        if before_start:
            before_start(server)
        desk = self.start_desk()
        self.wait_started(desk)

        def stored(name, content):
            try:
                with open(os.path.join(store, name), "rb") as f:
                    return f.read() == content
            except FileNotFoundError:
                return False

        def logs():
            engine_log = self.read(os.path.join(self.root, "log", "daemon.log")) or b""
            return self.log_text() + "\n--- engine ---\n" + engine_log.decode("utf-8", "replace")

        return desk, folder, stored, logs

    def write_and_wait_stored(self, folder, stored, logs, name, size):
        content = os.urandom(size)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)
        try:
            wait_until(lambda: stored(name, content), timeout=180, what="%s on the server" % name)
        except AssertionError:
            print(logs(), file=sys.stderr)
            raise

    def test_seeded_folder_reaches_the_storage_server(self):
        """A file there before the start and one written later are stored
        byte for byte."""
        desk, folder, stored, logs = self.back_up_with_the_real_engine()
        self.write_and_wait_stored(folder, stored, logs, "early.bin", 300000)
        self.write_and_wait_stored(folder, stored, logs, "late.bin", 70000)
        seconds, status = self.terminate(desk)
        self.assertEqual(0, status)

    def test_a_killed_engine_is_started_again_and_backs_up(self):
        """kill -9 of the engine: the desk starts it again, once, and a file
        edited meanwhile reaches the server."""
        desk, folder, stored, logs = self.back_up_with_the_real_engine()
        self.write_and_wait_stored(folder, stored, logs, "early.bin", 30000)
        first = self.engine_pid()
        os.kill(first, signal.SIGKILL)
        content = os.urandom(50000)
        with open(os.path.join(folder, "meanwhile.bin"), "wb") as f:
            f.write(content)
        try:
            wait_until(lambda: stored("meanwhile.bin", content), timeout=180, what="meanwhile.bin on the server")
        except AssertionError:
            print(logs(), file=sys.stderr)
            raise
        second = self.engine_pid()
        self.assertNotEqual(first, second)
        self.assertTrue(alive(second))
        log = self.log_text()
        self.assertEqual(1, log.count("loftra-engine is started again in"), log)
        self.assertIn("(attempt 1 of 5)", log)
        seconds, status = self.terminate(desk)
        self.assertEqual(0, status)
        self.assertFalse(alive(second))


class StartDuringStopTest(EngineTestCase):
    def test_a_start_while_the_desk_stops_runs_after_it(self):
        # The stop sequence's first request is answered late: the desk takes
        # seconds to end, as one stopping a busy engine does.
        self.install_fake_engine({"replies": {"pause": [{"match": {"connection_id": 0}, "delay": 3}, {}]}})
        first = self.start_desk()
        self.wait_started(first)
        wait_until(lambda: any(r.get("action") == "get_status" for r in self.requests()),
                   what="the first status request")
        first.send_signal(signal.SIGTERM)
        time.sleep(0.3)
        second = self.start_desk()
        self.assertEqual(0, first.wait(timeout=120))
        # The new start waited for the old one and now runs as the first.
        self.wait_pid_file(second)
        self.assertIsNone(second.poll())
        self.wait_log("The earlier instance has ended: starting")
        wait_until(lambda: self.engine_pid() and alive(self.engine_pid()), what="the new desk's engine")
        seconds, status = self.terminate(second)
        self.assertEqual(0, status)


def main():
    global ENGINE
    parser = argparse.ArgumentParser(add_help=False)
    for option in ("--desk", "--watch", "--bridge", "--sysdb", "--engine"):
        parser.add_argument(option, required=True)
    args, rest = parser.parse_known_args()
    desk_test.DESK, desk_test.WATCH, desk_test.BRIDGE = (os.path.abspath(p)
                                                         for p in (args.desk, args.watch, args.bridge))
    desk_controller_test.SYSDB = os.path.abspath(args.sysdb)
    ENGINE = os.path.abspath(args.engine)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
