#!/usr/bin/env python3
"""End-to-end test of loftra-desk's status window as a process on an X
server of the test's own without a tray host, driven by the fake engine's
status replies: the window opens at start with one log line saying why,
620x195; a click on its header gives 620x420, a second 620x195; the title's
colour follows the engine's state (connecting, up to date, paused, backing
up, an error the engine reports), counted
in screenshots; its Pause and Resume button reach the engine; F7 starts the
updater at once; F8 asks the engine for one event dump per stored session;
Escape hides the window, and a second start brings it back as it was. Run
under dbus-run-session, as ctest runs it, the texts of the views are read
from the accessibility tree too, as a screen reader reads them.

With the real engine and the test storage server: a proxy set by hand on a
port where nothing listens is said in the window while the backup goes on
directly, the stored setting keeps the proxy, and once tinyproxy listens on
that port the engine takes its route and the window says nothing of it.

    desk_status_window_test.py --desk PATH --watch PATH --bridge PATH --sysdb PATH --engine PATH [unittest arguments]
"""

import json
import os
import re
import shutil
import socket
import subprocess
import sys

import desk_engine_test
from desk_engine_test import EngineTestCase
from desk_test import START_TIMEOUT, wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers"))
import fake_engine  # noqa: E402

SESSION = 7
GREEN, GREY, BLUE, RED = "#1CA600", "#78828C", "#0086E5", "#FA4B4B"


def status(session_status, workers=(), connection="connected"):
    return {"connection_list": [{"connection_id": 1, "status": connection, "connection_mode": 0}],
            "session_list": [{"session_id": SESSION, "status": session_status, "unfinished_files": len(workers)}],
            "worker_list": [{"session_id": SESSION, "path": p, "status": "upload", "progress": 10,
                             "total_size": 100} for p in workers]}


class AccessibleTexts:
    """The desk's texts as a screen reader reads them, when the test runs on
    a session bus of its own (as ctest runs it)."""

    def read_aloud(self):
        """Starts the accessibility bus, on which the desk started next
        speaks; False without a session bus."""
        self.a11y = "DBUS_SESSION_BUS_ADDRESS" in os.environ
        if self.a11y:
            import pyatspi
            pyatspi.Registry.getDesktop(0).childCount  # starts the accessibility bus
            self.env = dict(self.env, DBUS_SESSION_BUS_ADDRESS=os.environ["DBUS_SESSION_BUS_ADDRESS"],
                            QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        return self.a11y

    def pixels(self, wid, colour):
        """Pixels of exactly `colour` in the window's picture."""
        picture = subprocess.run(["import", "-window", str(wid), "png:-"], env=self.display.env,
                                 capture_output=True, check=True).stdout
        out = subprocess.run(["convert", "png:-", "-alpha", "off", "-fill", "black", "+opaque", colour, "-fill",
                              "white", "-opaque", colour, "-format", "%[fx:round(mean*w*h)]", "info:"],
                             input=picture, capture_output=True, check=True).stdout
        return int(out or 0)

    def texts(self, pid):
        """Every name and text in the desk's accessibility tree."""
        import pyatspi
        from gi.repository import Atspi
        found = []

        def walk(node, depth):
            node.clear_cache()
            found.append(node.name)
            try:
                text = node.queryText()
                found.append(text.getText(0, -1))
            except NotImplementedError:
                pass
            if depth < 12:
                for i in range(node.childCount):
                    child = node.getChildAtIndex(i)
                    if child is not None:
                        walk(child, depth + 1)

        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == pid:
                app.set_cache_mask(Atspi.Cache.NONE)
                walk(app, 0)
        return found

    def shows(self, pid, *words, within=False):
        """Waits until each of `words` is a name or text of the tree (or,
        `within`, a part of one)."""
        seen = []

        def found(texts):
            seen[:] = sorted(texts)
            return all(any(w in t for t in texts) if within else w in texts for w in words)
        if self.a11y:
            # Each look walks the tree over the bus, call by call: on a
            # loaded machine one look alone can take many seconds.
            try:
                wait_until(lambda: found(self.texts(pid)), timeout=3 * START_TIMEOUT, what="the texts %r" % (words,))
            except AssertionError as e:
                raise AssertionError("%s; the last look found %r" % (e, seen)) from None


class StatusWindowTest(AccessibleTexts, EngineTestCase):
    def setUp(self):
        super().setUp()
        folder = os.path.join(self.home, "Docs")
        os.makedirs(folder)
        self.sql("INSERT INTO session_table (id, conn_id, share_name, remote_path, view_id, node_id, sync_folder) "
                 "VALUES (%d, 1, 'home', '/', 3, 0, '%s');" % (SESSION, folder))
        self.status_file = os.path.join(self.base, "status.json")
        # Disconnected from the start: never known connected, it is past the
        # 30 s the registry waits for a connection it knew.
        self.set_status(status("uptodate", connection="disconnected"))
        self.install_fake_engine({"status_file": self.status_file})

    def set_status(self, reply):
        with open(self.status_file + ".new", "w") as f:
            json.dump(reply, f)
        os.replace(self.status_file + ".new", self.status_file)

    def colours(self, wid):
        """{colour: pixels} of the window's picture, for the four title colours."""
        picture = subprocess.run(["import", "-window", str(wid), "png:-"], env=self.display.env,
                                 capture_output=True, check=True).stdout
        counts = {}
        for colour in (GREEN, GREY, BLUE, RED):
            out = subprocess.run(["convert", "png:-", "-fill", "black", "+opaque", colour, "-format", "%c",
                                  "histogram:info:"], input=picture, capture_output=True, check=True).stdout
            match = re.search(rb"^\s*(\d+):.*" + colour.encode() + rb"\b", out, re.MULTILINE | re.IGNORECASE)
            counts[colour] = int(match.group(1)) if match else 0
        # The last picture of each view (by its title's colour) and size,
        # kept to be looked at when asked for, as the X-server scripts keep
        # theirs.
        shots = os.environ.get("LOFTRA_SCREENSHOTS")
        if shots:
            view = next((n for c, n in ((RED, "red"), (GREEN, "green"), (GREY, "grey")) if counts[c] > 100), "blue")
            size = "x".join(map(str, self.geometry(wid) or ()))
            with open(os.path.join(shots, "status-window-%s-%s.png" % (view, size)), "wb") as f:
                f.write(picture)
        return counts

    def geometry(self, wid):
        out = self.display.xdotool("getwindowgeometry", str(wid))
        match = re.search(r"Geometry: (\d+)x(\d+)", out)
        return (int(match.group(1)), int(match.group(2))) if match else None

    def test_window_without_tray(self):
        self.use_display(tray=False)
        # Under dbus-run-session (as ctest runs it) the texts are read
        # through the accessibility tree as a screen reader reads them.
        if not self.read_aloud():
            print("no session bus: the texts are not read", file=sys.stderr)
        desk = self.start_desk()
        self.wait_started(desk)
        windows = self.wait_window(desk.pid, "Loftra Backup")
        self.assertEqual(1, len(windows), windows)
        wid, size = next(iter(windows.items()))
        self.assertEqual((620, 195), size)
        self.assertIn("No system tray: the status window opens at start", self.log_text())

        # The title's colour by the engine's state. The blue of the version
        # explorer's button is there in every view: the backing-up title
        # adds to it.
        connecting = wait_until(lambda: (lambda c: c if c[GREEN] == c[GREY] == c[RED] == 0 and c[BLUE] else None)(
            self.colours(wid)), what="the connecting view")
        self.shows(desk.pid, "Connecting", "Pause")
        # The engine still tries, but the server has been out of reach past
        # the registry's grace: the user is told so.
        self.shows(desk.pid, "Failed: the server cannot be reached", within=True)
        self.set_status(status("uptodate"))
        up_to_date = wait_until(lambda: (lambda c: c if c[GREEN] > 100 else None)(self.colours(wid)),
                                what="the green title")
        self.assertEqual(0, up_to_date[RED])
        self.assertGreater(connecting[BLUE], up_to_date[BLUE] + 100)
        self.set_status(status("pause"))
        paused = wait_until(lambda: (lambda c: c if c[GREY] > 100 else None)(self.colours(wid)),
                            what="the grey title")
        self.assertEqual(0, paused[GREEN])
        self.set_status(status("syncing", ["/<b>x</b>.txt"]))
        syncing = wait_until(lambda: (lambda c: c if c[BLUE] > up_to_date[BLUE] + 100 else None)(self.colours(wid)),
                             what="the blue title")
        self.assertEqual(0, syncing[GREEN])
        self.assertEqual(0, syncing[GREY])
        self.shows(desk.pid, "Backing up...", "Pause")
        # Markup in a path is shown as written: the file's name in the
        # headline, its full path in the unfolded table.
        self.shows(desk.pid, "Backing up b>.txt", within=True)
        self.display.xdotool("mousemove", "--window", str(wid), "40", "168", "click", "1")
        wait_until(lambda: self.geometry(wid) == (620, 420), what="the window unfolded")
        self.shows(desk.pid, os.path.join(self.home, "Docs") + "/<b>x</b>.txt")
        self.display.xdotool("mousemove", "--window", str(wid), "40", "168", "click", "1")
        wait_until(lambda: self.geometry(wid) == (620, 195), what="the window folded")
        self.set_status(status("uptodate"))
        wait_until(lambda: self.colours(wid)[GREEN] > 100, what="the green title again")

        # The Pause button pauses everything through the engine; the view
        # turns grey and the button, now Resume, resumes it.
        for action, colour in (("pause", GREY), ("resume", GREEN)):
            self.display.xdotool("mousemove", "--window", str(wid), "466", "120", "click", "1")
            sent = wait_until(lambda: [r for r in self.requests() if r.get("action") == action
                                       and "connection_id_list" in r], what="the %s request" % action)
            self.assertEqual([1], sent[0]["connection_id_list"])
            wait_until(lambda: self.colours(wid)[colour] > 100, what="the title in %s" % colour)

        # The engine's user-quota error (its code -15) on the session: red.
        with open(self.config) as f:
            ui_port = int(re.search(r'ui_port="(\d+)"', f.read()).group(1))
        fake_engine.send_to_desk(ui_port, {"notify": "error", "session_id": SESSION, "error_type": -15})
        error = wait_until(lambda: (lambda c: c if c[RED] > 100 else None)(self.colours(wid)), what="the red title")
        self.assertEqual(0, error[GREEN])
        self.shows(desk.pid, "Error", "Your user quota limit reached.", "Resume")

        # The server refuses the account's sign-in (the engine's -6): Resume
        # cannot get past it, so it opens the preferences on the connection
        # tab, where the password is typed again.
        fake_engine.send_to_desk(ui_port, {"notify": "error", "connection_id": 1, "error_type": -6})
        self.shows(desk.pid, "Error", "Authentication error", "Resume")
        self.display.xdotool("mousemove", "--window", str(wid), "466", "120", "click", "1")
        prefs = wait_until(lambda: [w for w, size in self.display.windows(desk.pid).items()
                                    if w != wid and size == (620, 420)], what="the preferences window")
        self.shows(desk.pid, "Password:")
        # The connection tab is the one shown: its fields' frames (the
        # password field's is the focus colour).
        wait_until(lambda: self.pixels(prefs[0], "#C8D2DC") >= 2000, what="the connection tab's fields")
        self.display.close_window(prefs[0])
        wait_until(lambda: prefs[0] not in self.display.windows(desk.pid), what="the preferences to close")
        self.assertEqual([], [r for r in self.requests() if r.get("action") == "resume"
                              and "connection_id_list" in r][1:])

        # The header at (40, 168) expands and collapses the window.
        for want in ((620, 420), (620, 195)):
            self.display.xdotool("mousemove", "--window", str(wid), "40", "168", "click", "1")
            wait_until(lambda: self.geometry(wid) == want, what="the window at %dx%d" % want)

        # F8: one event dump per stored session.
        self.display.xdotool("windowfocus", "--sync", str(wid))
        self.display.xdotool("key", "F8")
        wait_until(lambda: [r for r in self.requests() if r.get("action") == "dump_event"],
                   what="the event dump")
        self.assertEqual([{"action": "dump_event", "session_id": SESSION}],
                         [r for r in self.requests() if r.get("action") == "dump_event"])

        # F7: the update check at once, which runs the bundle's updater (a
        # stand-in that notes its start); its own timer waits a minute.
        started = os.path.join(self.base, "refresh-started")
        refresh = os.path.join(self.macos, "loftra-refresh")
        with open(refresh, "w") as f:
            f.write("#!/bin/sh\necho \"$@\" >> '%s'\n" % started)
        os.chmod(refresh, 0o700)
        self.display.xdotool("key", "F7")
        wait_until(lambda: os.path.exists(started), what="the updater's start")

        # Escape, typed as a user types it, hides the window expanded; a
        # second start brings it back as it was.
        self.display.xdotool("mousemove", "--window", str(wid), "40", "168", "click", "1")
        wait_until(lambda: self.geometry(wid) == (620, 420), what="the window expanded")
        self.display.xdotool("key", "Escape")
        wait_until(lambda: not self.display.windows(desk.pid, "Loftra Backup"), what="the window to hide")
        second = self.start_desk()
        self.assertEqual(0, second.wait(timeout=START_TIMEOUT))
        # Its X window is made anew.
        self.assertEqual([(620, 420)], list(self.wait_window(desk.pid, "Loftra Backup").values()))
        self.assertIsNone(desk.poll())
        seconds, code = self.terminate(desk)
        self.assertEqual(0, code)


def refusing_port(test):
    """A port of the test's own where nothing listens, held bound for the
    test's life: connections are refused, no other process (another test's
    server, an outgoing connection's own end) can take it meanwhile, and a
    server started later with SO_REUSEADDR, as tinyproxy is, listens on it."""
    s = socket.socket()
    test.addCleanup(s.close)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    return s.getsockname()[1]


def accepts(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


class ProxyTest(AccessibleTexts, EngineTestCase):
    """The real engine and the test storage server over TLS, with the proxy
    set by hand (no authentication) on a port where nothing listens."""

    NOTICE = "The proxy server does not work: connected without it."
    seed_sessions = desk_engine_test.LinkTest.seed_sessions
    back_up_with_the_real_engine = desk_engine_test.LinkTest.back_up_with_the_real_engine
    write_and_wait_stored = desk_engine_test.LinkTest.write_and_wait_stored

    def start_tinyproxy(self, port):
        """tinyproxy without authentication on `port`; its log's path."""
        folder = os.path.join(self.base, "proxy")
        os.makedirs(folder)
        log = os.path.join(folder, "tinyproxy.log")
        conf = os.path.join(folder, "tinyproxy.conf")
        with open(conf, "w") as f:
            f.write('Port %d\nListen 127.0.0.1\nTimeout 600\nLogFile "%s"\nLogLevel Connect\nMaxClients 20\n'
                    'Allow 127.0.0.1\n' % (port, log))
        proxy = subprocess.Popen(["tinyproxy", "-d", "-c", conf], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (proxy.kill(), proxy.wait()))
        # Listening before the engine's next try is counted on: a tinyproxy
        # that could not take its port says so here, not as a notice that
        # stays.
        try:
            wait_until(lambda: proxy.poll() is not None or accepts(port), what="tinyproxy listening")
            self.assertIsNone(proxy.poll(), "tinyproxy ended")
        except AssertionError:
            print((self.read(log) or b"(no tinyproxy log)").decode("utf-8", "replace"), file=sys.stderr)
            raise
        return log

    def test_a_proxy_that_does_not_work_is_said_until_it_works(self):
        if shutil.which("tinyproxy") is None:
            self.skipTest("tinyproxy is not installed")
        self.use_display(tray=False)
        if not self.read_aloud():
            self.skipTest("no session bus: the status window's texts cannot be read")
        port = refusing_port(self)

        def proxy_set(server):
            # The user's setting, as the proxy page saves it, and the link as
            # a change of it leaves it: the route to be found afresh.
            self.sql("INSERT OR REPLACE INTO system_table VALUES ('user_use_proxy', 1), ('user_use_sys_proxy', 0), "
                     "('user_proxy_ip', '127.0.0.1'), ('user_proxy_port', %d);" % port)
            self.sql("UPDATE connection_table SET conn_mode = 0, use_proxy = 1, proxy_ip = '127.0.0.1', "
                     "proxy_port = %d;" % port)
            self.server_port = server.port
            with open(os.path.join(self.root, "Loftra.app", "Contents", "Resources", "log_template",
                                   "syncfolder_c.debug"), "a") as f:
                f.write("connection_debug=6\n")
        # The server holds a poll with nothing new for as long as the engine
        # asks (400 s), as a real server does: the proxy's retry must not
        # wait for the poll's end.
        desk, folder, stored, logs = self.back_up_with_the_real_engine(
            proxy_set, scenario={"changes": "journal", "idle_hold": 400})
        # The backup goes on directly, and the status window says why the
        # proxy is not used.
        self.write_and_wait_stored(folder, stored, logs, "direct.bin", 20000)
        try:
            self.shows(desk.pid, self.NOTICE, within=True)
        except AssertionError:
            print(logs(), file=sys.stderr)
            raise
        engine_log = lambda: (self.read(os.path.join(self.root, "log", "daemon.log")) or b"").decode("utf-8", "replace")
        self.assertIn("The proxy 127.0.0.1:%d does not work: connection 1 goes without it." % port, engine_log())
        # The route found without the proxy is stored as the route; the
        # user's choice of the proxy stays, in the settings and on the link.
        wait_until(lambda: self.sql("SELECT conn_mode FROM connection_table;") not in ("", "0"),
                   what="the route stored")
        self.assertEqual("1|127.0.0.1|%d" % port, self.sql("SELECT use_proxy, proxy_ip, proxy_port FROM connection_table;"))
        self.assertEqual("1", self.sql("SELECT value FROM system_table WHERE key = 'user_use_proxy';"))

        # The proxy comes up on its port: the engine takes its route, and the
        # window says nothing of it any more.
        proxy_log = self.start_tinyproxy(port)
        try:
            wait_until(lambda: not any(self.NOTICE in t for t in self.texts(desk.pid)), timeout=300,
                       what="the notice gone")
        except AssertionError:
            print(logs() + "\n--- tinyproxy ---\n" + (self.read(proxy_log) or b"").decode("utf-8", "replace"),
                  file=sys.stderr)
            raise
        self.assertRegex(self.read(proxy_log).decode("utf-8", "replace"), r"CONNECT 127\.0\.0\.1:%d " % self.server_port)
        self.assertIn("The proxy 127.0.0.1:%d works again: connection 1 goes through it." % port, engine_log())
        self.write_and_wait_stored(folder, stored, logs, "proxied.bin", 20000)
        self.assertEqual("1", self.sql("SELECT use_proxy FROM connection_table;"))
        seconds, code = self.terminate(desk)
        self.assertEqual(0, code)


if __name__ == "__main__":
    desk_engine_test.main()
