"""Shared pieces of the end-to-end tests of the engine: the real
loftra-engine process with its own folder and options file, the test storage
server over TLS, and small file and database helpers.

A test program calls harness.main(__doc__) to take its --engine argument.
"""

import json
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PEERS = os.path.join(os.path.dirname(HERE), "peers")
sys.path.insert(0, PEERS)
import control_client  # noqa: E402

ENGINE = None  # set by main()
# Generous: the tests share a loaded machine.
START_TIMEOUT = 60


def nobody_ids():
    """The (uid, gid) of an unprivileged other user, when this process may
    run commands as one; None otherwise."""
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        return None
    try:
        entry = pwd.getpwnam("nobody")
    except KeyError:
        return None
    return entry.pw_uid, entry.pw_gid


def peers_for_another_user(test):
    """A copy of the peer scripts in a folder another user can enter, whatever
    folder the tree was cloned into; removed after the test."""
    staged = tempfile.mkdtemp(prefix="engine-peers-")
    test.addCleanup(shutil.rmtree, staged, ignore_errors=True)
    os.chmod(staged, 0o755)
    for name in ("control_client.py", "pstream_peer.py"):
        shutil.copy(os.path.join(PEERS, name), staged)
        os.chmod(os.path.join(staged, name), 0o644)
    return staged


def as_user(ids, argv):
    uid, gid = ids
    return ["setpriv", "--reuid=%d" % uid, "--regid=%d" % gid, "--clear-groups", "--"] + argv


class Engine:
    """One engine process with its own folder, options file and log."""

    def __init__(self, options=None, ui_port=None, args=None, listener=None):
        self.dir = tempfile.mkdtemp(prefix="engine-test-")
        self.home = os.path.join(self.dir, "home")
        os.mkdir(self.home)
        self.pid_file = os.path.join(self.dir, "loftra-daemon.pid")
        self.log_file = os.path.join(self.dir, "engine.log")
        self.levels = os.path.join(self.dir, "levels")
        with open(self.levels, "w") as f:
            f.write("client_debug=7\nipc=7\n")
        self.listener = listener
        if ui_port is None:
            if self.listener is None:
                self.listener = control_client.Listener()
            ui_port = self.listener.port
        self.ui_port = ui_port
        lines = {
            "pid_file_path": self.pid_file,
            "log_file_path": self.log_file,
            "log_level_file_path": self.levels,
            "ui_port": str(ui_port),
        }
        lines.update(options or {})
        self.options = os.path.join(self.dir, "client.conf")
        with open(self.options, "w") as f:
            for key, value in lines.items():
                f.write('%s="%s"\n' % (key, value))
        env = dict(os.environ, HOME=self.home)
        self.stdout = open(os.path.join(self.dir, "stdout"), "w")
        argv = [ENGINE, self.options, str(ui_port)] if args is None else [ENGINE] + args
        self.proc = subprocess.Popen(argv, env=env, stdout=self.stdout, stderr=subprocess.STDOUT)
        self.port = None

    def await_port(self):
        message = self.listener.receive(START_TIMEOUT)
        self.port = message["daemon_port"]
        return self.port

    def request(self, message, wait_reply=True):
        return control_client.request(self.port, message, wait_reply=wait_reply)

    def log(self):
        try:
            with open(self.log_file) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait_log(self, text, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.log():
                return True
            time.sleep(0.05)
        return False

    def wait(self, timeout=30):
        return self.proc.wait(timeout)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.stdout.close()
        if self.listener:
            self.listener.close()
        shutil.rmtree(self.dir, ignore_errors=True)


FILTER_TEXT = "[Version]\nmajor = 1\nminor = 0\n"


def write_file(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def sqlite(db, sql):
    return subprocess.run(["sqlite3", db, sql], capture_output=True, text=True, check=True,
                          timeout=60).stdout


class StorageServer:
    """tests/peers/storage_server.py over TLS with a fresh self-signed key."""

    def __init__(self, folder, scenario):
        self.log_path = os.path.join(folder, "server.log")
        cert = os.path.join(folder, "server.crt")
        key = os.path.join(folder, "server.key")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
                       check=True, capture_output=True, timeout=120)
        scenario_path = os.path.join(folder, "scenario.json")
        with open(scenario_path, "w") as f:
            json.dump(scenario, f)
        self.proc = subprocess.Popen([sys.executable, "-B", os.path.join(PEERS, "storage_server.py"),
                                      "--scenario", scenario_path, "--log", self.log_path,
                                      "--cert", cert, "--key", key],
                                     stdout=subprocess.PIPE, text=True)
        ready = self.proc.stdout.readline().split()
        assert ready and ready[0] == "READY", ready
        self.port = int(ready[1])

    def records(self):
        try:
            with open(self.log_path) as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def wait_for(self, predicate, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(predicate(r) for r in self.records()):
                return True
            time.sleep(0.1)
        return False

    def close(self):
        self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()


def main(doc):
    global ENGINE
    argv = list(sys.argv)
    if "--engine" not in argv:
        print(doc, file=sys.stderr)
        return 2
    at = argv.index("--engine")
    ENGINE = os.path.abspath(argv[at + 1])
    del argv[at:at + 2]
    program = unittest.main(argv=argv, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


