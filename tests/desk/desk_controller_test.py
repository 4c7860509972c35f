#!/usr/bin/env python3
"""End-to-end tests of loftra-desk's controller as a process: the first
window with and without a stored connection, the engine-notification
listener, a second start bringing the window forward, and the choice after
a failed upgrade of the local data.

    desk_controller_test.py --desk PATH --watch PATH --bridge PATH --sysdb PATH [unittest arguments]

Each test runs the desk from a private copy of the bundle (desk_test's
DeskTestCase), its settings database seeded with loftra-sysdb and sqlite3.
Windows are real: Xvfb on a display of the test's own, trayer as the tray
host where a test needs one, xdotool to find, focus and type into them.
"""

import argparse
import ctypes
import ctypes.util
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

import desk_test
import display
from display import stop
from desk_test import DeskTestCase, START_TIMEOUT, children, wait_until

SYSDB = None  # set by main()


class Display(display.Display):
    """Xvfb on a free display, with trayer as the tray host when asked."""

    def __init__(self, tray):
        super().__init__(tray, START_TIMEOUT)

    def sizes(self, pid, name=None):
        """The visible windows of `pid` (named `name` when given), tray icons
        included, as {id: (width, height)}."""
        args = ["search", "--onlyvisible", "--pid", str(pid)]
        if name is not None:
            args += ["--name", "^%s$" % re.escape(name)]
        found = {}
        for wid in self.xdotool(*args).split():
            match = re.search(r"Geometry: (\d+)x(\d+)", self.xdotool("getwindowgeometry", wid))
            if match:
                found[int(wid)] = (int(match.group(1)), int(match.group(2)))
        return found

    def windows(self, pid, name=None):
        """The visible windows of `pid` (named `name` when given) larger than
        a tray icon, as {id: (width, height)}."""
        return {wid: size for wid, size in self.sizes(pid, name).items() if size[0] > 64 and size[1] > 64}

    def described(self, pid, small=False):
        """`pid`'s visible windows with their titles and sizes, for a failure's
        message; with `small`, tray icons and the like too."""
        found = self.sizes(pid) if small else self.windows(pid)
        return ["%d %r %dx%d" % (wid, self.xdotool("getwindowname", str(wid)), *size)
                for wid, size in sorted(found.items())]

    def focused(self):
        return int(self.xdotool("getwindowfocus") or 0)

    def close_window(self, wid):
        """Asks the window to close as a window manager's close button does
        (WM_DELETE_WINDOW); xdotool's windowclose would destroy it."""
        x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(XEvent)]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.name.encode())
        if not display:
            raise AssertionError("cannot open display " + self.name)
        event = XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = wid
        event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(display, wid, 0, 0, ctypes.byref(event))
        x11.XFlush(display)
        x11.XCloseDisplay(display)

class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def tree_digest(top):
    """Every file below `top` with its sha256, and every folder."""
    found = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs:
            found[os.path.relpath(os.path.join(folder, name), top) + "/"] = ""
        for name in files:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, top)] = sha256(path)
    return found


# A folder chain deeper than a path can name: a removal by path stops in it,
# whoever runs it (permissions would not stop root).
DEEP_LEVELS = 24
DEEP_NAME = "d" * 200


def make_unremovable(folder):
    os.makedirs(os.path.join(folder, "deep"))
    fd = os.open(os.path.join(folder, "deep"), os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(DEEP_LEVELS):
        os.mkdir(DEEP_NAME, dir_fd=fd)
        deeper = os.open(DEEP_NAME, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = deeper
    os.close(fd)


def remove_chain(folder):
    """Removes what make_unremovable made, so the test's folder can go."""
    def remove_below(fd):
        try:
            deeper = os.open(DEEP_NAME, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        except FileNotFoundError:
            return
        remove_below(deeper)
        os.close(deeper)
        os.rmdir(DEEP_NAME, dir_fd=fd)
    path = os.path.join(folder, "deep")
    if os.path.isdir(path):
        fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
        remove_below(fd)
        os.close(fd)


class ControllerTestCase(DeskTestCase):
    """A bundle of its own, its settings database made by loftra-sysdb."""

    def setUp(self):
        super().setUp()
        self.data = os.path.join(self.root, "data")
        self.sys_db = os.path.join(self.data, "db", "sys.sqlite")
        self.sessions = os.path.join(self.data, "session")
        subprocess.run([SYSDB, "--db", self.sys_db, "init"], check=True, capture_output=True)
        self.display = None

    def use_display(self, tray=False):
        self.display = Display(tray)
        self.addCleanup(self.display.close)
        self.env = dict(self.env, DISPLAY=self.display.name, QT_QPA_PLATFORM="xcb",
                        DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.base, "no-bus"))

    def sql(self, statement):
        return subprocess.run(["sqlite3", "-cmd", ".timeout 10000", self.sys_db, statement], check=True, capture_output=True,
                              text=True).stdout.strip()

    def link_connections(self, count=1):
        for n in range(count):
            self.sql("INSERT INTO connection_table (server_name, hb_id, username, linked, package_version) "
                     "VALUES ('nas%d.example', 'hb-%d', 'user', 1, 4300);" % (n, n))

    def wait_window(self, pid, name=None, timeout=START_TIMEOUT):
        return wait_until(lambda: self.display.windows(pid, name), timeout=timeout,
                          what="a window of %d named %r" % (pid, name))

    def client_confs(self):
        return [os.path.join(folder, name) for folder, _, files in os.walk(self.base)
                for name in files if name == "client.conf"]


class FirstWindowTest(ControllerTestCase):
    def test_empty_database_opens_the_wizard_whose_close_ends_the_desk(self):
        self.use_display()
        desk = self.start_desk()
        self.wait_pid_file(desk)
        windows = self.wait_window(desk.pid)
        self.assertEqual(1, len(windows), windows)
        # No engine was prepared, and the bridge is the desk's only child.
        self.assertEqual([], self.client_confs())
        self.assertEqual([self.bridge_of(desk)], children(desk.pid))
        self.display.close_window(next(iter(windows)))
        self.assertEqual(0, desk.wait(timeout=START_TIMEOUT))
        self.assertIn("quit loftra", self.log_text())
        self.assertFalse(os.path.exists(self.pid_file))

    def test_linked_connection_listens_for_the_engine_on_loopback(self):
        self.link_connections()
        desk = self.start_desk()
        self.wait_pid_file(desk)

        def listening():
            out = subprocess.run(["ss", "-ltnpH"], capture_output=True, text=True, check=True).stdout
            return [int(m.group(1)) for m in re.finditer(r"127\.0\.0\.1:(\d+)\s.*pid=%d," % desk.pid, out)]
        ports = wait_until(listening, what="the desk's listening port")
        self.assertEqual(1, len(ports), ports)
        self.assertGreaterEqual(ports[0], 1024)
        desk.send_signal(signal.SIGTERM)
        self.assertEqual(0, desk.wait(timeout=START_TIMEOUT))


class SecondStartTest(ControllerTestCase):
    def test_second_start_shows_the_status_window(self):
        self.use_display(tray=True)
        self.link_connections()
        first = self.start_desk()
        self.wait_pid_file(first)
        self.wait_log("Loftra UI startup")
        # With a tray the desk starts in it, without a window.
        wait_until(lambda: "device_uuid is" in self.log_text(), what="the end of the start")
        self.assertEqual({}, self.display.windows(first.pid, "Loftra Backup"))
        # How fast it comes (goal 3 s) is bench/desk_controller.py's to
        # measure: a loaded test machine says nothing about it.
        second = self.start_desk()
        window = next(iter(self.wait_window(first.pid, "Loftra Backup")))
        self.assertEqual(0, second.wait(timeout=START_TIMEOUT))
        # Closing it leaves the desk in the tray, where the next start finds it.
        self.display.close_window(window)
        wait_until(lambda: not self.display.windows(first.pid, "Loftra Backup"), what="the window to close")
        third = self.start_desk()
        self.assertEqual(0, third.wait(timeout=START_TIMEOUT))
        self.wait_window(first.pid, "Loftra Backup")
        self.assertIsNone(first.poll())
        first.send_signal(signal.SIGTERM)
        self.assertEqual(0, first.wait(timeout=START_TIMEOUT))

    def test_second_start_brings_the_wizard_forward(self):
        self.use_display()
        first = self.start_desk()
        self.wait_pid_file(first)
        wizard = next(iter(self.wait_window(first.pid)))
        # Another client's window takes the focus.
        other = subprocess.Popen(["xmessage", "-name", "other", "other"], env=self.display.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(stop, other)
        other_window = int(wait_until(lambda: self.display.xdotool("search", "--onlyvisible", "--classname",
                                                                   "other").split()[:1], what="xmessage")[0])
        self.display.xdotool("windowfocus", "--sync", str(other_window))
        # The pointer passes over the wizard, as a user's would: without a
        # window manager Qt asks for the focus with the time of the last
        # event it saw, and the server refuses a request older than the
        # last focus change. The pointer goes to the window's middle: near a
        # corner of the (smaller) wizard it may rest on the other window.
        self.display.xdotool("mousemove", "--sync", "--window", str(wizard), "300", "200")
        self.assertEqual(other_window, self.display.focused())
        second = self.start_desk()
        self.assertEqual(0, second.wait(timeout=START_TIMEOUT))
        wait_until(lambda: self.display.focused() == wizard, what="the wizard to take the focus")
        first.send_signal(signal.SIGTERM)
        self.assertEqual(0, first.wait(timeout=START_TIMEOUT))


class RestartTest(ControllerTestCase):
    """The welcome page's language menu, picked as a user picks it: the desk
    stores the language and starts a copy of itself in it."""

    LANGUAGE_BUTTON = (386, 356)  # design position on the welcome page

    def pid_in_file(self):
        match = re.fullmatch(rb'pid="(\d+)"\n', self.read(self.pid_file) or b"")
        return int(match.group(1)) if match else None

    def pick_language(self, pid, wizard, index):
        """Opens the menu and takes its entry `index` (0 the system's own)."""
        self.display.xdotool("mousemove", "--sync", "--window", str(wizard), *map(str, self.LANGUAGE_BUTTON))
        self.display.xdotool("click", "1")
        menu = wait_until(lambda: [w for w in self.display.sizes(pid) if w != wizard], what="the language menu")
        self.display.xdotool("key", "--window", str(menu[0]), *(["Down"] * (index + 1) + ["Return"]))

    def test_three_restarts_in_a_row_each_leave_a_running_desk(self):
        self.use_display()
        first = self.start_desk()
        self.wait_pid_file(first)
        running = first.pid
        for index, code in ((5, "deu"), (6, "enu"), (7, "esn")):
            wizard = next(iter(self.wait_window(running)))
            self.pick_language(running, wizard, index)
            new = wait_until(lambda: self.pid_in_file() not in (None, running) and self.pid_in_file(),
                             what="the %s copy's pid file" % code)
            # The old copy has ended; the new one runs and shows its wizard.
            wait_until(lambda: not desk_test.alive(running), what="copy %d to end" % running)
            self.wait_window(new)
            self.assertTrue(desk_test.alive(new), self.desk_errors(first))
            self.assertEqual(code, self.sql("SELECT value FROM system_table WHERE key = 'language';"))
            running = new
        self.assertEqual(0, first.wait(timeout=START_TIMEOUT))
        self.assertEqual(3, self.log_text().count("runs; this one quits"))
        os.kill(running, signal.SIGTERM)
        wait_until(lambda: not desk_test.alive(running), what="the last copy to end")
        self.assertFalse(os.path.exists(self.pid_file))


class FailedUpgradeTest(ControllerTestCase):
    """A settings database at a level the upgrade refuses, a session folder
    beside it; the box answered with the keyboard."""

    BOX_TITLE = "Loftra Backup"

    def setUp(self):
        super().setUp()
        self.sql("UPDATE system_table SET value = '5' WHERE key = 'release_version';")
        os.makedirs(os.path.join(self.sessions, "7"))
        with open(os.path.join(self.sessions, "7", "event.db"), "wb") as f:
            f.write(b"the session's events")
        self.use_display()

    def start_and_answer(self, keys):
        before = {"db": tree_digest(os.path.join(self.data, "db")), "session": tree_digest(self.sessions)}
        desk = self.start_desk()
        box = next(iter(self.wait_window(desk.pid, self.BOX_TITLE)))
        self.box = box
        self.wait_log("###### Update Failed. ######")
        self.display.xdotool("windowfocus", "--sync", str(box))
        if keys:
            self.display.xdotool("key", "--clearmodifiers", *keys)
        return desk, before

    def test_continue_moves_the_old_data_aside_and_opens_the_wizard(self):
        # A missing session folder counts as moved.
        for sessions in (True, False):
            with self.subTest(sessions=sessions):
                if not sessions:
                    self.doCleanups()
                    self.setUp()
                    shutil.rmtree(self.sessions)
                desk, before = self.start_and_answer(["Return"])
                self.wait_log("User click continue btn")

                # The box may still be mapped while the data is moved: the
                # wizard is a window that comes once the box is gone.
                def after_the_box():
                    found = self.display.windows(desk.pid)
                    return None if self.box in found else found
                wizard = wait_until(after_the_box, timeout=START_TIMEOUT, what="the wizard after the box")
                self.assertEqual(1, len(wizard), wizard)
                self.assertEqual(before["db"]["sys.sqlite"], sha256(self.sys_db + ".broken"))
                if sessions:
                    self.assertEqual(before["session"], tree_digest(self.sessions + ".broken"))
                else:
                    self.assertFalse(os.path.exists(self.sessions + ".broken"))
                self.assertFalse(os.path.exists(self.sessions))
                # A fresh database at this release's level, with no connection.
                self.assertEqual("21", self.sql("SELECT value FROM system_table WHERE key = 'release_version';"))
                self.assertEqual("0", self.sql("SELECT count(*) FROM connection_table;"))
                desk.send_signal(signal.SIGTERM)
                self.assertEqual(0, desk.wait(timeout=START_TIMEOUT))

    def test_continue_that_cannot_move_ends_with_everything_in_place(self):
        make_unremovable(self.sessions + ".broken")
        self.addCleanup(remove_chain, self.sessions + ".broken")
        desk, before = self.start_and_answer(["Return"])
        self.wait_log("###### Backup system DB and session folder failed. ######")
        # The warning with the code, answered too.
        warning = next(iter(self.wait_window(desk.pid, self.BOX_TITLE)))
        self.display.xdotool("windowfocus", "--sync", str(warning))
        self.display.xdotool("key", "--clearmodifiers", "Return")
        self.assertEqual(255, desk.wait(timeout=START_TIMEOUT))
        self.assertIn("Failed to backup broken data.", self.log_text())
        self.assertEqual(before["db"], tree_digest(os.path.join(self.data, "db")))
        self.assertEqual(before["session"], tree_digest(self.sessions))
        self.assertFalse(os.path.exists(self.sys_db + ".broken"))
        self.assertFalse(os.path.exists(self.pid_file))

    def test_exit_ends_with_nothing_moved(self):
        desk, before = self.start_and_answer(["Tab", "space"])
        self.assertEqual(255, desk.wait(timeout=START_TIMEOUT))
        self.assertIn("User click exit btn, terminate loftra process.", self.log_text())
        self.assertEqual(before["db"], tree_digest(os.path.join(self.data, "db")))
        self.assertEqual(before["session"], tree_digest(self.sessions))
        self.assertFalse(os.path.exists(self.pid_file))

    def test_sigterm_ends_the_box_and_the_desk_with_nothing_moved(self):
        desk, before = self.start_and_answer([])
        desk.send_signal(signal.SIGTERM)
        self.assertEqual(0, desk.wait(timeout=START_TIMEOUT))
        self.assertEqual(before["session"], tree_digest(self.sessions))
        self.assertFalse(os.path.exists(self.sys_db + ".broken"))
        self.assertNotIn("User click", self.log_text())
        self.assertIn("quit loftra", self.log_text())


class LockHolder:
    """The sqlite3 shell holding an exclusive lock on a database, as another
    program writing it would, until release()."""

    def __init__(self, db):
        self.shell = subprocess.Popen(["sqlite3", db], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.shell.stdin.write("BEGIN EXCLUSIVE;\nUPDATE system_table SET value = value WHERE key = 'release_version';\n"
                               "SELECT 'held';\n")
        self.shell.stdin.flush()
        assert self.shell.stdout.readline().strip() == "held"

    def release(self):
        if self.shell.poll() is None:
            self.shell.stdin.write("COMMIT;\n.quit\n")
            self.shell.stdin.close()
            self.shell.wait(timeout=START_TIMEOUT)
            self.shell.stdout.close()


class BusySettingsTest(ControllerTestCase):
    """A linked settings database that another program holds locked while
    the desk starts: it is waited for, and never set aside for being busy."""

    def setUp(self):
        super().setUp()
        self.link_connections()
        with open(os.path.join(self.macos, "..", "Resources", "log_template", "syncfolder_c.debug"), "a") as f:
            f.write("client_updater_core=6\n")
        self.holder = LockHolder(self.sys_db)
        self.addCleanup(self.holder.release)

    def sleeping(self, pid):
        """True when a thread of `pid` sleeps (SQLite's wait for a lock)."""
        for task in os.listdir("/proc/%d/task" % pid):
            try:
                with open("/proc/%d/task/%s/syscall" % (pid, task)) as f:
                    if f.read().split()[0] in ("35", "230"):  # nanosleep, clock_nanosleep
                        return True
            except (OSError, IndexError):
                pass
        return False

    def test_a_brief_lock_is_waited_for(self):
        desk = self.start_desk()
        # Released once the upgrade waits for the lock, or has given up.
        self.wait_log("ClientUpdaterCore::Update start")
        wait_until(lambda: self.sleeping(desk.pid) or "Update Failed" in self.log_text(),
                   what="the desk at the locked settings")
        self.holder.release()
        self.wait_started(desk)
        self.assertNotIn("Update Failed", self.log_text())
        self.assertFalse(os.path.exists(self.sys_db + ".broken"))
        self.assertEqual("1", self.sql("SELECT count(*) FROM connection_table;"))
        desk.send_signal(signal.SIGTERM)
        self.assertEqual(0, desk.wait(timeout=START_TIMEOUT))

    def test_continue_past_the_wait_keeps_a_locked_database(self):
        self.use_display()
        desk = self.start_desk()
        box = next(iter(self.wait_window(desk.pid, FailedUpgradeTest.BOX_TITLE)))
        self.display.xdotool("windowfocus", "--sync", str(box))
        self.display.xdotool("key", "--clearmodifiers", "Return")
        self.wait_log("is in use or cannot be read: kept as it is")
        self.holder.release()
        self.assertFalse(os.path.exists(self.sys_db + ".broken"))
        self.assertFalse(os.path.exists(self.sessions + ".broken"))
        self.assertEqual("1", self.sql("SELECT count(*) FROM connection_table;"))
        desk.send_signal(signal.SIGTERM)
        self.assertEqual(0, desk.wait(timeout=START_TIMEOUT))


def main():
    global SYSDB
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--desk", required=True)
    parser.add_argument("--watch", required=True)
    parser.add_argument("--bridge", required=True)
    parser.add_argument("--sysdb", required=True)
    args, rest = parser.parse_known_args()
    desk_test.DESK, desk_test.WATCH, desk_test.BRIDGE = (os.path.abspath(p)
                                                         for p in (args.desk, args.watch, args.bridge))
    SYSDB = os.path.abspath(args.sysdb)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
