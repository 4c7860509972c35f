#!/usr/bin/env python3
"""End-to-end tests of loftra-desk's tray icon as a process on an X server
of the test's own with trayer hosting the tray: the icon docks; its menu,
opened by a right click and read from the accessibility tree, lists Main
app, Help, About and Exit in that order, all off while the engine has not
reported its port and all on after it, with only Main app off in the
wizard; Exit ends the desk with 0. The icon file the desk opens, by strace:
the colour one, and with the monochrome option the black one on a light
desktop, then the white one as soon as a portal of the test's own signals
dark, and the black one again when it signals light.

    dbus-run-session -- desk_tray_test.py --desk PATH --watch PATH --bridge PATH --sysdb PATH --engine PATH

The test and the desk share the session bus it runs on: the accessibility
bus is found through it.
"""

import os
import re
import signal
import subprocess
import sys
import unittest

import desk_engine_test
from desk_controller_test import ControllerTestCase
from desk_engine_test import EngineTestCase
from desk_test import START_TIMEOUT, wait_until

ENTRIES = ["Main app", "Help", "About", "Exit"]
FAKE_PORTAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers", "fake_portal.py")


def entries_of(menu):
    """[(name, enabled, (x, y) of the middle)] of a menu's items."""
    import pyatspi
    out = []
    for i in range(menu.childCount):
        item = menu.getChildAtIndex(i)
        box = item.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        out.append((item.name, item.getState().contains(pyatspi.STATE_ENABLED),
                    (box.x + box.width // 2, box.y + box.height // 2)))
    return out


class TrayMixin:
    def use_tray(self):
        if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
            self.skipTest("run under dbus-run-session")
        self.use_display(tray=True)
        # Qt joins the accessibility bus only when it already runs: asking
        # the registry starts it.
        import pyatspi
        pyatspi.Registry.getDesktop(0).childCount
        self.env = dict(self.env, DBUS_SESSION_BUS_ADDRESS=os.environ["DBUS_SESSION_BUS_ADDRESS"],
                        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")

    def tray_icon(self, pid):
        """The docked icon's window: the desk's small visible window."""
        def find():
            for wid, (width, height) in self.display.sizes(pid).items():
                if 0 < width <= 64 and 0 < height <= 64:
                    return str(wid)
            return None
        return wait_until(find, what="the tray icon", timeout=START_TIMEOUT)

    def open_menu(self, pid):
        """Right click on the icon; the entries once the menu shows. A popup
        is no child of the application in the tree: it is announced as it
        shows."""
        import pyatspi
        from gi.repository import GLib
        menus = []

        def shown(event):
            try:
                if (event.detail1 == 1 and event.source.getRole() == pyatspi.ROLE_POPUP_MENU
                        and event.source.get_process_id() == pid):
                    menus.append(event.source)
            except Exception:  # gone meanwhile
                pass

        def arrived():
            context = GLib.MainContext.default()
            while context.iteration(False):
                pass
            return menus[-1] if menus else None

        pyatspi.Registry.registerEventListener(shown, "object:state-changed:showing")
        try:
            # A click that lands while the menu of the last one is still
            # closing opens nothing: the next one does.
            menu = None
            for attempt in range(3):
                self.click_icon(pid)
                try:
                    menu = wait_until(arrived, what="the tray menu", timeout=10)
                    break
                except AssertionError as e:
                    if attempt == 2:
                        # Whether a menu showed unannounced or the clicks went
                        # nowhere.
                        raise AssertionError("%s; the desk's windows: %s"
                                             % (e, self.display.described(pid, small=True))) from None
        finally:
            pyatspi.Registry.deregisterEventListener(shown, "object:state-changed:showing")
        return entries_of(menu)

    def click_icon(self, pid):
        wid = self.tray_icon(pid)
        # A window over the tray would take the click.
        for window in self.display.windows(pid):
            self.display.xdotool("windowmove", str(window), "400", "300")
        self.display.xdotool("mousemove", "--window", wid, "5", "5")
        self.display.xdotool("click", "3")

    def close_menu(self):
        self.display.xdotool("key", "Escape")

    def states(self, pid):
        entries = self.open_menu(pid)
        self.assertEqual(ENTRIES, [name for name, _, _ in entries])
        states = [enabled for _, enabled, _ in entries]
        self.close_menu()
        return states

    def strace_start(self):
        """The desk under strace, the file opens of its main thread logged
        (the icons are read there); strace ends with the desk's status."""
        self.opens = os.path.join(self.base, "opens.log")
        # LeakSanitizer cannot run under ptrace; the other desk tests check
        # the leaks.
        self.err = open(os.path.join(self.base, "desk.err"), "wb")
        self.addCleanup(self.err.close)
        env = dict(self.env, ASAN_OPTIONS=self.env.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
        process = subprocess.Popen(["strace", "-qq", "-e", "trace=openat", "-o", self.opens, self.desk],
                                   env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=self.err)
        self.started.append(process)
        return process

    def desk_pid(self, traced):
        return wait_until(lambda: int((self.read(self.pid_file) or b'pid="0"').split(b'"')[1]) or None,
                          what="the desk's pid")

    def opened_icons(self):
        text = (self.read(self.opens) or b"").decode("utf-8", "replace")
        return re.findall(r"images/tray/([a-z-]+)/normal\.png", text)


class LinkedTrayTest(TrayMixin, EngineTestCase):
    def test_entries_blocked_until_the_port_report_then_exit(self):
        self.use_tray()
        # The engine waits for a go before it reports its port.
        go = os.path.join(self.base, "go")
        engine = os.path.join(self.macos, "loftra-engine")
        with open(engine) as f:
            script = f.read()
        with open(engine, "w") as f:
            f.write(script.replace("#!/bin/sh\n", "#!/bin/sh\nwhile [ ! -e '%s' ]; do sleep 0.1; done\n" % go, 1))
        traced = self.strace_start()
        pid = self.desk_pid(traced)
        self.wait_log("start service requested")
        self.assertEqual([False] * 4, self.states(pid))
        with open(go, "w"):
            pass
        self.wait_log("tray entries unblocked")
        entries = self.open_menu(pid)
        self.assertEqual(ENTRIES, [name for name, _, _ in entries])
        self.assertEqual([True] * 4, [enabled for _, enabled, _ in entries])
        # The colour icon, the monochrome option being off.
        self.assertEqual({"normal"}, set(self.opened_icons()))

        x, y = entries[ENTRIES.index("Exit")][2]
        self.display.xdotool("mousemove", str(x), str(y))
        self.display.xdotool("click", "1")
        status = traced.wait(timeout=120)
        self.assertEqual(0, status, (self.read(os.path.join(self.base, "desk.err")) or b"")[-3000:])


class WizardTrayTest(TrayMixin, ControllerTestCase):
    def start_portal(self, scheme):
        portal = subprocess.Popen([sys.executable, FAKE_PORTAL, str(scheme)], env=self.env, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        self.started.append(portal)
        self.assertEqual("READY", portal.stdout.readline().strip())
        return portal

    def test_wizard_mode_leaves_only_main_app_off(self):
        self.use_tray()
        # The monochrome option on, on a desktop whose portal states no
        # preference, with a light palette.
        self.sql("INSERT OR REPLACE INTO system_table (key, value) VALUES ('use_black_white_icon', '1');")
        portal = self.start_portal(0)
        traced = self.strace_start()
        pid = self.desk_pid(traced)
        self.wait_window(pid, None)
        self.assertEqual([False, True, True, True], self.states(pid))
        # The tray is made before the settings are read, with the options'
        # defaults; once read, the option's icon replaces it.
        icons = self.opened_icons()
        self.assertEqual("mac-black", icons[-1], icons)
        self.assertNotIn("mac-white", icons)
        # The portal turns dark: the white icon, without a restart.
        portal.stdin.write("1\n")
        portal.stdin.flush()
        wait_until(lambda: self.opened_icons()[-1] == "mac-white", what="the white icon")
        portal.stdin.write("2\n")
        portal.stdin.flush()
        wait_until(lambda: self.opened_icons()[-1] == "mac-black", what="the black icon again")
        portal.stdin.close()
        os.kill(pid, signal.SIGTERM)
        self.assertEqual(0, traced.wait(timeout=120))


if __name__ == "__main__":
    desk_engine_test.main()
