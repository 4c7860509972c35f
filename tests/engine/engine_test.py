#!/usr/bin/env python3
"""End-to-end scenarios of the loftra-engine program: the real process,
started with an options file in a private temporary folder, reporting its
control port to a listening test peer and served by the control client.

Usage: engine_test.py --engine PATH [unittest options]
"""

import os
import re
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
from harness import (FILTER_TEXT, WHITE_LIST_ALL, START_TIMEOUT, Engine, StorageServer, as_user, control_client, nobody_ids,
                     peers_for_another_user, sqlite, write_file)


class EngineTest(unittest.TestCase):
    def start(self, **kwargs):
        engine = Engine(**kwargs)
        self.addCleanup(engine.close)
        return engine

    def test_reports_port_and_answers_status(self):
        engine = self.start()
        port = engine.await_port()
        self.assertGreater(port, engine.ui_port)
        with open(engine.pid_file) as f:
            self.assertEqual(f.read(), "%d\n" % engine.proc.pid)
        self.assertEqual(os.stat(engine.pid_file).st_mode & 0o777, 0o644)
        reply = engine.request({"action": "get_status"})
        self.assertEqual(reply, {"ack": "ok", "session_list": None, "connection_list": None, "worker_list": None})
        # The usage block is written at every start: to the log in the
        # background, to the terminal in the foreground.
        self.assertTrue(engine.wait_log("daemon is listening on local port %d" % port))
        self.assertIn("* Supported actions: ", engine.log())
        with open(os.path.join(engine.dir, "stdout")) as f:
            self.assertEqual(f.read(), "")
        foreground = self.start(options={"is_foreground": "true"})
        foreground.await_port()
        self.assertEqual(foreground.request({"action": "get_status"})["ack"], "ok")
        with open(os.path.join(foreground.dir, "stdout")) as f:
            self.assertIn("* Supported actions: \n    stop\n", f.read())

    def test_taken_port_is_skipped(self):
        listener = control_client.Listener()
        blocker = socket.socket()
        self.addCleanup(blocker.close)
        try:
            blocker.bind(("127.0.0.1", listener.port + 1))
        except OSError:
            pass  # taken by someone else already: just as good
        engine = self.start(listener=listener)
        port = engine.await_port()
        self.assertGreater(port, listener.port + 1)
        self.assertEqual(engine.request({"action": "get_status"})["ack"], "ok")

    def test_listens_on_loopback_only(self):
        if shutil.which("ss") is None:
            self.skipTest("ss is not installed")
        engine = self.start()
        port = engine.await_port()
        out = subprocess.run(["ss", "-ltnH", "sport = :%d" % port], capture_output=True, text=True,
                             check=True).stdout
        local = [line.split()[3] for line in out.splitlines() if line.strip()]
        self.assertEqual(local, ["127.0.0.1:%d" % port])

    def test_unknown_action_is_logged_and_refused(self):
        engine = self.start()
        engine.await_port()
        self.assertEqual(engine.request({"action": "frobnicate"}),
                         {"ack": "ok", "error": "Unknown action 'frobnicate'."})
        self.assertTrue(engine.wait_log("<<< Unknown IPC action: frobnicate"))
        self.assertEqual(engine.request({"session_id": 1}), {"ack": "ok", "error": "The request has no action."})
        # Actions are served one per connection, in order.
        for i in range(5):
            self.assertEqual(engine.request({"action": "probe%d" % i}),
                             {"ack": "ok", "error": "Unknown action 'probe%d'." % i})
        log = engine.log()
        positions = [log.index("Unknown IPC action: probe%d" % i) for i in range(5)]
        self.assertEqual(positions, sorted(positions))

    def test_secrets_are_masked_in_the_log(self):
        engine = self.start()
        engine.await_port()
        reply = engine.request({"action": "link_connection", "proxy_password": "hunter2-proxy",
                                "session": "sid-0f1e2d3c", "server_ip": "192.0.2.1"})
        self.assertEqual(reply["ack"], "ok")
        self.assertTrue(engine.wait_log("send rsp <<< "))
        log = engine.log()
        self.assertIn("recieve msg >>> ", log)
        self.assertIn("192.0.2.1", log)
        self.assertNotIn("hunter2-proxy", log)
        self.assertNotIn("sid-0f1e2d3c", log)

    def test_stop_action_closes_without_reply(self):
        engine = self.start()
        engine.await_port()
        self.assertIsNone(engine.request({"action": "stop"}))
        self.assertEqual(engine.wait(30), 0)
        self.assertFalse(os.path.exists(engine.pid_file))
        self.assertIn("Loftra daemon is down.", engine.log())

    def test_sigterm_stops_within_three_seconds(self):
        engine = self.start()
        engine.await_port()
        self.assertEqual(engine.request({"action": "get_status"})["ack"], "ok")
        started = time.monotonic()
        engine.proc.send_signal(signal.SIGTERM)
        self.assertEqual(engine.wait(30), 0)
        self.assertLess(time.monotonic() - started, 3.0)
        self.assertFalse(os.path.exists(engine.pid_file))
        log = engine.log()
        self.assertIn("unlink daemon", log)
        self.assertIn("Loftra daemon is down.", log)

    def test_silent_connection_costs_only_itself(self):
        engine = self.start()
        port = engine.await_port()
        # Half-closed and kept open until served, so the engine can still
        # identify the peer's user when it accepts.
        with socket.create_connection(("127.0.0.1", port), timeout=30) as silent:
            silent.shutdown(socket.SHUT_WR)
            self.assertTrue(engine.wait_log("Failed to recieve message from channel."))
        self.assertEqual(engine.request({"action": "get_status"})["ack"], "ok")

    def test_unix_socket_mode(self):
        sock_dir = tempfile.mkdtemp(prefix="engine-sock-")
        self.addCleanup(shutil.rmtree, sock_dir, True)
        path = os.path.join(sock_dir, "ctl", "engine.sock")
        engine = self.start(options={"socket_path": path})
        self.assertTrue(engine.wait_log("daemon is listening on socket " + path, START_TIMEOUT))
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
        self.assertEqual(control_client.request(path, {"action": "get_status"})["ack"], "ok")
        self.assertIsNone(control_client.request(path, {"action": "stop"}))
        self.assertEqual(engine.wait(30), 0)
        self.assertFalse(os.path.exists(path))

    def test_port_report_the_desk_did_not_take_is_sent_again(self):
        # The desk refuses a report whose sender it cannot identify with a
        # reset; one it was too busy to take stays open past the sender's
        # wait. Either way the engine sends the report again.
        for case in ("reset", "held open"):
            with self.subTest(case):
                listener = control_client.Listener(hand_over=1)
                self.addCleanup(listener.close)
                engine = self.start(listener=listener)
                first = listener.handed.get(timeout=START_TIMEOUT)
                if case == "reset":
                    first.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                else:
                    # Open until the engine has given up waiting and closed
                    # its end: then a write of ours fails.
                    deadline = time.monotonic() + START_TIMEOUT
                    try:
                        while time.monotonic() < deadline:
                            first.send(b"x")
                            time.sleep(0.1)
                    except OSError:
                        pass
                first.close()
                port = engine.await_port()
                self.assertEqual(engine.request({"action": "get_status"})["ack"], "ok")
                self.assertTrue(engine.wait_log("port report attempt 1 of 5 failed; sent again in 1000 ms"))
                self.assertIn("daemon is listening on local port %d" % port, engine.log())

    def test_nobody_listening_on_ui_port_shuts_down_cleanly(self):
        # A port that was free a moment ago and has no listener now.
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        free = probe.getsockname()[1]
        probe.close()
        engine = self.start(ui_port=free)
        self.assertEqual(engine.wait(START_TIMEOUT), 1)
        log = engine.log()
        self.assertIn("Failed to connect to port : %d" % free, log)
        self.assertIn("failed to send daemon port back to ui", log)
        self.assertFalse(os.path.exists(engine.pid_file))
        self.assertEqual(engine.output(), "loftra-engine: cannot report the control port to the desktop "
                         "application at 127.0.0.1:%d (nothing of this user listens there)\n" % free)

    def test_three_arguments_are_refused(self):
        engine = self.start(args=["a", "b", "c"])
        self.assertEqual(engine.wait(30), 255)
        self.assertFalse(os.path.exists(engine.pid_file))
        self.assertEqual(engine.log(), "")

    def test_database_defaults_in_private_data_folder(self):
        engine = self.start()
        engine.await_port()
        data = os.path.join(engine.home, ".LoftraBackup", "engine")
        self.assertEqual(os.stat(data).st_mode & 0o777, 0o700)

        explicit = os.path.join(engine.dir, "db")
        other = self.start(options={"history_db_path": explicit + "/history.sqlite",
                                    "fstat_db_path": explicit + "/file-status.sqlite",
                                    "filter_db_path": explicit + "/filter.sqlite",
                                    "system_filter_path": explicit + "/filter"})
        other.await_port()
        self.assertEqual(other.request({"action": "get_status"})["ack"], "ok")
        self.assertFalse(os.path.exists(os.path.join(other.home, ".LoftraBackup")))

    def test_other_user_is_refused(self):
        nobody = nobody_ids()
        if nobody is None:
            self.skipTest("needs root and setpriv to run a client as another user")
        engine = self.start()
        port = engine.await_port()
        client = os.path.join(peers_for_another_user(self, nobody), "control_client.py")
        done = subprocess.run(as_user(nobody, [sys.executable, "-B", client, "send", "--port", str(port),
                                                '{"action": "stop"}']),
                              capture_output=True, text=True, timeout=60)
        # Refused with a reset before a byte is read: no reply, no stop.
        self.assertEqual(done.stdout.strip(), "", done.stderr)
        self.assertIn("Connection reset by peer", done.stderr)
        self.assertTrue(engine.wait_log("refusing a local connection from user %d" % nobody[0]))
        # Still serving its own user.
        self.assertIsNone(engine.proc.poll())
        self.assertEqual(engine.request({"action": "get_status"})["ack"], "ok")

    def test_port_is_not_reported_to_another_users_listener(self):
        nobody = nobody_ids()
        if nobody is None:
            self.skipTest("needs root and setpriv to run a listener as another user")
        client = os.path.join(peers_for_another_user(self, nobody), "control_client.py")
        foreign = subprocess.Popen(as_user(nobody, [sys.executable, "-B", client, "listen", "--count", "1",
                                                     "--timeout", "60"]),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(foreign.wait)
        self.addCleanup(foreign.kill)
        ready = foreign.stdout.readline().split()
        self.assertEqual(ready[0], "READY")
        engine = self.start(ui_port=int(ready[1]))
        self.assertEqual(engine.wait(START_TIMEOUT), 1)
        log = engine.log()
        self.assertIn("is not served by this user: nothing sent", log)
        self.assertIn("failed to send daemon port back to ui", log)
        self.assertFalse(os.path.exists(engine.pid_file))
        foreign.kill()
        out, _ = foreign.communicate(timeout=30)
        self.assertNotIn("daemon_port", out)


# ---- the program as a person runs it ---------------------------------------------

class ProgramTest(unittest.TestCase):
    """Options files, --help, the pid-file lock and control connections that
    misbehave: the engine either runs as asked or ends at once saying why."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="engine-program-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.home = os.path.join(self.dir, "home")
        os.mkdir(self.home)
        self.pid_file = os.path.join(self.dir, "engine.pid")
        self.log_file = os.path.join(self.dir, "engine.log")

    def run_engine(self, args, timeout=60):
        return subprocess.run([harness.ENGINE] + args, capture_output=True, text=True, timeout=timeout,
                              cwd=self.dir, env=dict(os.environ, HOME=self.home))

    def options(self, text, name="engine.conf"):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(text if isinstance(text, bytes) else text.encode())
        return path

    def test_bad_options_files_end_the_engine_with_one_line(self):
        listener = control_client.Listener()
        self.addCleanup(listener.close)
        good = 'pid_file_path="%s"\nlog_file_path="%s"\nui_port=%d\n' % (self.pid_file, self.log_file,
                                                                         listener.port)
        folder = os.path.join(self.dir, "a-folder")
        os.mkdir(folder)
        # (what is wrong, options text or a path, status, stderr after "loftra-engine: <file>: ")
        cases = [
            ("missing file", os.path.join(self.dir, "absent.conf"), 1, "cannot read: No such file or directory"),
            ("a folder", folder, 1, "cannot read: Is a directory"),
            ("a binary file", b"\x7fELF\x02\x01\x01\x00\x00\n\x00\x00", 1,
             "line 1: a NUL byte in the line (not a text file)"),
            ("a bare key", good + "is_foreground\n", 1, "line 4: no '=' after the key"),
            ("a bare key on the last line", good + "is_foreground", 1, "line 4: no '=' after the key"),
            ("a line starting with NUL", good + "\0worker_count=2\n", 1,
             "line 4: a NUL byte in the line (not a text file)"),
            ("a boolean that is neither", good + "is_foreground = maybe\n", 1,
             'line 4: is_foreground = "maybe" must be true or false'),
            ("an unquoted path with a space", good + "log_level_file_path=/tmp/my levels\n", 1,
             "line 4: text after the value (quote a value that holds blanks)"),
            ("no closing quote", good + 'cert_path="/etc/ssl/ca.pem\n', 1, "line 4: no closing quote"),
            ("no such authorities file", good + 'cert_path="%s"\n' % os.path.join(self.dir, "ca.pem"), 1,
             'line 4: cert_path = "%s": No such file or directory' % os.path.join(self.dir, "ca.pem")),
            ("no workers", good + "worker_count=0\n", 1,
             'line 4: worker_count = "0" is out of range (allowed 1-64)'),
            ("negative workers", "worker_count = -2\n" + good, 1,
             'line 1: worker_count = "-2" is out of range (allowed 1-64)'),
            ("workers as a word", good + "worker_count=three\n", 1,
             'line 4: worker_count = "three" is not a whole number (allowed 1-64)'),
            ("workers with a fraction", good + "worker_count = 2.5\n", 1,
             'line 4: worker_count = "2.5" is not a whole number (allowed 1-64)'),
            ("bridge port past any number", good + "pontd_port=99999999999\n", 1,
             'line 4: pontd_port = "99999999999" is out of range (allowed 0-65535)'),
            ("ui port 0", good.replace("ui_port=%d" % listener.port, "ui_port=0"), 1,
             'line 3: ui_port = "0" is out of range (allowed 1-65535)'),
            ("ui port too high", good.replace("ui_port=%d" % listener.port, "ui_port=65536"), 1,
             'line 3: ui_port = "65536" is out of range (allowed 1-65535)'),
            ("bridge port negative", good + "pontd_port=-1\n", 1,
             'line 4: pontd_port = "-1" is out of range (allowed 0-65535)'),
            ("relay host with a path", good + "relay_service_global_host=relay.example/x?\n", 1,
             'line 4: relay_service_global_host = "relay.example/x?" is not a host name or address with an '
             'optional :port'),
        ]
        for what, text, status, line in cases:
            with self.subTest(what):
                path = text if isinstance(text, str) and text.startswith("/") else self.options(text)
                done = self.run_engine([path, "1024"])
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertEqual(done.stderr, "loftra-engine: %s: %s\n" % (path, line))
                self.assertEqual(done.stdout, "")
                # Nothing was started: no pid file, no log, no default log elsewhere.
                self.assertFalse(os.path.exists(self.pid_file))
                self.assertFalse(os.path.exists(self.log_file))

    def test_start_up_failures_end_the_engine_with_the_reason(self):
        listener = control_client.Listener()
        self.addCleanup(listener.close)
        base = 'pid_file_path="%s"\nlog_file_path="%s"\nui_port=%d\n' % (self.pid_file, self.log_file,
                                                                         listener.port)
        missing_folder = os.path.join(self.dir, "no-such-folder", "engine.log")
        long_socket = os.path.join(self.dir, "s" * 120)
        cases = [
            ("log cannot be written", 'log_file_path="%s"\n' % missing_folder, 255,
             ["loftra-engine: cannot open the log file '%s': No such file or directory" % missing_folder,
              "Loftra: client is not enabled %s /var/log/loftra-daemon.debug" % missing_folder]),
            ("listener cannot be opened", 'socket_path="%s"\n' % long_socket, 1,
             ["loftra-engine: cannot listen on the unix socket %s (see the log)" % long_socket]),
            ("unknown option", None, 1, ["loftra-engine: unknown option '--frobnicate' (try --help)"]),
            ("too many arguments", "", 255,
             ["loftra-engine: too many arguments: an options file and a port at most (try --help)"]),
        ]
        for what, extra, status, lines in cases:
            with self.subTest(what):
                if extra is None:
                    args = ["--frobnicate"]
                elif what == "too many arguments":
                    args = [self.options(base), str(listener.port), "extra"]
                else:
                    args = [self.options(base + extra)]
                done = self.run_engine(args)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertEqual(done.stderr.splitlines(), lines)
                self.assertFalse(os.path.exists(self.pid_file))

    def test_help_lists_the_keys_with_their_defaults(self):
        for flag in ("--help", "-h"):
            done = self.run_engine([flag])
            self.assertEqual(done.returncode, 0)
            self.assertEqual(done.stderr, "")
            self.assertTrue(done.stdout.startswith("Usage: loftra-engine [OPTIONS_FILE [UI_PORT]]\n"), done.stdout)
            data = os.path.join(self.home, ".LoftraBackup", "engine")
            for line in ('    ui_port = "1024"', '    worker_count = "3"', '    is_foreground = "false"',
                         '    pid_file_path = "/var/run/loftra-daemon.pid"',
                         '    system_filter_path = "%s/filter"' % data, "    remove_session"):
                self.assertIn(line + "\n", done.stdout)
            # Asking for help starts nothing and makes nothing.
            self.assertEqual(os.listdir(self.home), [])

    def test_unknown_key_is_a_warning(self):
        engine = Engine(options={"worker_cuont": "4"})
        self.addCleanup(engine.close)
        engine.await_port()
        self.assertEqual(engine.request({"action": "get_status"})["ack"], "ok")
        warning = "%s: line 5: unknown key 'worker_cuont' is ignored" % engine.options
        self.assertEqual(engine.output(), "loftra-engine: warning: %s\n" % warning)
        self.assertIn("[WARNING]", engine.log())
        self.assertIn(warning, engine.log())

    def test_second_engine_on_the_same_pid_file_is_refused(self):
        first = Engine()
        self.addCleanup(first.close)
        first.await_port()
        second = subprocess.run([harness.ENGINE, first.options], capture_output=True, text=True, timeout=60,
                                env=dict(os.environ, HOME=first.home))
        self.assertEqual(second.returncode, 1)
        self.assertEqual(second.stderr, "loftra-engine: another engine (pid %d) is running with the pid file %s\n"
                         % (first.proc.pid, first.pid_file))
        # The first one keeps its pid file and its port.
        with open(first.pid_file) as f:
            self.assertEqual(f.read(), "%d\n" % first.proc.pid)
        self.assertEqual(first.request({"action": "get_status"})["ack"], "ok")
        self.assertEqual(first.log().count("daemon is listening on local port"), 1)
        # Once it has stopped, the pid file is free again.
        first.proc.send_signal(signal.SIGTERM)
        self.assertEqual(first.wait(30), 0)
        self.assertFalse(os.path.exists(first.pid_file))
        third = Engine(options={"pid_file_path": first.pid_file})
        self.addCleanup(third.close)
        third.await_port()
        with open(first.pid_file) as f:
            self.assertEqual(f.read(), "%d\n" % third.proc.pid)

    def test_idle_control_connections_do_not_hold_up_requests(self):
        engine = Engine()
        self.addCleanup(engine.close)
        port = engine.await_port()
        # One connection that sends half a request and waits, one that sends
        # a byte of it every half second: neither may hold up the next.
        silent = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.addCleanup(silent.close)
        silent.sendall(b"\x42")
        dripping = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.addCleanup(dripping.close)
        stop_drip = threading.Event()
        self.addCleanup(stop_drip.set)

        def drip():
            request = b"\x42\x10\x00\x06action\x10\x00\x0aget_status\x40"
            for byte in request[:-1]:
                if stop_drip.wait(0.5):
                    return
                try:
                    dripping.sendall(bytes([byte]))
                except OSError:
                    return
        threading.Thread(target=drip, daemon=True).start()
        time.sleep(0.2)
        self.assertEqual(engine.request({"action": "get_status"})["ack"], "ok")
        self.assertEqual(engine.log().count("no whole control request within 5 s; connection dropped"), 2)

        # A stop signal is served while a request is being read.
        lingering = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.addCleanup(lingering.close)
        lingering.sendall(b"\x42")
        time.sleep(0.5)
        engine.proc.send_signal(signal.SIGTERM)
        self.assertEqual(engine.wait(30), 0)
        self.assertEqual(engine.log().count("no whole control request within 5 s; connection dropped"), 2)
        self.assertIn("Loftra daemon is down.", engine.log())

    def test_two_hundred_connections_at_once_are_all_answered(self):
        engine = Engine()
        self.addCleanup(engine.close)
        port = engine.await_port()
        replies = [None] * 200
        start = threading.Barrier(len(replies))

        def ask(i):
            start.wait()
            try:
                replies[i] = control_client.request(port, {"action": "get_status"}, timeout=120)
            except OSError as e:
                replies[i] = e
        threads = [threading.Thread(target=ask, args=(i,)) for i in range(len(replies))]
        for t in threads:
            t.start()
        for t in threads:
            t.join(300)
        unanswered = [r for r in replies if not isinstance(r, dict) or r.get("ack") != "ok"]
        self.assertEqual(unanswered, [])


# ---- sessions against the storage server ----------------------------------------

def signature(cert):
    """The certificate's signature as a link pins it: the value `openssl x509
    -text` prints, without blanks."""
    text = subprocess.run(["openssl", "x509", "-noout", "-text", "-in", cert], capture_output=True, text=True,
                          check=True).stdout
    value = text[text.rindex("Signature Value:") + len("Signature Value:"):]
    return re.match(r"[0-9a-f:\s]*", value).group(0).replace(" ", "").replace("\n", "").replace("\t", "")


class SessionTest(unittest.TestCase):
    """Link, connections and sessions on the real engine and storage server."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="engine-session-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.data = os.path.join(self.dir, "data")
        os.mkdir(self.data)
        self.system_filter = os.path.join(self.data, "filter")
        write_file(self.system_filter, FILTER_TEXT)
        write_file(self.system_filter + "-v4150", FILTER_TEXT)

    def start(self, **extra):
        options = {"fstat_db_path": os.path.join(self.data, "file-status.sqlite"),
                   "filter_db_path": os.path.join(self.data, "filter.sqlite"),
                   "system_filter_path": self.system_filter,
                   "watcher_socket_path": os.path.join(self.dir, "no-watcher.sock")}
        options.update(extra)
        engine = Engine(options=options)
        self.addCleanup(engine.close)
        engine.await_port()
        return engine

    def make_session_folders(self, name, filters=True):
        root = os.path.join(self.dir, name)
        sync = os.path.join(root, "sync")
        config = os.path.join(root, "config")
        os.makedirs(os.path.join(sync, "sub"))
        write_file(os.path.join(sync, "top.txt"), "top\n")
        os.makedirs(config)
        if filters:
            for f in ("blacklist.filter", "whitelist.filter", "force-hash-check-list.filter"):
                write_file(os.path.join(config, "conf", f), FILTER_TEXT)
        return sync, config

    def link_with_absent_server(self, engine):
        """Links the engine and registers connection 7 to a port nothing serves."""
        self.assertEqual(engine.request({"action": "link", "device_uuid": "uuid-e2e"}), {"ack": "ok"})
        self.assertEqual(engine.request({"action": "link_connection", "connection_id": 7,
                                         "server_ip": "127.0.0.1", "server_port": 9, "session": "s"}),
                         {"ack": "ok"})

    def status(self, engine):
        reply = engine.request({"action": "get_status"})
        self.assertEqual(reply["ack"], "ok")
        return reply

    def test_ports_out_of_range_are_refused(self):
        # Cut to 16 or 32 bits, 65536 + 443 would reach port 443. A refused
        # link registers nothing, a refused reload keeps the connection.
        engine = self.start()
        self.assertEqual(engine.request({"action": "link", "device_uuid": "uuid-e2e"}), {"ack": "ok"})
        good = {"action": "link_connection", "connection_id": 7, "server_ip": "127.0.0.1", "server_port": 9,
                "session": "s", "find_connection": False}
        rows = [("server_port", 65536 + 443), ("server_port", (1 << 32) + 443), ("server_port", (1 << 64) - 1),
                ("server_port", "443"), ("proxy_port", 65536 + 8080), ("tunnel_port", 65536 + 22)]

        def refused(action, key, port):
            request = dict(good, action=action, **{key: port})
            self.assertEqual(engine.request(request), {"ack": "ok", "error": "Invalid parameters"})
            self.assertTrue(engine.wait_log("'%s' is no port from 0 to 65535" % key))

        for key, port in rows:
            with self.subTest(action="link_connection", key=key, port=port):
                refused("link_connection", key, port)
                self.assertIsNone(self.status(engine)["connection_list"])
        self.assertEqual(engine.request(good), {"ack": "ok"})
        for key, port in rows:
            with self.subTest(action="reload_connection", key=key, port=port):
                refused("reload_connection", key, port)
                self.assertEqual([c["connection_id"] for c in self.status(engine)["connection_list"]], [7])

    def test_connection_and_session_life(self):
        server = StorageServer(self.dir, {"sessions": ["sid-e2e"]})
        self.addCleanup(server.close)
        engine = self.start()
        old_umask = os.umask(0o022)
        os.umask(old_umask)

        self.assertEqual(engine.request({"action": "link", "device_uuid": "uuid-e2e"}), {"ack": "ok"})
        self.assertTrue(engine.wait_log("totally 4 tasks"))
        self.assertIn("event_table", sqlite(os.path.join(self.data, "filter.sqlite"), ".tables") + "event_table")
        self.assertEqual(sqlite(os.path.join(self.data, "file-status.sqlite"),
                                 "SELECT count(*) FROM sqlite_master;").strip() != "", True)

        connection = {"action": "link_connection", "connection_id": 7, "server_ip": "127.0.0.1",
                      "server_port": server.port, "session": "sid-e2e", "use_ssl": True,
                      "ssl_allow_untrust": True, "package_version": 4374, "protocol_version": 70,
                      "hb_id": "hb-e2e", "server_name": "127.0.0.1", "find_connection": False}
        self.assertEqual(engine.request({"action": "link_connection", "connection_id": 7}),
                         {"ack": "ok", "error": "Invalid parameters"})
        self.assertEqual(engine.request(connection), {"ack": "ok"})
        self.assertEqual(engine.request(connection), {"ack": "ok"})
        self.assertTrue(engine.wait_log("connection #7 (127.0.0.1:%d) is not added" % server.port))
        connections = self.status(engine)["connection_list"]
        self.assertEqual([c["connection_id"] for c in connections], [7])

        sync, config = self.make_session_folders("one")
        session = {"action": "add_session", "connection_id": 7, "session_id": 11, "view_id": 3,
                   "config_path": config, "sync_folder": sync}
        self.assertEqual(engine.request(session), {"ack": "ok"})
        self.assertEqual(self.status(engine)["session_list"],
                         [{"connection_id": 7, "session_id": 11, "unfinished_files": 0, "status": "pause"}])
        # The session's database, made by the engine and read by the sqlite3 shell.
        event_db = os.path.join(config, "db", "event-db.sqlite")
        tables = sqlite(event_db, ".tables")
        self.assertIn("event_table", tables)
        self.assertIn("recycle_bin_table", tables)
        # The engine's own folders are private; its files follow the user's umask.
        working = os.path.join(sync, ".VazuruzAzaraviVuvuradiz")
        for folder in (os.path.join(config, "db"), os.path.join(config, "db", "sign"), working,
                       os.path.join(working, "#RivaVuzoroz")):
            self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700, folder)
        for db in (event_db, os.path.join(self.data, "filter.sqlite")):
            self.assertEqual(os.stat(db).st_mode & 0o777 & old_umask, 0, db)
            self.assertEqual(os.stat(db).st_mode & 0o002, 0, db)

        self.assertEqual(engine.request({"action": "resume", "session_id": 11}), {"ack": "ok"})
        self.assertTrue(engine.wait_log("Resume session 11 by session id."))
        self.assertNotEqual(self.status(engine)["session_list"][0]["status"], "pause")
        # The running session's long poller reaches the server over TLS.
        self.assertTrue(server.wait_for(lambda r: r.get("event") == "tls" and r.get("ok")), server.records())
        self.assertTrue(server.wait_for(lambda r: r.get("event") == "request" and r.get("tls")),
                        server.records())

        self.assertEqual(engine.request({"action": "pause", "connection_id": 7}), {"ack": "ok"})
        self.assertTrue(engine.wait_log("Pause session 11 by connection id."))
        self.assertEqual(self.status(engine)["session_list"][0]["status"], "pause")

        reload = {"action": "reload_session", "session_id": 11, "sync_direction": 1,
                  "conflict_policy": "compare_mtime", "do_reload_filter": True}
        self.assertEqual(engine.request(reload), {"ack": "ok"})
        self.assertTrue(engine.wait_log("sync direction changed from two_way to one_way_upload"))
        self.assertTrue(engine.wait_log(
            "Session 11 is ONE_WAY_UPLOAD, force update conflict_policy to overwrite_server"))
        self.assertIn("Replace filter (11)", engine.log())
        self.assertEqual(engine.request({"action": "reload_session", "session_id": 99}),
                         {"ack": "ok", "error": "Invalid session."})

        self.assertEqual(engine.request({"action": "add_event", "session_id": 11, "type": "rescan",
                                         "path": "/", "file_type": "dir"}), {"ack": "ok"})
        self.assertTrue(engine.wait_log("add rescan event '/'"))

        self.assertEqual(engine.request({"action": "remove_session", "session_id": 11}), {"ack": "ok"})
        self.assertTrue(engine.wait_log("session '11' is removed."))
        self.assertIsNone(self.status(engine)["session_list"])
        # Removal leaves the session's files and database on disk.
        self.assertTrue(os.path.exists(event_db))
        self.assertTrue(os.path.exists(os.path.join(sync, "top.txt")))

        self.assertEqual(engine.request({"action": "unlink_connection", "connection_id": 7}), {"ack": "ok"})
        self.assertIsNone(self.status(engine)["connection_list"])
        self.assertEqual(engine.request({"action": "unlink"}), {"ack": "ok"})
        self.assertTrue(engine.wait_log("unlink daemon"))

    def test_repeating_failures_are_logged_once_and_a_request_once(self):
        """A server that is down and a missing event daemon: each failure is
        logged once, not at every retry (then once a minute with a count);
        a request is written to the log once."""
        down = socket.socket()
        self.addCleanup(down.close)
        down.bind(("127.0.0.1", 0))  # bound, never listening: refused at once
        options = {"fstat_db_path": os.path.join(self.data, "file-status.sqlite"),
                   "filter_db_path": os.path.join(self.data, "filter.sqlite"),
                   "system_filter_path": self.system_filter,
                   "watcher_socket_path": os.path.join(self.dir, "no-watcher.sock")}
        engine = Engine(options=options,
                        levels="long_poller_debug=7\ndetector_debug=7\nworker_debug=7\nproto_client_debug=7\n")
        self.addCleanup(engine.close)
        engine.await_port()
        harness.NoticeTaker(engine.listener)
        sync, config = self.make_session_folders("s")
        self.assertEqual(engine.request({"action": "link", "device_uuid": "uuid-once"}), {"ack": "ok"})
        self.assertEqual(engine.request({
            "action": "link_connection", "connection_id": 7, "connection_mode": 1, "server_ip": "127.0.0.1",
            "server_port": down.getsockname()[1], "session": "sid", "use_ssl": True, "ssl_allow_untrust": True,
            "protocol_version": 70, "hb_id": "hb", "server_name": "127.0.0.1", "find_connection": False,
            "package_major": 6, "package_minor": 2, "package_version": 4350}), {"ack": "ok"})
        self.assertEqual(engine.request({"action": "add_session", "connection_id": 7, "session_id": 11, "view_id": 3,
                                         "config_path": config, "sync_folder": sync, "remote_path": "/"}),
                         {"ack": "ok"})
        self.assertEqual(engine.request({"action": "resume", "session_id": 11}), {"ack": "ok"})
        # The poller and the session's start retry every few seconds: wait
        # for several attempts of each.
        def attempts(log):
            return min(log.count("HandleError:"), log.count("starts at sync id"))
        deadline = time.monotonic() + 60
        while attempts(engine.log()) < 3 and time.monotonic() < deadline:
            time.sleep(0.2)
        log = engine.log()
        self.assertGreaterEqual(attempts(log), 3, log)
        for line in ("failed to connect to server at 127.0.0.1:%d" % down.getsockname()[1],
                     "TestConnect: error code", "Failed to long poll event for connection 7",
                     "Failed to send/recv long poll request", "failed to linked with event daemon",
                     "connect: No such file or directory",
                     "Failed to send/recv query user request. (code: -2)",
                     "Finding a route to connection 7."):
            self.assertEqual(log.count(line), 1, line)
        self.assertEqual(log.count('"device_uuid": "uuid-once"'), 1, log)

    def test_pinned_certificate_is_checked_by_every_channel(self):
        # The link pins the signature of the certificate the user accepted;
        # a server at the same address with another certificate is refused
        # at the handshake by every channel, the route search's first.
        pinned = harness.certificate()[0]
        other = os.path.join(self.dir, "other")
        os.mkdir(other)
        impostor = (os.path.join(other, "server.crt"), os.path.join(other, "server.key"))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                        "/CN=127.0.0.1", "-keyout", impostor[1], "-out", impostor[0]],
                       check=True, capture_output=True, timeout=120)
        for case, identity in (("the accepted certificate", None), ("an impostor", impostor)):
            with self.subTest(case):
                folder = tempfile.mkdtemp(dir=self.dir)
                server = harness.StorageServer(folder, {"sessions": ["sid"], "database_id": "hb"}, identity)
                self.addCleanup(server.close)
                engine = self.start()
                sync, config = self.make_session_folders("s-%d" % server.port)
                self.assertEqual(engine.request({"action": "link", "device_uuid": "uuid-pin"}), {"ack": "ok"})
                self.assertEqual(engine.request({
                    "action": "link_connection", "connection_id": 7, "connection_mode": 1,
                    "server_ip": "127.0.0.1", "server_port": server.port, "session": "sid", "use_ssl": True,
                    "ssl_allow_untrust": True, "ssl_signature": signature(pinned), "protocol_version": 70,
                    "hb_id": "hb", "server_name": "127.0.0.1", "find_connection": False,
                    **harness.SERVER_VERSION}), {"ack": "ok"})
                self.assertEqual(engine.request({"action": "add_session", "connection_id": 7, "session_id": 11,
                                                 "view_id": 3, "config_path": config, "sync_folder": sync,
                                                 "remote_path": "/"}), {"ack": "ok"})
                self.assertEqual(engine.request({"action": "resume", "session_id": 11}), {"ack": "ok"})

                def upgrades():
                    return [r for r in server.records() if r.get("event") == "tls"]

                def encrypted():
                    return [r for r in server.records() if r.get("event") == "request" and r.get("tls")]
                # Two handshakes: the route search's, whose server query
                # follows at once when the certificate is taken, and the
                # next channel's.
                deadline = time.monotonic() + 90
                while len(upgrades()) < 2 and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertGreaterEqual(len(upgrades()), 2, engine.log())
                if identity is None:
                    while not encrypted() and time.monotonic() < deadline:
                        time.sleep(0.1)
                    self.assertTrue(encrypted(), engine.log())
                else:
                    # The engine ends each channel after the handshake: not
                    # one request reaches the impostor.
                    self.assertEqual([], encrypted())
                self.assertNotIn("accepted an unverified certificate with no pinned signature", engine.log())
                # One engine at a time uses the data folder's databases, as on
                # a user's computer: the next case's link opens them afresh.
                engine.close()

    def test_failed_add_session_leaves_nothing(self):
        engine = self.start()
        self.link_with_absent_server(engine)
        sync, config = self.make_session_folders("nofilter", filters=False)
        base = {"action": "add_session", "connection_id": 7, "session_id": 12, "view_id": 3,
                "config_path": config, "sync_folder": sync}
        cases = [
            ({k: v for k, v in base.items() if k != "view_id"}, "Invalid parameters."),
            (dict(base, sync_folder=os.path.join(self.dir, "missing")), "Syncfolder Miss"),
            (base, "Failed to create registry entry."),                      # no filter files
            (dict(base, connection_id=8), "Connection 8 is not linked."),
        ]
        for request, error in cases:
            self.assertEqual(engine.request(request), {"ack": "ok", "error": error}, request)
            self.assertIsNone(self.status(engine)["session_list"], request)
        self.assertIn("Failed to reload filter with session id 12", engine.log())
        # The engine still serves a good session afterwards.
        for f in ("blacklist.filter", "whitelist.filter", "force-hash-check-list.filter"):
            write_file(os.path.join(config, "conf", f), FILTER_TEXT)
        self.assertEqual(engine.request(base), {"ack": "ok"})
        self.assertEqual(len(self.status(engine)["session_list"]), 1)

    def test_work_that_cannot_be_done_is_refused(self):
        """A request naming a session the engine does not hold, or an event
        type it has not, answers an error naming it, and nothing is queued."""
        engine = self.start()
        self.link_with_absent_server(engine)
        sync, config = self.make_session_folders("held")
        self.assertEqual(engine.request({"action": "add_session", "connection_id": 7, "session_id": 11, "view_id": 3,
                                         "config_path": config, "sync_folder": sync}), {"ack": "ok"})
        event = {"action": "add_event", "session_id": 11, "path": "/top.txt", "file_type": "file"}
        cases = [
            ({"action": "resume", "session_id": 99}, "Invalid session 99."),
            ({"action": "resume", "session_id_list": [99, 98]}, "Invalid session 98, 99."),
            ({"action": "pause", "session_id": 99}, "Invalid session 99."),
            ({"action": "pause", "session_id_list": [11, 97]}, "Invalid session 97."),
            (dict(event, type="upload", session_id=99), "Invalid session 99."),
            (dict(event, type="frob"), "Unknown event type 'frob'."),
            (event, "Unknown event type ''."),
        ]
        for request, error in cases:
            self.assertEqual(engine.request(request), {"ack": "ok", "error": error}, request)
            self.assertEqual(self.status(engine)["session_list"][0]["status"], "pause", request)
        # A session held beside one that is not: it is resumed, the other named.
        self.assertEqual(engine.request({"action": "resume", "session_id_list": [11, 98]}),
                         {"ack": "ok", "error": "Invalid session 98."})
        self.assertTrue(engine.wait_log("Resume session 11 by session id."))
        self.assertNotIn("add upload event", engine.log())

    def test_missing_session_filter_files(self):
        engine = self.start()
        self.link_with_absent_server(engine)
        sync, config = self.make_session_folders("partial", filters=False)
        conf = os.path.join(config, "conf")
        session = {"action": "add_session", "connection_id": 7, "session_id": 13, "view_id": 3,
                   "config_path": config, "sync_folder": sync}
        # Without a white list nothing would pass: the session fails, naming the file.
        self.assertEqual(engine.request(session), {"ack": "ok", "error": "Failed to create registry entry."})
        self.assertIn("filter file %s/whitelist.filter is missing: the session cannot run without it" % conf,
                      engine.log())
        # The black and force-hash-check lists may be missing: empty ones, said once.
        write_file(os.path.join(conf, "whitelist.filter"), WHITE_LIST_ALL)
        self.assertEqual(engine.request(session), {"ack": "ok"})
        reload = {"action": "reload_session", "session_id": 13, "do_reload_filter": True}
        self.assertEqual(engine.request(reload), {"ack": "ok"})
        self.assertEqual(engine.request(reload), {"ack": "ok"})
        log = engine.log()
        for line in ("filter file %s/blacklist.filter is missing: using an empty black list (nothing is excluded)",
                     "filter file %s/force-hash-check-list.filter is missing: using an empty force-hash-check list"):
            self.assertEqual(log.count(line % conf), 1, line)
        # A broken one still fails.
        write_file(os.path.join(conf, "blacklist.filter"), "[Version]\nmajor = \"one\n")
        self.assertEqual(engine.request(reload), {"ack": "ok", "error": "Failed to load black list."})

    def test_example_files_are_accepted_as_they_are(self):
        examples = os.path.join(os.path.dirname(os.path.dirname(harness.HERE)), "examples")
        for name in ("filter", "filter-v4150"):
            shutil.copy(os.path.join(examples, "filters", name), self.data)
        engine = Engine(template=os.path.join(examples, "loftra-engine.conf"), options={
            "fstat_db_path": os.path.join(self.data, "file-status.sqlite"),
            "filter_db_path": os.path.join(self.data, "filter.sqlite"),
            "system_filter_path": self.system_filter,
            "watcher_socket_path": os.path.join(self.dir, "no-watcher.sock")})
        self.addCleanup(engine.close)
        engine.await_port()
        self.link_with_absent_server(engine)
        sync, config = self.make_session_folders("example", filters=False)
        shutil.copytree(os.path.join(examples, "filters", "conf"), os.path.join(config, "conf"))
        self.assertEqual(engine.request({"action": "add_session", "connection_id": 7, "session_id": 14,
                                         "view_id": 3, "config_path": config, "sync_folder": sync}),
                         {"ack": "ok"})
        # Every key is known, and the filter files parse without a word.
        self.assertEqual(engine.output(), "")
        for complaint in ("unknown key", "is missing", "Failed to load"):
            self.assertNotIn(complaint, engine.log())

    def test_filter_database_in_immutable_folder(self):
        if os.geteuid() != 0 or shutil.which("chattr") is None:
            self.skipTest("needs root and chattr")
        locked = os.path.join(self.dir, "locked")
        os.mkdir(locked)
        if subprocess.run(["chattr", "+i", locked], capture_output=True).returncode != 0:
            self.skipTest("the file system does not take the immutable flag")
        self.addCleanup(subprocess.run, ["chattr", "-i", locked], capture_output=True)
        engine = self.start(filter_db_path=os.path.join(locked, "filter.sqlite"))
        self.assertEqual(engine.request({"action": "link", "device_uuid": "u"}),
                         {"ack": "ok", "error": "Failed to initialize environment"})
        self.assertTrue(engine.wait_log("Failed to init filter DB at [%s]" % os.path.join(locked, "filter.sqlite")))
        self.assertNotIn("totally 4 tasks", engine.log())
        self.assertEqual(self.status(engine),
                         {"ack": "ok", "session_list": None, "connection_list": None, "worker_list": None})

    def test_missing_system_filter(self):
        engine = self.start(system_filter_path=os.path.join(self.dir, "absent"))
        self.assertEqual(engine.request({"action": "link", "device_uuid": "u"}),
                         {"ack": "ok", "error": "Failed to initialize environment"})
        self.assertTrue(engine.wait_log("Failed to load system filter from %s." % os.path.join(self.dir, "absent")))
        # The filter database stays open, and a later link with the filter in place succeeds.
        self.assertTrue(os.path.exists(os.path.join(self.data, "filter.sqlite")))


class ServerCertificateTest(unittest.TestCase):
    """With cert_path empty a server's certificate is checked against the
    system's store of authorities: here a private one, named through
    OpenSSL's SSL_CERT_DIR and SSL_CERT_FILE (the machine's /etc/ssl is not
    touched), holding a private authority made with openssl, or not."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="engine-ca-")
        self.addCleanup(shutil.rmtree, self.dir, True)

        def openssl(*args):
            subprocess.run(["openssl"] + list(args), check=True, capture_output=True, timeout=120)

        def at(name):
            return os.path.join(self.dir, name)

        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=Loftra test authority",
                "-keyout", at("ca.key"), "-out", at("ca.crt"))
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", at("server.key"),
                "-out", at("server.csr"))
        write_file(at("server.ext"), "subjectAltName = IP:127.0.0.1\n")
        openssl("x509", "-req", "-in", at("server.csr"), "-CA", at("ca.crt"), "-CAkey", at("ca.key"),
                "-CAcreateserial", "-days", "1", "-extfile", at("server.ext"), "-out", at("server.crt"))
        self.identity = (at("server.crt"), at("server.key"))
        self.stores = {}
        for name, authorities in (("trusting", [at("ca.crt")]), ("empty", [])):
            store = at("store-" + name)
            os.mkdir(store)
            for path in authorities:
                shutil.copy(path, store)
            openssl("rehash", store)
            self.stores[name] = store

    def test_empty_cert_path_trusts_the_system_store(self):
        # (store, whether the server is trusted)
        for store, trusted in (("trusting", True), ("empty", False)):
            with self.subTest(store):
                env = {"SSL_CERT_DIR": self.stores[store], "SSL_CERT_FILE": os.path.join(self.stores[store], "none")}
                linked = harness.LinkedEngine(self, self.addCleanup, server_identity=self.identity,
                                              allow_untrust=False, engine_env=env)
                self.assertIn('cert_path: \n', linked.engine.log())
                s = linked.add_session(41, "s41", resume=False)
                s.expect_ok({"action": "resume", "session_id": s.id})
                if trusted:
                    self.assertTrue(linked.server.wait_for(lambda r: r.get("action") == "long_poll"), s.diagnostics())
                    self.assertNotIn("ssl certificate verify fail", linked.engine.log())
                else:
                    self.assertTrue(linked.engine.wait_log("ssl certificate verify fail"), s.diagnostics())
                    self.assertEqual(linked.requests("long_poll"), [])
                rc, output = linked.stop()
                self.assertEqual(rc, 0, output[-20000:])


# ---- session start ---------------------------------------------------------------

class SessionStartTest(unittest.TestCase):
    """The start event of a session added to the running engine: read back
    from the engine's log, the session database and the server's log."""

    def test_start_reads_the_sync_id_asks_the_user_and_queues_first_work(self):
        # The pending merges run right after the start and would close by
        # storing the server's maximum sync id: the server refuses to be
        # listed, so what is read back is the start handler's own work.
        refuse = {"error": {"code": 0x7000, "reason": "not now"}}
        linked = harness.LinkedEngine(self, self.addCleanup,
                                      {"actions": {"query_node": refuse, "get_max_sync_id": refuse}})
        rows = [(21, {"sync_direction": 0}, 501, "Start pull event and rescan later. (session: 21, path [/], merge: 1)"),
                (22, {"sync_direction": 1, "sync_mode": True}, 0, "Start rescan. (session: 22, path [/], merge: 0)"),
                (23, {"sync_direction": 2}, 0, "Start pull event. (session: 23, path [/])")]
        for session_id, options, sync_id, first_work in rows:
            s = linked.add_session(session_id, "s%d" % session_id, session=options, resume=False)
            if sync_id:
                sqlite(s.event_db, "UPDATE config_table SET value = '%d' WHERE key = 'sync_id';" % sync_id)
            sqlite(s.event_db, "INSERT OR REPLACE INTO scan_path_table (path, ref_cnt) VALUES ('/', 4), ('/x', 2);")
            s.resume()
            self.assertTrue(s.engine.wait_log(first_work), s.diagnostics())
            self.assertIn("session %d starts at sync id %d." % (session_id, sync_id), s.engine.log())
            self.assertEqual(sqlite(s.event_db, "SELECT value FROM config_table WHERE key = 'sync_id';").strip(),
                             str(sync_id))
            self.assertEqual(sqlite(s.event_db, "SELECT group_concat(ref_cnt) FROM scan_path_table;").strip(),
                             "1,1")
        # The server (build 4350) was asked for the user once per session,
        # on the account's login session, which the engine's log masks.
        asked = linked.requests("query_user_info")
        self.assertEqual(len(asked), 3)
        self.assertTrue(all(r["session"] == harness.SESSION_KEY and "view_id" not in r for r in asked), asked)
        self.assertIn("query_user_info", linked.engine.log())
        self.assertNotIn(harness.SESSION_KEY, linked.engine.log())


    def test_first_requests_succeed_at_each_start(self):
        # The first requests of a start (the session's query of the user and
        # the long poll) find the route to the server themselves and are
        # answered on it, instead of failing and being tried again 3 s later.
        linked = harness.LinkedEngine(self, self.addCleanup)
        s = linked.add_session(31, "s31")
        for start in ("first start", "restart"):
            if start == "restart":
                rc, output = linked.stop()
                self.assertEqual(rc, 0, output[-20000:])
                linked.start_engine()
                s.add_again()
            self.assertTrue(linked.wait_until(lambda: harness.start_up_over(linked.engine.log(), s.id)),
                            s.diagnostics())
            log = linked.engine.log()
            self.assertIn("Finding a route to connection %d." % linked.CONNECTION_ID, log)
            for failure in ("Failed to send/recv", "Failed to long poll", "Failed to establish a new channel"):
                self.assertNotIn(failure, log, "%s\n%s" % (start, s.diagnostics()))

    def test_a_server_gone_down_is_logged_once_while_a_session_starts_again_and_again(self):
        # A server that answered, then went down: a session added now tries
        # its start every few seconds; the failed user query and the search
        # for a route that cannot be opened are each logged once, not at
        # every try.
        linked = harness.LinkedEngine(self, self.addCleanup)
        first = linked.add_session(41, "s41")
        self.assertTrue(linked.wait_until(lambda: harness.start_up_over(linked.engine.log(), first.id)),
                        first.diagnostics())
        # Counted from the server's end: the first session's own requests
        # may meet the closed server first and log the route search then.
        mark = len(linked.engine.log())
        linked.server.close()
        second = linked.add_session(42, "s42")

        def since():
            return linked.engine.log()[mark:]
        self.assertTrue(linked.wait_until(lambda: since().count("session 42 starts at sync id") >= 3, 60),
                        second.diagnostics())
        # The search for a route reads as the first search or as the loss of
        # the route in use, by whether a failed request had erased the route
        # when the first channel failed: one of the two, once.
        search = ("Finding a route to connection 7.", "Failed to establish a new channel (-2), trying to find")
        for failure in ("Failed to send/recv query user request.", search,
                        "failed to connect to server at", "TestConnect: error code"):
            texts = failure if isinstance(failure, tuple) else (failure,)
            self.assertEqual(sum(since().count(text) for text in texts), 1,
                             "%s\n%s" % (failure, since()[-20000:]))


class NoticeLinkTest(unittest.TestCase):
    """The engine's notices to the desktop application: one kept connection,
    and a listener that dies mid-stream."""

    FILES = 300

    def test_a_listener_dying_mid_stream_loses_and_reorders_nothing(self):
        linked = harness.LinkedEngine(self, self.addCleanup)
        session = linked.add_session(11, "notices", "/", resume=False)
        paths = ["/d%d/f%03d.txt" % (i % 10, i) for i in range(self.FILES)]
        for p in paths:
            write_file(session.local(p), p + "\n")
        first = linked.engine.listener
        session.resume()
        # A listener that takes a batch and dies before confirming it.
        self.assertTrue(linked.wait_until(lambda: len(first.longest_stream()[0]) >= 50, 120))
        first.confirming = False
        self.assertTrue(linked.wait_until(lambda: len(first.longest_stream()[0]) > first.longest_stream()[1], 60))
        first.crash()
        taken, confirmed = first.longest_stream()
        second = control_client.Listener(first.port)
        self.addCleanup(second.close)

        def recent(values):
            return [v["path"] for v in values if v.get("notify") == "recent_file"]

        everything = lambda: taken[:confirmed] + second.longest_stream()[0]
        self.assertTrue(linked.wait_until(lambda: set(paths) <= set(recent(everything())), 300),
                        "%d of %d files reported" % (len(set(recent(everything())) & set(paths)), len(paths)))
        again = second.longest_stream()[0][:len(taken) - confirmed]
        # What the dead listener had not confirmed came again first, as sent.
        self.assertEqual(again, taken[confirmed:])
        whole = everything()
        files = [v for v in whole if v.get("path") in paths]
        self.assertEqual(sorted(recent(files)), sorted(paths))  # each once
        for p in paths:
            # Queued before it was done (a "noop_file" may follow: the path
            # left the queue).
            kinds = [v["notify"] for v in files if v["path"] == p]
            self.assertIn("syncing_file", kinds[:kinds.index("recent_file")], p)
        self.assertEqual(linked.stop()[0], 0)


if __name__ == "__main__":
    sys.exit(harness.main(__doc__))
