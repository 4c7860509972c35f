"""Shared pieces of the end-to-end tests of the engine: the real
loftra-engine process with its own folder and options file, the test storage
server over TLS, and small file and database helpers.

A test program calls harness.main(__doc__) to take its --engine argument.
"""

import argparse
import atexit
import json
import os
import pwd
import re
import select
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PEERS = os.path.join(os.path.dirname(HERE), "peers")
sys.path.insert(0, PEERS)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
import control_client  # noqa: E402
from shards import run_tests  # noqa: E402,F401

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


def others_can_walk_to(folder):
    """True when every folder from "/" down to `folder` lets other users through."""
    path = os.path.abspath(folder)
    while True:
        try:
            st = os.stat(path)
        except OSError:
            return False
        if not stat.S_ISDIR(st.st_mode) or not st.st_mode & stat.S_IXOTH:
            return False
        if path == "/":
            return True
        path = os.path.dirname(path)


def temp_base_for_other_users(test):
    """Where to make a folder for a peer run as another user: TMPDIR, or /tmp
    when TMPDIR is private (0700, as a developer's or a CI's may be). Skips
    the test, saying why, when other users can reach neither."""
    for base in (tempfile.gettempdir(), "/tmp"):
        if others_can_walk_to(base):
            return base
    test.skipTest("no temporary folder another user can reach: TMPDIR and /tmp are closed to other users")


def peers_for_another_user(test, ids):
    """A copy of the peer scripts in a folder made for, and owned by, the
    user `ids`, where that user can reach it whatever folder the tree was
    cloned into. Removed after the test."""
    staged = tempfile.mkdtemp(prefix="engine-peers-", dir=temp_base_for_other_users(test))
    test.addCleanup(shutil.rmtree, staged, ignore_errors=True)
    os.chown(staged, ids[0], ids[1])
    os.chmod(staged, 0o755)
    for name in ("control_client.py", "pstream_peer.py"):
        shutil.copy(os.path.join(PEERS, name), staged)
        os.chmod(os.path.join(staged, name), 0o644)
    return staged


def bound_by_modes():
    """A command (argv) that runs a program as this user but bound by files'
    mode bits as any user is: root without the capabilities that override
    them. None for another user, whom they bind already."""
    if os.geteuid() != 0:
        return None
    return ["setpriv", "--inh-caps=-all", "--bounding-set=-dac_override,-dac_read_search,-fowner", "--"]


def as_user(ids, argv):
    uid, gid = ids
    return ["setpriv", "--reuid=%d" % uid, "--regid=%d" % gid, "--clear-groups", "--"] + argv


def options_text(template, values):
    """An options file: `template`'s text (a path; its comments and other
    keys kept) with the keys of `values` set to theirs, added at the end
    when the template lacks them."""
    out = []
    left = dict(values)
    if template is not None:
        with open(template) as f:
            for line in f:
                match = re.match(r"\s*([A-Za-z0-9_.-]+)\s*=", line)
                if match and match.group(1) in left:
                    line = '%s = "%s"\n' % (match.group(1), left.pop(match.group(1)))
                out.append(line)
    out.extend('%s="%s"\n' % (key, value) for key, value in left.items())
    return "".join(out)


class Engine:
    """One engine process with its own folder, options file and log."""

    # Debug lines of the control actions and the local message exchange,
    # which the tests read; a benchmark passes the quieter levels a user runs.
    TEST_LEVELS = "client_debug=7\nipc=7\n"

    def __init__(self, options=None, ui_port=None, args=None, listener=None, levels=None, base_levels=TEST_LEVELS,
                 template=None, env=None, wrapper=None):
        """`env`: variables added to the process's environment; `wrapper`:
        a command (argv) the engine is run under."""
        self.dir = tempfile.mkdtemp(prefix="engine-test-")
        self.home = os.path.join(self.dir, "home")
        os.mkdir(self.home)
        self.pid_file = os.path.join(self.dir, "loftra-daemon.pid")
        self.log_file = os.path.join(self.dir, "engine.log")
        self.levels = os.path.join(self.dir, "levels")
        with open(self.levels, "w") as f:
            f.write(base_levels)
            # More components' levels, one "name=level" a line.
            f.write(levels or "")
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
            f.write(options_text(template, lines))
        env = dict(os.environ, HOME=self.home, **(env or {}))
        self.stdout = open(os.path.join(self.dir, "stdout"), "w")
        argv = [ENGINE, self.options, str(ui_port)] if args is None else [ENGINE] + args
        argv = list(wrapper or []) + argv
        self.proc = subprocess.Popen(argv, env=env, stdout=self.stdout, stderr=subprocess.STDOUT)
        self.port = None

    def await_port(self):
        message = self.listener.receive(START_TIMEOUT)
        self.port = message["daemon_port"]
        return self.port

    def request(self, message, wait_reply=True):
        return control_client.request(self.port, message, wait_reply=wait_reply)

    def log(self):
        """The whole log: the rotated files ("engine.log_N", N = 0 the
        newest) oldest first, then the live file."""
        rotated = []
        for name in os.listdir(self.dir):
            head, _, n = name.rpartition("_")
            if head == os.path.basename(self.log_file) and n.isdigit():
                rotated.append((int(n), os.path.join(self.dir, name)))
        text = []
        for _, path in sorted(rotated, reverse=True) + [(None, self.log_file)]:
            try:
                with open(path) as f:
                    text.append(f.read())
            except FileNotFoundError:
                pass  # rotated meanwhile: its lines are in the next name
        return "".join(text)

    def wait_log(self, text, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.log():
                return True
            time.sleep(0.05)
        return False

    def wait(self, timeout=30):
        return self.proc.wait(timeout)

    def output(self):
        """What the engine wrote to standard output and error."""
        self.stdout.flush()
        with open(os.path.join(self.dir, "stdout"), errors="replace") as f:
            return f.read()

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


# The engine's working folder in a session root; never backed up.
WORKING = ".VazuruzAzaraviVuvuradiz"
# Inside it, where server removals put what they take away.
RECYCLE = "#RivaVuzoroz"

FILTER_TEXT = "[Version]\nmajor = 1\nminor = 0\n"
WHITE_LIST_ALL = FILTER_TEXT + '[File]\nwhite_ext = "*"\n'


def write_file(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def sqlite(db, sql):
    # The engine writes these databases while a test reads or edits them: wait for its
    # write lock as the engine's own connections do, instead of failing with "busy".
    return subprocess.run(["sqlite3", "-cmd", ".timeout 20000", db, sql], capture_output=True, text=True, check=True,
                          timeout=60).stdout


def quiet_mounts(seconds):
    """Waits `seconds`, or less: whether the machine's mount table stayed
    as it was throughout (the kernel marks the open table at each change,
    a mount made and gone again included). The engine's volume detector
    rightly wakes at such a change."""
    deadline = time.monotonic() + seconds
    with open("/proc/self/mountinfo") as table:
        table.read()
        poller = select.poll()
        poller.register(table, select.POLLPRI | select.POLLERR)
        while time.monotonic() < deadline:
            if poller.poll(max(0, deadline - time.monotonic()) * 1000):
                return False
    return True


def in_own_mounts(t, script, options, tools):
    """Plays test `t` of `script` (run with its program `options`) again in
    a mount namespace of its own, so that what it mounts is seen by it and
    the programs it starts alone: True there; False here, once its outcome
    is asserted. Skips the test where no such namespace or loop device can
    be had (root, unshare, losetup and the `tools` it names)."""
    if os.environ.get("LOFTRA_OWN_MOUNTS") == "1":
        return True
    needed = ("unshare", "losetup") + tuple(tools)
    if os.geteuid() != 0 or not all(shutil.which(p) for p in needed):
        t.skipTest("a mount namespace and a loop device need root and " + ", ".join(needed))
    done = subprocess.run(["unshare", "-m", "--propagation", "private", sys.executable, os.path.abspath(script)] +
                          list(options) + [t.id().split(".", 1)[1]],
                          env=dict(os.environ, LOFTRA_OWN_MOUNTS="1"), capture_output=True, text=True, timeout=900)
    t.assertEqual(done.returncode, 0, done.stdout[-20000:] + done.stderr[-30000:])
    # A skip there (a file system the kernel does not mount) is one here.
    skipped = [line for line in done.stderr.splitlines() if " skipped '" in line]
    if skipped:
        t.skipTest(skipped[0].split(" skipped ", 1)[1])
    return False


def threads(pid):
    """{tid: (name, voluntary switches, involuntary switches, nanoseconds on
    the CPU)} of every thread of `pid`: a thread blocked on an event it never
    gets makes no switch; preemptions (involuntary) depend on the machine's
    load. The time is task/*/schedstat's."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        base = "/proc/%d/task/%s/" % (pid, tid)
        try:
            with open(base + "status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            with open(base + "schedstat") as f:
                on_cpu = int(f.read().split()[0])
        except FileNotFoundError:
            continue  # ended meanwhile
        out[int(tid)] = (fields["Name"].strip(), int(fields["voluntary_ctxt_switches"]),
                         int(fields["nonvoluntary_ctxt_switches"]), on_cpu)
    return out


def start_up_over(log, session_id):
    """Whether a session's start-up passes are over, read from the engine's
    `log` (the event pools' debug lines): the rescan of its folder that
    follows the first pull has ended, and so has every rescan of a
    sub-folder that it queued. Until then a rescan may queue an event of any
    file again."""
    rescan = r'Event<RescanEvent>\[%d\]\{content: (\{[^{}]*\})\}' % session_id
    done = set(re.findall(r"DoneEvent: " + rescan, log))
    queued = set(re.findall(r"PushEvent: " + rescan, log))
    return any(json.loads(content).get("path") == "/" for content in done) and queued <= done


def md4(path):
    """MD4 of a file as the server states it, by openssl (legacy provider)."""
    out = subprocess.run(["openssl", "dgst", "-md4", "-provider", "legacy", "-provider", "default", "-r", path],
                         capture_output=True, text=True, check=True, timeout=120).stdout
    return out.split()[0]


_CERT = []


def certificate():
    """One self-signed key for every server of the process: no test tells
    servers apart by their key, and an RSA key costs a tenth of a second
    at each of the run's several hundred server starts."""
    if not _CERT:
        folder = tempfile.mkdtemp(prefix="engine-test-cert-")
        atexit.register(shutil.rmtree, folder, True)
        cert, key = os.path.join(folder, "server.crt"), os.path.join(folder, "server.key")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
                       check=True, capture_output=True, timeout=120)
        _CERT.extend([cert, key])
    return _CERT


class StorageServer:
    """tests/peers/storage_server.py over TLS with the process's key, or
    with `identity`, the (certificate, key) files given. `program`: another
    server with the same command line, e.g. the compiled
    fast_storage_server, which serves fewer requests and scenario keys."""

    # The server log as far as records() has read it.
    _read_to, _records = 0, None

    def __init__(self, folder, scenario, identity=None, program=None):
        self.log_path = os.path.join(folder, "server.log")
        cert, key = identity or certificate()
        self.scenario_path = os.path.join(folder, "scenario.json")
        with open(self.scenario_path, "w") as f:
            json.dump(scenario, f)
        server = [program] if program else [sys.executable, "-B", os.path.join(PEERS, "storage_server.py")]
        self.argv = server + ["--scenario", self.scenario_path, "--log", self.log_path, "--cert", cert, "--key", key]
        self.proc = subprocess.Popen(self.argv, stdout=subprocess.PIPE, text=True)
        ready = self.proc.stdout.readline().split()
        assert ready and ready[0] == "READY", ready
        self.port = int(ready[1])

    def kill_and_start(self, scenario):
        """kill -9 of the server, then a server started on the same port
        with `scenario` (its "state_file" gives back the model it had)."""
        self.close()
        with open(self.scenario_path, "w") as f:
            json.dump(scenario, f)
        # The port was just given up: a moment may pass before it binds again.
        deadline = time.monotonic() + 30
        while True:
            self.proc = subprocess.Popen(self.argv + ["--port", str(self.port)], stdout=subprocess.PIPE,
                                         stderr=subprocess.DEVNULL, text=True)
            ready = self.proc.stdout.readline().split()
            if ready and ready[0] == "READY":
                return
            self.proc.wait()
            self.proc.stdout.close()
            assert time.monotonic() < deadline, "the storage server did not start again on port %d" % self.port
            time.sleep(0.2)

    def records(self):
        """Every record the server logged so far. The log only grows (each
        server started here appends to it), so the lines read before are
        kept and only what was added since is read: the checks poll this."""
        try:
            with open(self.log_path, "rb") as f:
                if self._records is None or os.fstat(f.fileno()).st_size < self._read_to:
                    self._read_to, self._records = 0, []
                f.seek(self._read_to)
                added = f.read()
        except FileNotFoundError:
            return []
        # A record the server is writing as we read may be cut at a page
        # boundary: only whole lines count, the rest is read again next time.
        whole = added[:added.rfind(b"\n") + 1]
        self._read_to += len(whole)
        self._records.extend(json.loads(line) for line in whole.split(b"\n") if line.strip())
        return list(self._records)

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


class NoticeTaker:
    """Takes the engine's notices on the desktop application's port, as the
    application does, so that the engine never waits on an unanswered port;
    keeps them in `values`."""

    def __init__(self, listener):
        self.listener = listener
        self.values = []
        self.lock = threading.Lock()
        self.stopping = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stopping:
            try:
                value = self.listener.receive(0.5)
            except socket.timeout:
                continue
            except OSError:
                return
            with self.lock:
                self.values.append(value)

    def taken(self):
        with self.lock:
            return list(self.values)

    def stop(self):
        self.stopping = True
        self.thread.join(30)


SESSION_KEY = "sid-e2e"
HB_ID = "hb-e2e"
# The build the test storage server reports (query_server_info): the
# desktop application links with the server's own build, and the engine
# drops a route whose server reports another. New enough for the current
# download handler and for uploads as header then body.
SERVER_VERSION = {"package_major": 6, "package_minor": 2, "package_version": 4350}


class LinkedEngine:
    """An engine linked to a storage server over TLS that keeps what it
    receives (store_dir), with the connection registered and the
    application's notification port served. Sessions are added with
    add_session. Everything it starts is ended and removed through
    `cleanup` (a test's addCleanup or a class's addClassCleanup);
    assertions go to `test` (any TestCase).

    `scenario` adds to the server's scenario, or is a function of the
    engine's folder giving what to add; `levels`, when given, is the whole
    level file instead of the tests' debug levels. `watcher_socket` is the
    socket of a running loftra-watch; without it the engine's detector finds
    no daemon."""

    CONNECTION_ID = 7
    # The handlers' and the scheduler's lines, which the scenarios read.
    LEVELS = "worker_debug=7\nevent_scheduler_debug=7\nevent_mgr_debug=7\nproto_client_debug=7\nsyncer_debug=7\n"

    def __init__(self, test, cleanup, scenario=None, levels=None, watcher_socket=None, template=None, route=None,
                 system_filters=None, server_build=None, engine_env=None, engine_wrapper=None,
                 server_identity=None, allow_untrust=True, server_program=None):
        """`template`: an options file whose keys are kept except the paths
        and ports of this test; `system_filters`: a folder holding the
        system filter files "filter" and "filter-v4150" to use; `route`: a
        function of the server's port giving the (address, port) the engine
        is linked to instead (a relayed path to the server); `server_build`:
        the build the server reports and the engine is linked with, instead
        of SERVER_VERSION's; `engine_env`: variables added to the engine's
        environment (kept in `engine_env` for the engines started later);
        `engine_wrapper`: a command (argv) every engine is run under;
        `server_identity`: the server's (certificate, key) files instead of a
        self-signed pair; `allow_untrust` False: the connection is linked
        to be verified; `server_program`: the server program instead of
        storage_server.py (see StorageServer)."""
        self.test = test
        self.dir = tempfile.mkdtemp(prefix="engine-linked-")
        cleanup(shutil.rmtree, self.dir, True)
        self.store = os.path.join(self.dir, "store")
        self.recv = os.path.join(self.dir, "recv")
        self.data = os.path.join(self.dir, "data")
        for folder in (self.store, self.recv, self.data):
            os.mkdir(folder)
        system_filter = os.path.join(self.data, "filter")
        for name in ("filter", "filter-v4150"):
            if system_filters is None:
                write_file(os.path.join(self.data, name), FILTER_TEXT)
            else:
                shutil.copy(os.path.join(system_filters, name), self.data)

        # The server's database id is what the engine checks its hb_id against.
        # Like a real server it checks the MD4 of what it receives and
        # refuses an upload against a stale version.
        full = {"sessions": [SESSION_KEY], "database_id": HB_ID, "store_dir": self.store, "recv_dir": self.recv,
                "verify_hash": True, "check_sync_id": True}
        self.server_version = dict(SERVER_VERSION)
        if server_build is not None:
            full["server_build"] = server_build
            self.server_version["package_version"] = server_build
        full.update((scenario(self.dir) if callable(scenario) else scenario) or {})
        self.server = StorageServer(self.dir, full, server_identity, server_program)
        self.allow_untrust = allow_untrust
        cleanup(self.server.close)
        self.cleanup = cleanup
        self.engine_options = {
            "fstat_db_path": os.path.join(self.data, "file-status.sqlite"),
            "filter_db_path": os.path.join(self.data, "filter.sqlite"),
            "system_filter_path": system_filter,
            "watcher_socket_path": watcher_socket or os.path.join(self.dir, "no-watcher.sock")}
        self.engine_levels = levels
        self.engine_env = engine_env
        self.engine_wrapper = engine_wrapper
        self.engine_template = template
        # The (address, port) the engine is linked to: the server's own, or
        # what `route` makes of the server's port (a relayed path to it).
        self.route = route(self.server.port) if route else ("127.0.0.1", self.server.port)
        self.start_engine()

    def start_engine(self):
        """Starts an engine on the folders and linked to the server, as
        the desktop application starts one; its sessions are then added
        (Session.add_again after a restart)."""
        levels = self.engine_levels
        self.engine = Engine(options=self.engine_options, levels=self.LEVELS if levels is None else "",
                             base_levels=Engine.TEST_LEVELS if levels is None else levels,
                             template=self.engine_template, env=self.engine_env, wrapper=self.engine_wrapper)
        self.cleanup(self.engine.close)
        self.engine.await_port()
        self.notices = NoticeTaker(self.engine.listener)
        self.cleanup(self.notices.stop)
        self.routed = False

        self.expect_ok({"action": "link", "device_uuid": "uuid-e2e"})
        self.expect_ok({"action": "link_connection", "connection_id": self.CONNECTION_ID, "connection_mode": 1,
                        "server_ip": self.route[0], "server_port": self.route[1], "session": SESSION_KEY,
                        "use_ssl": True, "ssl_allow_untrust": self.allow_untrust, "protocol_version": 70,
                        "hb_id": HB_ID, "server_name": "127.0.0.1", "find_connection": False,
                        **self.server_version})

    def expect_ok(self, message):
        try:
            reply = self.engine.request(message)
        except OSError as e:
            reply = e
        if reply != {"ack": "ok"}:
            self.test.fail("%s: %r\n%s" % (message, reply, self.diagnostics()))
        return reply

    def stop(self):
        """Stops the engine by its control action; its exit status and
        what it printed (a sanitizer's report goes there)."""
        try:
            self.engine.request({"action": "stop"}, wait_reply=False)
        except OSError:
            pass  # ended already: its status and output tell why
        try:
            rc = self.engine.wait(120)
        except subprocess.TimeoutExpired:
            rc = None
        return rc, self.engine.output()

    def add_session(self, session_id, name, remote_path="/", session=None, filters=None, resume=True):
        """A session on a new folder `name` under the engine's folder, kept
        on the server at `remote_path`; `session` adds to the add_session
        request; `filters` maps a filter file name ("blacklist.filter",
        ...) to its text."""
        return Session(self, session_id, name, remote_path, session, filters, resume)

    def status(self):
        reply = self.engine.request({"action": "get_status"})
        self.test.assertEqual(reply["ack"], "ok")
        return reply

    def wait_until(self, predicate, timeout=90):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return True
            time.sleep(0.1)
        return False

    def model(self, action, **members):
        """One request to the model server as another client of the account
        ("model_put", "model_remove", "model_journal", "get_max_sync_id",
        ...); its reply."""
        import storage_server  # noqa: E402 (beside control_client)
        client = storage_server._Client(self.server.port)
        try:
            client.request(storage_server.SCMD_REQUEST, dict({"session": SESSION_KEY}, action=action, **members))
            return client.recv()
        finally:
            client.conn.close()

    def requests(self, action):
        return [r["request"] for r in self.server.records()
                if r.get("event") == "request" and r.get("action") == action]

    def server_requests(self):
        """Every request record the server logged, in order."""
        return [r for r in self.server.records() if r.get("event") == "request"]

    def diagnostics(self):
        """The engine's log and output (a sanitizer's report goes there) and
        the server's log, for a failure message."""
        output = self.engine.output()
        return "---- engine log (tail) ----\n%s\n---- engine output (tail) ----\n%s\n" \
               "---- server log (tail) ----\n%s" % (
                   self.engine.log()[-20000:], output[-20000:],
                   "\n".join(json.dumps(r) for r in self.server.records()[-40:]))


class Session:
    """One session of a LinkedEngine on a real folder, with its own
    configuration folder and event database."""

    def __init__(self, linked, session_id, name, remote_path, session, filters, resume):
        self.linked = linked
        self.test = linked.test
        self.engine = linked.engine
        self.server = linked.server
        self.notices = linked.notices
        self.id = session_id
        self.remote = remote_path
        self.memo = {}  # what a test's steps hand on to later steps
        self.dir = os.path.join(linked.dir, name)
        self.sync = os.path.join(self.dir, "sync")
        self.config = os.path.join(self.dir, "config")
        # The folder may be there already: a test's mount point.
        os.makedirs(self.sync, exist_ok=True)
        os.makedirs(self.config)
        os.makedirs(self.stored("/"), exist_ok=True)
        # The desktop application's defaults: no black-list rule, every
        # extension on the white list.
        rules = {"blacklist.filter": FILTER_TEXT, "whitelist.filter": WHITE_LIST_ALL,
                 "force-hash-check-list.filter": FILTER_TEXT}
        rules.update(filters or {})
        for file_name, text in rules.items():
            write_file(os.path.join(self.config, "conf", file_name), text)
        self.event_db = os.path.join(self.config, "db", "event-db.sqlite")
        add = {"action": "add_session", "connection_id": linked.CONNECTION_ID, "session_id": session_id,
               "view_id": 3, "config_path": self.config, "sync_folder": self.sync, "remote_path": remote_path}
        add.update(session or {})
        self.add_request = add
        self.expect_ok(add)
        if resume:
            self.resume()

    def add_again(self):
        """Adds the session to a restarted engine (LinkedEngine.start_engine)
        on its folder and configuration, as the application does at start."""
        self.engine = self.linked.engine
        self.notices = self.linked.notices
        self.expect_ok(self.add_request)
        self.resume()

    def expect_ok(self, message):
        return self.linked.expect_ok(message)

    def resume(self):
        self.expect_ok({"action": "resume", "session_id": self.id})
        self.test.assertTrue(self.engine.wait_log("Resume session %d by session id." % self.id))
        if not self.linked.routed:
            # The steps of a test start once the connection has a route.
            # A server too old for long polls is asked by pulls.
            self.test.assertTrue(self.server.wait_for(lambda r: r.get("action") in ("long_poll", "pull_event")),
                                 self.diagnostics())
            self.linked.routed = True

    def local(self, path):
        return os.path.join(self.sync, path.lstrip("/"))

    def server_path(self, path):
        """The path the server knows the session's `path` by."""
        return path if self.remote == "/" else self.remote.rstrip("/") + path

    def stored(self, path):
        """Where the server keeps the session's `path`."""
        return os.path.join(self.linked.store, self.server_path(path).lstrip("/"))

    def add_event(self, kind, path, file_type="file"):
        self.expect_ok({"action": "add_event", "session_id": self.id, "type": kind, "path": path,
                        "file_type": file_type})

    def reload_filters(self):
        """reload_session with do_reload_filter: held-back items whose rules
        no longer apply are queued again."""
        self.expect_ok({"action": "reload_session", "session_id": self.id, "do_reload_filter": True})

    def status(self):
        return self.linked.status()

    def wait_until(self, predicate, timeout=90):
        return self.linked.wait_until(predicate, timeout)

    def start_up_over(self):
        return start_up_over(self.engine.log(), self.id)

    def unfinished(self):
        """The session's file events queued or running, as the engine's
        status counts them (None when the status does not list it)."""
        return self.listed().get("unfinished_files")

    def state(self):
        """The session's "status" in the engine's status reply ("uptodate",
        "syncing", "pause"; None when it is not listed)."""
        return self.listed().get("status")

    def listed(self):
        """The session's entry of the status reply; empty when it has none."""
        for e in self.status().get("session_list") or []:
            if e.get("session_id") == self.id:
                return e
        return {}

    def idle(self, paths):
        """Every one of `paths` is stored, no file event is queued, and the
        last request the server took is the session's long poll, which the
        server holds (a scenario with "changes": "journal" and an
        "idle_hold" longer than the test)."""
        requests = self.linked.server_requests()
        return (all(os.path.exists(self.stored(p)) for p in paths) and self.unfinished() == 0
                and bool(requests) and requests[-1].get("action") == "long_poll"
                and bool(requests[-1]["request"].get("subscribe")))

    def settled(self):
        """The start-up passes are over and no file event of the session is
        left in the engine's queue."""
        return self.start_up_over() and self.unfinished() == 0

    def requests(self, action):
        return self.linked.requests(action)

    def done_count(self, path):
        """How many events of `path` the engine finished for good (any
        session: sessions that share the engine take distinct paths)."""
        return self.engine.log().count("Processing event '%s' is done." % path)

    def wait_done(self, path, count=1, timeout=90):
        return self.wait_until(lambda: self.done_count(path) >= count, timeout)

    def store_user_info(self, is_admin=True):
        """Stores the account's standing as the session-start handler keeps
        it from query_user_info (that handler is not in the engine yet): an
        administrator passes the download privilege gate."""
        sqlite(self.event_db, "UPDATE config_table SET value = '%d' WHERE key = 'is_admin';" % int(is_admin))

    def hold_back_server_item(self, path, sync_id, file_type=0, content=None, mode=None, mtime=None):
        """Records the server's item `path` in the session's server_filter_table
        as held back by filter rules, with the server's size, MD4, time and
        mode; reload_filters() then queues its download. The item's content
        is the store's file, or `content` (a file: a link's link file).
        Filter replacement is the route by which the running engine queues
        server items today; the server's change feed reaches no download."""
        source = content or self.stored(path)
        st = os.stat(source)
        mode = st.st_mode & 0o7777 if mode is None else mode
        mtime = int(st.st_mtime) if mtime is None else mtime
        name = path.rstrip("/").rsplit("/", 1)[-1]
        sqlite(self.event_db,
               "INSERT OR REPLACE INTO server_filter_table (isExist, fileType, filterType, syncID, maxSyncID, "
               "name, fileSize, fileModTime, fileCheckSum, path, execBit, unixUid, unixGid, unixMode) "
               "VALUES (1, %d, 2, %d, %d, '%s', %d, %d, '%s', '%s', %d, 0, 0, %d);" % (
                   file_type, sync_id, sync_id, name.replace("'", "''"), st.st_size, mtime,
                   md4(source) if file_type != 1 else "", path.replace("'", "''"), 1 if mode & 0o111 else 0,
                   mode))

    def signature_of(self, path):
        """The signature file the engine keeps for `path` (named by the
        event database's row id), or None."""
        out = sqlite(self.event_db, "SELECT id FROM event_table WHERE path = '%s';" % path.replace("'", "''"))
        if not out.strip():
            return None
        row = int(out.split()[0])
        parts = []
        top = 7
        while top > 0 and (row >> (8 * top)) & 0xFF == 0:
            top -= 1
        for b in range(top, -1, -1):
            parts.append(("." if b == 0 else "") + "%02x" % ((row >> (8 * b)) & 0xFF))
        return os.path.join(self.config, "db", "sign", *parts)

    def diagnostics(self):
        return self.linked.diagnostics()


class LinkedSession(Session):
    """A LinkedEngine of its own with one session (id 11, kept at the
    server's root), resumed and ready for work."""

    SESSION_ID = 11

    def __init__(self, test, scenario=None, session=None, filters=None, resume=True):
        linked = LinkedEngine(test, test.addCleanup, scenario)
        Session.__init__(self, linked, self.SESSION_ID, "session", "/", session, filters, resume)


def count_arg(least):
    """An argparse type: a whole number of at least `least` (a bad value
    ends the script with argparse's one line, not a traceback later)."""
    def parse(text):
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError("%r is not a whole number" % text)
        if value < least:
            raise argparse.ArgumentTypeError("%d is less than %d" % (value, least))
        return value
    return parse


def program_arg(text):
    """An argparse type: the path of an executable file, made absolute."""
    path = os.path.abspath(text)
    if not (os.path.isfile(path) and os.access(path, os.X_OK)):
        raise argparse.ArgumentTypeError("%s is not an executable file" % text)
    return path


def take_program(argv, option, doc):
    """Takes `option PATH` out of argv: the program's absolute path. None
    once the usage (no such option) or one line (no path, or not an
    executable) is printed: a wrong path ends the run there, not with every
    test failing on a program that cannot start."""
    if option not in argv:
        print(doc, file=sys.stderr)
        return None
    at = argv.index(option)
    try:
        if at + 1 >= len(argv):
            raise argparse.ArgumentTypeError("%s needs a program's path" % option)
        path = program_arg(argv[at + 1])
    except argparse.ArgumentTypeError as e:
        print("%s: %s" % (os.path.basename(argv[0]), e), file=sys.stderr)
        return None
    del argv[at:at + 2]
    return path


def main(doc):
    global ENGINE
    argv = list(sys.argv)
    ENGINE = take_program(argv, "--engine", doc)
    if ENGINE is None:
        return 2
    return run_tests(argv)


