#!/usr/bin/env python3
"""A user's roads through loftra-desk with the real programs, driven as a
user drives them: the first start's wizard (Start Now; server, user and
password; Proceed on the certificate question; the home folder checked;
Next; Done; OK on the read-only question) linking the computer to the test
storage server, its backup, then the preferences changed through the
status window's Settings button, each change followed to the engine and
the server, and the computer unlinked there; the same link made with the
fake engine, whose log shows what the desk told it; Escape after the
connection page; and the version list of a file the real engine uploaded,
which names the computer.

    desk_setup_test.py --desk PATH --watch PATH --bridge PATH --engine PATH [unittest arguments]

Each road is one desk run (desk_road.Road: a private bundle, home, runtime
folder and Xvfb, the computer named MyMac, the storage server over TLS
keeping what it receives). Windows are driven with xdotool keys and clicks
at their design positions, and a page or sheet is known by the colours it
shows; what the real engine was told is read from its own log (client_debug
at level 7 logs every request it receives). With LOFTRA_SCREENSHOTS set,
every wizard page and preferences form is kept there as a picture, at the
dpi of LOFTRA_DESK_DPI (72 unless set).
"""

import argparse
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import desk_road  # noqa: E402
from desk_road import Road  # noqa: E402

PROGRAMS = {}  # desk, watch, bridge: set by main()
ENGINE = None
DPI = int(os.environ.get("LOFTRA_DESK_DPI", "72"))

# Design positions (72 dpi) of what the roads click, and the colours that
# tell a page or sheet is up.
from desk_road import FIELD_FRAME, QUESTION_ICON, SELECTED_ROW, STATUS, WIZARD  # noqa: E402
STATUS_SETTINGS = (370, 120)
PREFS = (620, 420)
PREFS_TREE_FIRST_ROW = (300, 96)
PREFS_CONNECTION_TAB, PREFS_OPTIONS_TAB = (175, 14), (276, 14)
PREFS_RULES_BUTTON = (63, 396)
PREFS_UNLINK_BUTTON = (50, 396)
PREFS_APPLY = (476, 396)
PREFS_CANCEL = (568, 396)
PROXY_BUTTON = (60, 193)
PROXY_MANUAL, PROXY_IP, PROXY_PORT = (30, 130), (235, 161), (185, 194)
PROXY_AUTH, PROXY_USER, PROXY_PASSWORD = (171, 226), (235, 258), (235, 290)
RULES = (420, 480)
RULES_EDITOR, RULES_ADD, RULES_APPLY = (180, 347), (392, 347), (276, 456)
SHEET_OK = (381, 245)

PROXY_USER_NAME, PROXY_SECRET = "proxyuser", "s3cret-proxy-pw"


def engine_requests(road):
    """What the real engine was told, in order, from its log."""
    found = []
    try:
        with open(os.path.join(road.root, "log", "daemon.log"), errors="replace") as f:
            for line in f:
                at = line.find("recieve msg >>> ")
                if at >= 0:
                    try:
                        found.append(json.loads(line[at + 16:]))
                    except ValueError:
                        pass
    except FileNotFoundError:
        pass
    return [r for r in found if r.get("action") != "get_status"]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def same_bytes(a, b):
    return os.path.isfile(b) and subprocess.run(["cmp", "-s", a, b]).returncode == 0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class RoadTestCase(unittest.TestCase):
    def setUp(self):
        reason = desk_road.missing()
        if reason:
            self.skipTest(reason)

    def road(self, **kwargs):
        road = Road(PROGRAMS, dpi=DPI, **kwargs)
        self.addCleanup(road.close)
        return road

    def on_server(self, road, local):
        """Where the server keeps the local file `local` of a session."""
        return road.store + "/Backup/" + desk_road.HOST + os.path.realpath(local)

    def wait_arrived(self, road, local):
        road.wait(lambda: same_bytes(local, self.on_server(road, local)), timeout=180,
                  what="%s on the server, byte for byte" % local,
                  seen=lambda: subprocess.run(["find", road.store], capture_output=True, text=True).stdout)

    def wait_engine(self, road, predicate, what, since=0):
        """The first request the engine got (after the first `since`) that
        `predicate` holds for."""
        def found():
            return next((r for r in engine_requests(road)[since:] if predicate(r)), None)
        return road.wait(found, what="the engine's " + what,
                         seen=lambda: [r.get("action") for r in engine_requests(road)[since:]])


class SetUpRoadTest(RoadTestCase):
    """One desk run with the real engine and loftra-watch, from an empty
    data folder: the wizard links the computer and the home folder is
    backed up; then the rules, the backup sources and the proxy change in
    the preferences, and the computer is unlinked there."""

    def test_first_start_backup_preferences_unlink(self):
        if shutil.which("tinyproxy") is None:
            self.skipTest("tinyproxy is not installed")
        road = self.road(engine=ENGINE)
        road.start_server()
        home = os.path.realpath(road.home)
        fixtures = {"Docs/a.txt": b"hello\n", "b.bin": os.urandom(70000),
                    "nested/deep/c.txt": "\u00e9 \u00fc\n".encode()}
        for name, data in fixtures.items():
            write(os.path.join(home, name), data)
        # Outside the home folder, there before the preferences read the tree.
        more = os.path.join(road.base, "more")
        write(os.path.join(more, "m.txt"), os.urandom(3000))

        desk = road.start_desk()
        status = road.finish_wizard(road.walk_wizard())
        road.wait(lambda: list(road.windows()) == [status], what="the status window alone", seen=road.windows)
        self.assertEqual("home/Backup/MyMac", road.sql("SELECT value FROM system_table WHERE key = "
                                                       "'backup_remote_path';"))
        self.assertEqual("1|MyMac|%s|127.0.0.1:%d|%s" % (desk_road.harness.HB_ID, road.server.port, desk_road.USER),
                         road.sql("SELECT linked, computer_name, hb_id, server_name, username FROM connection_table;"))
        self.assertEqual("1|%s/|/Backup/MyMac%s/" % (home, home),
                         road.sql("SELECT id, sync_folder, remote_path FROM session_table;"))
        # The engine runs with the file the desk wrote and the desk's port.
        engine = road.engine_pid()
        desk_ports = road.wait(lambda: listening(desk.pid), what="the desk's listening port")
        line = next((l for l in subprocess.run(["pgrep", "-a", "loftra-engine"], capture_output=True,
                                               text=True).stdout.splitlines() if l.split()[0] == str(engine)), "")
        self.assertEqual([os.path.join(os.path.realpath(road.data), "config", "client.conf"), str(desk_ports[0])],
                         line.split()[2:], line)
        for name in fixtures:
            self.wait_arrived(road, os.path.join(home, name))
        linked = engine_requests(road)
        self.assertEqual(["link", "link_connection", "add_session", "resume"], [r["action"] for r in linked][:4])

        # The backup rules: *.iso added → the session's filter reloaded; a
        # new x.iso stays here while x.txt goes.
        road.picture(status, "status-window")
        road.click(status, *STATUS_SETTINGS)
        prefs = road.wait_window(PREFS)
        road.wait_colour(prefs, SELECTED_ROW, 10000, "the backup source tab", "prefs-backup-source")
        road.click(prefs, *PREFS_RULES_BUTTON)
        rules = road.wait_window(RULES)
        road.wait_colour(rules, FIELD_FRAME, 1500, "the backup rules")
        road.click(rules, *RULES_EDITOR)
        road.type(rules, "*.iso")
        road.click(rules, *RULES_ADD)
        road.picture(rules, "prefs-rules")
        road.click(rules, *RULES_APPLY)
        road.wait_gone(rules)
        since = len(engine_requests(road))
        reload = self.wait_engine(road, lambda r: r["action"] == "reload_session", "filter reload")
        self.assertEqual((1, 1), (reload["session_id"], reload["do_reload_filter"]), reload)
        write(os.path.join(home, "x.iso"), b"an image\n")
        write(os.path.join(home, "x.txt"), b"a text\n")
        self.wait_arrived(road, os.path.join(home, "x.txt"))
        self.assertFalse(os.path.exists(self.on_server(road, os.path.join(home, "x.iso"))))
        # The programs' own folder in the home folder (the engine's databases
        # among it) is never sent.
        own = os.path.join(home, ".LoftraBackup", "engine")
        self.assertTrue(os.path.isdir(own), own)
        self.assertFalse(os.path.exists(self.on_server(road, os.path.dirname(own))),
                         subprocess.run(["find", road.store], capture_output=True, text=True).stdout)

        # A folder added on the Backup source tab: its session made, its
        # files sent; unchecked again: the session and its folder gone.
        since = len(engine_requests(road))
        road.pick_in_tree(prefs, PREFS_TREE_FIRST_ROW, more)
        road.click(prefs, *PREFS_APPLY)
        added = self.wait_engine(road, lambda r: r["action"] == "add_session", "new session", since)
        self.assertEqual((2, more), (added["session_id"], added["sync_folder"]), added)
        self.wait_arrived(road, os.path.join(more, "m.txt"))
        self.assertEqual("1|%s/\n2|%s/" % (home, more), road.sql("SELECT id, sync_folder FROM session_table;"))
        road.wait_gone(prefs)
        road.click(status, *STATUS_SETTINGS)
        prefs = road.wait_window(PREFS)
        road.wait_colour(prefs, SELECTED_ROW, 10000, "the backup source tab")
        since = len(engine_requests(road))
        road.pick_in_tree(prefs, PREFS_TREE_FIRST_ROW, more)
        road.click(prefs, *PREFS_APPLY)
        removed = self.wait_engine(road, lambda r: r["action"] == "remove_session", "session removal", since)
        self.assertEqual(2, removed["session_id"], removed)
        road.wait(lambda: not os.path.exists(os.path.join(road.data, "session", "2")),
                  what="data/session/2 to go", seen=lambda: os.listdir(os.path.join(road.data, "session")))
        self.assertEqual("1|%s/" % home, road.sql("SELECT id, sync_folder FROM session_table;"))

        # A proxy with a password, a local tinyproxy: the connection
        # reloaded with it, and the next upload passes through it.
        proxy_log = self.start_tinyproxy(road)
        road.wait_gone(prefs)
        road.click(status, *STATUS_SETTINGS)
        prefs = road.wait_window(PREFS)
        if os.environ.get("LOFTRA_SCREENSHOTS"):
            road.click(prefs, *PREFS_OPTIONS_TAB)
            road.wait_colour(prefs, SELECTED_ROW, 1000, "the options tab", "prefs-options", fewer=True)
        road.click(prefs, *PREFS_CONNECTION_TAB)
        road.wait_colour(prefs, FIELD_FRAME, 3000, "the connection tab", "prefs-connection")
        road.click(prefs, *PROXY_BUTTON)
        proxy = road.wait_window(PREFS, other_than=(prefs,))
        road.wait_colour(proxy, FIELD_FRAME, 1800, "the proxy page")
        road.click(proxy, *PROXY_MANUAL)
        for field, text in ((PROXY_IP, "127.0.0.1"), (PROXY_PORT, str(self.proxy_port))):
            road.click(proxy, *field)
            road.type(proxy, text)
        road.click(proxy, *PROXY_AUTH)
        for field, text in ((PROXY_USER, PROXY_USER_NAME), (PROXY_PASSWORD, PROXY_SECRET)):
            road.click(proxy, *field)
            road.type(proxy, text)
        road.picture(proxy, "prefs-proxy")
        since = len(engine_requests(road))
        road.click(proxy, *PREFS_APPLY)
        reloaded = self.wait_engine(road, lambda r: r["action"] == "reload_connection", "connection reload", since)
        self.assertEqual((1, "127.0.0.1", self.proxy_port, PROXY_USER_NAME),
                         (reloaded["use_proxy"], reloaded["proxy_ip"], reloaded["proxy_port"],
                          reloaded["proxy_username"]), reloaded)
        road.click(proxy, *PREFS_CANCEL)
        road.wait_gone(proxy)
        write(os.path.join(home, "y.txt"), os.urandom(5000))
        self.wait_arrived(road, os.path.join(home, "y.txt"))
        self.assertRegex(read_text(proxy_log), r"CONNECT 127\.0\.0\.1:%d " % road.server.port)

        # Unlink at once, while the stored route may still be the blank one
        # the proxy change left: the server forgets the link (through the
        # proxy), the engine drops the session and the connection and
        # stops, and the wizard opens again.
        since = len(engine_requests(road))
        road.click(prefs, *PREFS_CONNECTION_TAB)
        road.click(prefs, *PREFS_UNLINK_BUTTON)
        # The question is a sheet inside the window.
        road.wait_colour(prefs, QUESTION_ICON, 1000, "the unlink question", "prefs-unlink-question")
        road.click(prefs, *SHEET_OK)
        road.wait(lambda: road.server_requests("unlink_connection"), what="unlink_connection on the server",
                  seen=lambda: road.log_text()[-3000:])
        wizard = road.wait(lambda: (lambda w: list(w) if list(w.values()) == [road.scaled(WIZARD)] and prefs not in w
                                    else None)(road.windows()), what="the wizard as the one window", seen=road.windows)
        self.assertEqual(["remove_session", "unlink_connection"],
                         [r["action"] for r in engine_requests(road)[since:]][:2])
        road.wait(lambda: not desk_road.processes.alive(engine), what="the engine to stop")
        self.assertEqual("0", road.sql("SELECT count(*) FROM session_table;"))
        self.assertIsNone(desk.poll(), wizard)

        # The proxy password is in no log, in the clear nowhere stored.
        for folder in (os.path.join(road.root, "log"), os.path.dirname(road.server.log_path),
                       os.path.dirname(proxy_log), road.data):
            hits = subprocess.run(["grep", "-rl", "--exclude=tinyproxy.conf", PROXY_SECRET, folder],
                                  capture_output=True, text=True).stdout
            self.assertEqual("", hits)

    def start_tinyproxy(self, road):
        """tinyproxy with a configuration and port of its own, asking for
        Basic credentials; its log's path."""
        folder = os.path.join(road.base, "proxy")
        os.makedirs(folder)
        self.proxy_port = free_port()
        log = os.path.join(folder, "tinyproxy.log")
        conf = os.path.join(folder, "tinyproxy.conf")
        with open(conf, "w") as f:
            f.write('Port %d\nListen 127.0.0.1\nTimeout 600\nLogFile "%s"\nLogLevel Connect\nMaxClients 20\n'
                    'Allow 127.0.0.1\nBasicAuth %s %s\n' % (self.proxy_port, log, PROXY_USER_NAME, PROXY_SECRET))
        proxy = subprocess.Popen(["tinyproxy", "-d", "-c", conf], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (proxy.kill(), proxy.wait()))
        road.wait(lambda: self.proxy_port in listening(proxy.pid), what="tinyproxy's port")
        return log


class FakeEngineLinkTest(RoadTestCase):
    """The wizard's link told to the fake engine, which logs each request."""

    def test_done_links_the_engine(self):
        road = self.road()
        road.start_server()
        home = os.path.realpath(road.home)
        write(os.path.join(home, "a.txt"), b"a\n")
        road.start_desk()
        road.finish_wizard(road.walk_wizard())
        road.wait(lambda: any(r["action"] == "get_status" for r in road.engine_log()), what="the first status request",
                  seen=lambda: [r["action"] for r in road.engine_log()])
        requests = road.engine_log()
        link = [r for r in requests if r["action"] != "get_status"]
        self.assertEqual(["link", "link_connection", "add_session", "resume"], [r["action"] for r in link],
                         link)
        session = road.server_requests("register_session")[0]["session"]
        connection = link[1]
        self.assertEqual((1, session, "127.0.0.1:%d" % road.server.port, "127.0.0.1", road.server.port),
                         (connection["connection_id"], connection["session"], connection["server_name"],
                          connection["server_ip"], connection["server_port"]), connection)
        self.assertNotEqual(0, connection["connection_mode"], connection)
        added = link[2]
        self.assertEqual((1, 1, home, "overwrite_server", 1),
                         (added["session_id"], added["connection_id"], added["sync_folder"],
                          added["conflict_policy"], added["ignore_local_remove"]), added)
        self.assertIsInstance(added["sync_mode"], int)
        self.assertEqual({"action": "resume", "session_id": 1}, link[3])
        # 0 would mean every session or connection to the engine.
        for request in requests:
            for key in ("session_id", "connection_id"):
                self.assertNotEqual(0, request.get(key), request)


class EscapeTest(RoadTestCase):
    """Escape on the backup folder page: the half-made link forgotten on
    the server, and the desk, whose one window that was, ends."""

    def test_escape_after_the_connection_page(self):
        road = self.road()
        road.start_server()
        desk = road.start_desk()
        wizard = road.walk_wizard(to_summary=False)
        session = road.server_requests("query_user_info")[-1]["session"]
        road.keys(wizard, "Escape")
        self.assertEqual(0, desk.wait(timeout=desk_road.TIMEOUT))
        unlinks = road.server_requests("unlink_connection")
        self.assertEqual([session], [r["session"] for r in unlinks], unlinks)
        self.assertEqual("0", road.sql("SELECT count(*) FROM session_table;"))
        self.assertEqual("0", road.sql("SELECT count(*) FROM connection_table;"))
        self.assertEqual([], road.engine_log())


class VersionListRoadTest(RoadTestCase):
    """A file the real engine uploaded after the wizard's link: the desk's
    version list (its explorer's controller, run by the desk probe from the
    same bundle and settings database) names this computer, MyMac, the
    name the wizard signed in with, on every version."""

    def test_versions_name_the_computer(self):
        probe = os.path.join(os.path.dirname(PROGRAMS["desk"]), "loftra-desk-probe")
        if not os.path.isfile(probe):
            self.skipTest("no desk probe beside the desk")
        road = self.road(engine=ENGINE)
        road.start_server()
        home = os.path.realpath(road.home)
        local = os.path.join(home, "Docs", "a.txt")
        write(local, b"first\n")
        road.start_desk()
        road.finish_wizard(road.walk_wizard())
        self.wait_arrived(road, local)
        write(local, b"the second version\n")
        self.wait_arrived(road, local)
        shutil.copy2(probe, road.macos)
        # The explorer's listing at a moment after both uploads, down the
        # folders to Docs, then the file's versions.
        steps = ["init=0,100,3600,1", "calendar=%d" % (int(time.time()) + 60)]
        for name in (home + "/Docs").strip("/").split("/"):
            steps.append("table=%s,@%s" % (name, name))
        steps.append("versions=@a.txt,a.txt")
        env = dict(road.environment(), QT_QPA_PLATFORM="offscreen")
        run = subprocess.run([os.path.join(road.macos, "loftra-desk-probe"), "explorer", "--db", road.sys_db] + steps,
                             env=env, capture_output=True, text=True, timeout=desk_road.TIMEOUT)
        self.assertEqual(0, run.returncode, run.stdout + run.stderr[-3000:])
        versions = [l for l in run.stdout.splitlines() if l.startswith("versions ")]
        self.assertEqual(1, len(versions), run.stdout)
        listed = re.search(r"list=\[(.*)\]", versions[0]).group(1).split(",")
        self.assertEqual(2, len(listed), versions[0])
        self.assertEqual(["MyMac", "MyMac"], [v.split(":")[-1] for v in listed], versions[0])


def listening(pid):
    out = subprocess.run(["ss", "-ltnpH"], capture_output=True, text=True).stdout
    return [int(m.group(1)) for m in re.finditer(r"127\.0\.0\.1:(\d+)\s.*pid=%d," % pid, out)]


def read_text(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def main():
    global ENGINE
    parser = argparse.ArgumentParser(add_help=False)
    for option in ("--desk", "--watch", "--bridge", "--engine"):
        parser.add_argument(option, required=True)
    args, rest = parser.parse_known_args()
    PROGRAMS.update(desk=os.path.abspath(args.desk), watch=os.path.abspath(args.watch),
                    bridge=os.path.abspath(args.bridge))
    ENGINE = os.path.abspath(args.engine)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
