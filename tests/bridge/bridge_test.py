#!/usr/bin/env python3
"""End-to-end tests of loftra-bridge as a process: its options and their
exact error text, its pid and port files, the control port on loopback,
control messages, and how it stops.

    bridge_test.py --bridge PATH --relay-end PATH [--engine PATH] [unittest arguments]

The relay row punches through a relay world on loopback: the relay service
(https, its own certificate), the echo servers and the storage server's
relay end, each a process of the test.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TESTS, "peers"))
sys.path.insert(0, os.path.join(TESTS, "engine"))
import control_client  # noqa: E402
import harness  # noqa: E402
from harness import as_user, nobody_ids, peers_for_another_user  # noqa: E402

BRIDGE = None  # set by main()
RELAY_END = None
START_TIMEOUT = 60

HELP_TAIL = (
    "\n"
    "Usage: loftra-bridge --log_folder --info_folder --log_level [-h, --help] \n"
    "\n"
    "Required arguments: \n"
    "    --log_folder\tThe path of the log folder\n"
    "    --info_folder\tThe folder to write the pid file and the port file\n"
    "    --log_level\tThe log level file\n"
    "\n"
    "Optional arguments: \n"
    "    -h, --help\tShow this help message\n"
    "\n"
    "\n")


class Bridge:
    """One bridge process with its own folders; ended by pid at cleanup."""

    def __init__(self, test, args=None, info=None):
        self.dir = tempfile.mkdtemp(prefix="bridge-")
        test.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.info = info or os.path.join(self.dir, "info")
        self.pid_file = os.path.join(self.info, "rovoru-rorediz.pid")
        self.port_file = os.path.join(self.info, "data", "config", "rovoru-rorediz.port")
        self.log_file = os.path.join(self.dir, "rovoru-rorediz.log")
        level = os.path.join(self.dir, "level")
        with open(level, "w") as f:
            f.write("pontd=7\n")
        if args is None:
            args = ["--log_folder", self.dir, "--info_folder", self.info, "--log_level", level]
        self.proc = subprocess.Popen([BRIDGE] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        test.addCleanup(self.close)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.communicate()

    def port(self):
        deadline = time.time() + START_TIMEOUT
        while time.time() < deadline:
            try:
                with open(self.port_file) as f:
                    text = f.read()
                if text.endswith("\n"):
                    return int(text)
            except FileNotFoundError:
                pass
            if self.proc.poll() is not None:
                raise AssertionError("the bridge ended: %s" % (self.proc.communicate(),))
            time.sleep(0.05)
        raise AssertionError("no port file")

    def request(self, message, wait_reply=True):
        return control_client.request(self.port(), message, wait_reply=wait_reply)

    def log(self):
        try:
            with open(self.log_file) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait_log(self, text, timeout=START_TIMEOUT):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if text in self.log():
                return True
            time.sleep(0.05)
        return False


class Child:
    """A peer process whose output lines are collected; killed at cleanup."""

    def __init__(self, test, argv):
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        test.addCleanup(self.close)
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self.changed:
                self.lines.append(line.strip())
                self.changed.notify_all()

    def wait_line(self, prefix, timeout=START_TIMEOUT):
        with self.changed:
            found = self.changed.wait_for(
                lambda: any(line.startswith(prefix) for line in self.lines) or self.proc.poll() is not None, timeout)
            for line in self.lines:
                if line.startswith(prefix):
                    return line.split()
        raise AssertionError("%s: no %s line (%s)" % (self.proc.args[0], prefix, found))

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()


class EchoEnd:
    """A TCP server standing for the storage server: echoes what it gets."""

    def __init__(self, test):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.port = self.sock.getsockname()[1]
        test.addCleanup(self.sock.close)
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._echo, args=(conn,), daemon=True).start()

    @staticmethod
    def _echo(conn):
        with conn:
            while True:
                data = conn.recv(65536)
                if not data:
                    return
                conn.sendall(data)


def relay_world(test, folder, forward_port):
    """Starts the relay end, the echo servers and the relay service; gives
    the bridge's settings text and the Connect request for server srv-1."""
    peers = os.path.join(TESTS, "peers")
    end = Child(test, [RELAY_END, "--mode", "rendezvous", "--forward", str(forward_port)])
    _, udt_port, control_port, punch_port = end.wait_line("READY")
    echo = Child(test, [sys.executable, os.path.join(peers, "echo_server.py"), "--ips", "127.0.0.1,127.0.0.2",
                        "--server", "srv-1=127.0.0.1:%s" % udt_port, "--notify", control_port])
    echo_port = echo.wait_line("READY")[1]
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert],
                   check=True, capture_output=True)
    listing = json.dumps({"errno": 0, "sites": ["127.0.0.1", "127.0.0.2"], "port": int(echo_port)})
    scenario = os.path.join(folder, "scenario.json")
    with open(scenario, "w") as f:
        json.dump({"replies": {"get_echo_list": {"raw": listing}}}, f)
    service = Child(test, [sys.executable, os.path.join(peers, "relay_service.py"), "--scenario", scenario,
                           "--log", os.path.join(folder, "service.log"), "--host", "127.0.0.1",
                           "--cert", cert, "--key", key])
    service_port = service.wait_line("READY")[1]
    settings = ("# the relay world of this test, on loopback\n"
                "relay_service_url = https://127.0.0.1:%s/Serv.php\n"
                "relay_service_ca_file = %s\n"
                "relay_allow_loopback_server = true\n" % (service_port, cert))
    connect = {"action": "Connect", "serverId": "srv-1", "hbExternalIp": "127.0.0.1",
               "udpPunchPort": int(punch_port)}
    return settings, connect


def mode(path):
    return os.stat(path).st_mode & 0o777


class BridgeTest(unittest.TestCase):
    def punched(self):
        """A bridge punched through a relay world to an echoing far end: the
        bridge and its punched port."""
        folder = tempfile.mkdtemp(prefix="bridge-world-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        far = EchoEnd(self)
        settings, connect = relay_world(self, folder, far.port)
        info = os.path.join(folder, "info")
        os.makedirs(os.path.join(info, "data", "config"), mode=0o700)
        with open(os.path.join(info, "data", "config", "rovoru-rorediz.conf"), "w") as f:
            f.write(settings)
        bridge = Bridge(self, info=info)

        self.assertEqual(bridge.request(connect)["ret"], 0)
        deadline = time.time() + START_TIMEOUT
        while True:
            status = bridge.request({"action": "GetStatus", "server_id": "srv-1"})
            if status["status_code"] != 1 and status["status_code"] != 2:
                break
            self.assertLess(time.time(), deadline, "still punching")
            time.sleep(0.1)
        self.assertEqual((status["status_code"], status["status_msg"]), (3, "Punched"), bridge.log())
        port = status["port"]
        self.assertTrue(0 < port < 65536)
        return bridge, port

    def test_a_punched_link_carries_tcp_both_ways(self):
        bridge, port = self.punched()
        payload = os.urandom(3 * 1024 * 1024)
        with socket.create_connection(("127.0.0.1", port), timeout=60) as link:
            sender = threading.Thread(target=link.sendall, args=(payload,))
            sender.start()
            back = bytearray()
            while len(back) < len(payload):
                data = link.recv(1 << 16)
                if not data:
                    break
                back += data
            sender.join()
        self.assertEqual(bytes(back), payload, "the far end's echo came back whole")

        self.assertEqual(bridge.request({"action": "Disconnect", "server_id": "srv-1"})["ret"], 0)
        self.assertEqual(bridge.request({"action": "GetStatus", "server_id": "srv-1"})["status_code"], 0)

    def test_the_engine_reaches_the_storage_server_through_the_bridge(self):
        if harness.ENGINE is None:
            self.skipTest("needs --engine")
        folder = tempfile.mkdtemp(prefix="bridge-engine-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)

        def through_the_bridge(server_port):
            """The relay end forwards to the storage server; the engine is
            linked to the port the bridge punched."""
            settings, connect = relay_world(self, folder, server_port)
            info = os.path.join(folder, "info")
            os.makedirs(os.path.join(info, "data", "config"), mode=0o700)
            with open(os.path.join(info, "data", "config", "rovoru-rorediz.conf"), "w") as f:
                f.write(settings)
            bridge = Bridge(self, info=info)
            self.assertEqual(bridge.request(connect)["ret"], 0)
            deadline = time.time() + START_TIMEOUT
            status = {}
            while time.time() < deadline:
                status = bridge.request({"action": "GetStatus", "server_id": "srv-1"})
                if status["status_code"] not in (1, 2):
                    break
                time.sleep(0.1)
            self.assertEqual(status.get("status_code"), 3, bridge.log())
            return "127.0.0.1", status["port"]

        linked = harness.LinkedEngine(self, self.addCleanup, route=through_the_bridge)
        session = linked.add_session(1, "relayed", resume=False)
        content = os.urandom(700 * 1024)  # past the plain size: the resumable upload
        with open(session.local("/relayed.bin"), "wb") as f:
            f.write(content)
        with open(session.local("/small.txt"), "w") as f:
            f.write("through the relay\n")
        session.resume()

        def arrived():
            try:
                with open(session.stored("/relayed.bin"), "rb") as a, open(session.stored("/small.txt")) as b:
                    return a.read() == content and b.read() == "through the relay\n"
            except OSError:
                return False
        self.assertTrue(linked.wait_until(arrived), linked.diagnostics())

    def test_a_bad_settings_file_ends_it_with_one_line(self):
        for text, expected in [("relay_service_plain_http = maybe\n", "must be true or false"),
                               ("this is not a pair\n", "cannot be read")]:
            with self.subTest(text):
                folder = tempfile.mkdtemp(prefix="bridge-conf-")
                self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
                os.makedirs(os.path.join(folder, "data", "config"))
                with open(os.path.join(folder, "data", "config", "rovoru-rorediz.conf"), "w") as f:
                    f.write(text)
                bridge = Bridge(self, info=folder)
                self.assertEqual(bridge.proc.wait(30), 1)
                err = bridge.proc.communicate()[1]
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(expected, err)
                self.assertFalse(os.path.exists(bridge.pid_file))

    def test_an_unusable_log_folder_is_named_with_the_reason(self):
        folder = tempfile.mkdtemp(prefix="bridge-log-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        a_file = os.path.join(folder, "a-file")
        open(a_file, "w").close()
        level = os.path.join(folder, "level")
        open(level, "w").close()
        info = os.path.join(folder, "info")
        for log_folder, reason in ((os.path.join(folder, "absent"), "No such file or directory"),
                                   (a_file, "Not a directory")):
            with self.subTest(reason):
                done = subprocess.run([BRIDGE, "--log_folder", log_folder, "--info_folder", info, "--log_level", level],
                                      capture_output=True, text=True, timeout=60)
                self.assertEqual((done.returncode, done.stdout), (1, ""))
                self.assertEqual(done.stderr, "loftra-bridge: cannot log in the folder %s: %s\n" % (log_folder, reason))
                self.assertFalse(os.path.exists(info), "nothing is written without a log")

    def test_a_second_bridge_on_the_same_info_folder_is_refused(self):
        first = Bridge(self)
        port = first.port()
        second = Bridge(self, info=first.info)
        self.assertEqual(second.proc.wait(30), 1)
        self.assertEqual(second.proc.communicate()[1], "loftra-bridge: another bridge (pid %d) is running with the "
                                                       "pid file %s\n" % (first.proc.pid, first.pid_file))
        # The first one's files are as it wrote them, and it still answers.
        with open(first.pid_file) as f:
            self.assertEqual(f.read(), "%d\n" % first.proc.pid)
        self.assertEqual(first.port(), port)
        self.assertEqual(first.request({"action": "GetStatus", "server_id": "srv"})["status_code"], 0)

    def test_a_failed_punch_has_no_port(self):
        # The relay service is nowhere: the punch fails.
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        self.addCleanup(closed.close)
        folder = tempfile.mkdtemp(prefix="bridge-nowhere-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        os.makedirs(os.path.join(folder, "info", "data", "config"), mode=0o700)
        with open(os.path.join(folder, "info", "data", "config", "rovoru-rorediz.conf"), "w") as f:
            f.write("relay_service_url = https://127.0.0.1:%d/Serv.php\nrelay_allow_loopback_server = true\n"
                    % closed.getsockname()[1])
        bridge = Bridge(self, info=os.path.join(folder, "info"))
        self.assertEqual(bridge.request({"action": "Connect", "serverId": "srv-9", "hbExternalIp": "127.0.0.1",
                                         "udpPunchPort": 9})["ret"], 0)
        deadline = time.time() + START_TIMEOUT
        while True:
            status = bridge.request({"action": "GetStatus", "server_id": "srv-9"})
            if status["status_code"] not in (1, 2):
                break
            self.assertLess(time.time(), deadline, "still punching")
            time.sleep(0.1)
        self.assertEqual(status, {"ack": "ok", "ret": 0, "status_code": 4, "status_msg": "Punch failed"},
                         bridge.log())

    def test_option_errors_print_the_reason_and_the_help(self):
        folder = tempfile.mkdtemp(prefix="bridge-args-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        info = os.path.join(folder, "info")
        full = ["--log_folder", folder, "--info_folder", info, "--log_level", os.path.join(folder, "l")]
        cases = [
            ("no options", [], "Argument 'log_folder': Required argument"),
            ("no info folder", full[:2] + full[4:], "Argument 'info_folder': Required argument"),
            ("no log level", full[:4], "Argument 'log_level': Required argument"),
            ("one dash", ["-log_folder", folder] + full[2:],
             "Argument '-log_folder': '-log_folder' is not a valid argument\n"),
            ("an option with no value", ["--log_folder"] + full[2:], "Argument 'log_folder': Expect a value"),
        ]
        for what, args, reason in cases:
            with self.subTest(what):
                done = subprocess.run([BRIDGE] + args, capture_output=True, text=True, timeout=60)
                self.assertEqual(done.returncode, 255)
                self.assertEqual(done.stderr, "Argument error. (reason: %s)\n" % reason)
                first, _, rest = done.stdout.partition("\n")
                self.assertRegex(first, r"^Copyright .*-%d " % time.localtime().tm_year)
                self.assertEqual(rest, HELP_TAIL)
                self.assertFalse(os.path.exists(info), "nothing is written before the options are good")

    def test_help_prints_the_help_and_succeeds(self):
        for word in ("--help", "-h"):
            done = subprocess.run([BRIDGE, word], capture_output=True, text=True, timeout=60)
            self.assertEqual((done.returncode, done.stderr), (0, ""))
            self.assertEqual(done.stdout.partition("\n")[2], HELP_TAIL)

    def test_files_port_and_stop_message(self):
        # Port 1025 held by another program: the bridge takes a later one.
        # The test holds it itself where it can. Held already (by another
        # test's bridge, or a program of this machine that keeps it), that
        # holder serves, unless it lets go before this bridge binds: the
        # bridge then took 1025 and is started again, the test holding it.
        holder = socket.socket()
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.addCleanup(holder.close)
        held = False
        for _ in range(5):
            if not held:
                try:
                    holder.bind(("127.0.0.1", 1025))
                    holder.listen(1)
                    held = True
                except OSError:
                    pass
            bridge = Bridge(self)
            port = bridge.port()
            if held or port != 1025:
                break
            bridge.close()
        self.assertGreater(port, 1025)
        with open(bridge.pid_file) as f:
            self.assertEqual(f.read(), "%d\n" % bridge.proc.pid)
        self.assertEqual((mode(bridge.pid_file), mode(bridge.port_file)), (0o644, 0o644))
        self.assertEqual((mode(bridge.info), mode(os.path.dirname(bridge.port_file))), (0o700, 0o700))
        listening = subprocess.run(["ss", "-Hltnp"], capture_output=True, text=True).stdout
        mine = [line for line in listening.splitlines() if "pid=%d," % bridge.proc.pid in line]
        self.assertEqual(len(mine), 1, listening)
        self.assertIn(" 127.0.0.1:%d " % port, mine[0])

        self.assertEqual(bridge.request({"action": "GetStatus", "server_id": "srv"}),
                         {"ack": "ok", "ret": 0, "status_code": 0,
                          "status_msg": "Disconnected (or not connected ever)"})
        # Integers travel as unsigned 64-bit values: -3 as 2**64 - 3.
        for request, ret, msg in (({"server_id": "srv"}, -1, "Missing parameter: action"),
                                  ({"action": "Frob", "server_id": "srv"}, -1, "Unknown action: Frob"),
                                  ({"action": "Disconnect", "server_id": "srv"}, -3, "Connection not found")):
            self.assertEqual(bridge.request(request), {"ack": "ok", "ret": 2**64 + ret, "msg": msg}, request)
        self.assertIsNone(bridge.request({"action": "stop"}, wait_reply=True), "stop gets no reply")
        self.assertEqual(bridge.proc.wait(30), 0)
        self.assertFalse(os.path.exists(bridge.pid_file))
        self.assertFalse(os.path.exists(bridge.port_file))
        self.assertIn("daemon is listening on local port %d" % port, bridge.log())

    def test_sigterm_stops_it_promptly(self):
        bridge = Bridge(self)
        bridge.port()
        started = time.monotonic()
        bridge.proc.send_signal(signal.SIGTERM)
        self.assertEqual(bridge.proc.wait(30), 0)
        self.assertLess(time.monotonic() - started, 4)
        self.assertFalse(os.path.exists(bridge.pid_file))
        self.assertFalse(os.path.exists(bridge.port_file))

    def test_a_silent_client_does_not_hold_the_control_loop(self):
        bridge = Bridge(self)
        port = bridge.port()
        silent = socket.create_connection(("127.0.0.1", port))
        self.addCleanup(silent.close)
        started = time.monotonic()
        reply = bridge.request({"action": "GetStatus", "server_id": "x"})
        self.assertEqual(reply["status_code"], 0)
        self.assertLess(time.monotonic() - started, 30, "answered after the silent one's short time-out")
        self.assertTrue(bridge.wait_log("Failed to recieve message from channel."))

    def test_info_folder_must_be_the_users_own(self):
        target = tempfile.mkdtemp(prefix="bridge-target-")
        self.addCleanup(shutil.rmtree, target, ignore_errors=True)
        os.chmod(target, 0o755)
        link = os.path.join(tempfile.mkdtemp(prefix="bridge-link-"), "info")
        self.addCleanup(shutil.rmtree, os.path.dirname(link), ignore_errors=True)
        os.symlink(target, link)
        bridge = Bridge(self, info=link)
        self.assertEqual(bridge.proc.wait(30), 1)
        err = bridge.proc.communicate()[1]
        self.assertIn("is not a folder of this user", err)
        self.assertEqual(os.listdir(target), [])
        self.assertEqual(mode(target), 0o755)

        # An existing folder open to others is closed.
        open_info = tempfile.mkdtemp(prefix="bridge-open-")
        self.addCleanup(shutil.rmtree, open_info, ignore_errors=True)
        os.chmod(open_info, 0o755)
        bridge = Bridge(self, info=open_info)
        bridge.port()
        self.assertEqual(mode(open_info), 0o700)

    def test_other_user_is_refused(self):
        nobody = nobody_ids()
        if nobody is None:
            self.skipTest("needs root and setpriv to run a client as another user")
        bridge = Bridge(self)
        port = bridge.port()
        client = os.path.join(peers_for_another_user(self, nobody), "control_client.py")
        done = subprocess.run(as_user(nobody, [sys.executable, "-B", client, "send", "--port", str(port),
                                               '{"action": "stop"}']),
                              capture_output=True, text=True, timeout=60)
        # Refused with a reset before a byte is read: no reply, no stop.
        self.assertEqual(done.stdout.strip(), "", done.stderr)
        self.assertIn("Connection reset by peer", done.stderr)
        self.assertTrue(bridge.wait_log("refusing a local connection from user %d" % nobody[0]))
        self.assertIsNone(bridge.proc.poll())
        self.assertEqual(bridge.request({"action": "GetStatus", "server_id": "x"})["ack"], "ok")

    def test_other_user_is_refused_on_the_punched_port(self):
        nobody = nobody_ids()
        if nobody is None:
            self.skipTest("needs root and setpriv to run a client as another user")
        bridge, port = self.punched()
        code = ("import socket,sys\n"
                "s=socket.create_connection(('127.0.0.1',int(sys.argv[1])),timeout=10)\n"
                "try:\n s.sendall(b'ping')\n print('read', s.recv(100))\n"
                "except OSError as e:\n print('error', e.errno)\n")
        rows = [("another user", as_user(nobody, [sys.executable, "-c", code, str(port)]), False),
                ("the bridge's user", [sys.executable, "-c", code, str(port)], True)]
        for name, argv, relayed in rows:
            with self.subTest(name):
                done = subprocess.run(argv, capture_output=True, text=True, timeout=60)
                self.assertEqual(done.stdout.strip() == "read b'ping'", relayed, done.stdout + done.stderr)
        self.assertTrue(bridge.wait_log("refusing a local connection from user %d" % nobody[0]))


def main():
    global BRIDGE
    argv = list(sys.argv)
    if "--bridge" not in argv:
        print(__doc__, file=sys.stderr)
        return 2
    global RELAY_END
    at = argv.index("--bridge")
    BRIDGE = os.path.abspath(argv[at + 1])
    del argv[at:at + 2]
    if "--engine" in argv:
        at = argv.index("--engine")
        harness.ENGINE = os.path.abspath(argv[at + 1])
        del argv[at:at + 2]
    if "--relay-end" in argv:
        at = argv.index("--relay-end")
        RELAY_END = os.path.abspath(argv[at + 1])
        del argv[at:at + 2]
    program = unittest.main(argv=argv, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
