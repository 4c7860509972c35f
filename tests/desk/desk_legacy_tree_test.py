#!/usr/bin/env python3
"""loftra-desk as a process with an old data tree under its HOME and no
settings database of its own: a tree at level 5 upgraded at start, a start
after a level 11 that failed completing it, and a refused tree leaving the
desk usable once the failure box is answered.

    desk_legacy_tree_test.py --desk PATH --watch PATH --bridge PATH --sysdb PATH [unittest arguments]

Each test runs the desk from a private copy of the bundle with a HOME of its
own (desk_test's DeskTestCase); the old tree is built with the sqlite3
shell from the SQL texts of lib/libclientupdater/tests/data. Windows are
real, on Xvfb, answered with xdotool.
"""

import argparse
import os
import signal
import subprocess
import sys
import unittest

import desk_controller_test
import desk_test
from desk_controller_test import ControllerTestCase, tree_digest
from desk_test import START_TIMEOUT

DATA = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "lib", "libclientupdater", "tests",
                    "data")


def sql(db, statements):
    # On standard input: a text that begins with a comment is no option.
    return subprocess.run(["sqlite3", db], input=statements, check=True, capture_output=True,
                          text=True).stdout.strip()


def data_text(*names):
    text = ""
    for name in names:
        with open(os.path.join(DATA, name)) as f:
            text += f.read()
    return text


class LegacyTreeTest(ControllerTestCase):
    BOX_TITLE = "Loftra Backup"

    def setUp(self):
        super().setUp()
        # The desk's own settings database is what sends it to the old tree.
        os.unlink(self.sys_db)
        self.old = os.path.join(self.home, ".Loftra")
        self.old_sys = os.path.join(self.old, "db", "sys.sqlite")
        self.use_display()

    def stage(self, settings, event, template=True):
        """Sessions 1 and 2 with an event database and a black list, the
        settings database from the SQL `settings`."""
        os.makedirs(os.path.join(self.old, "db"))
        sql(self.old_sys, settings)
        for name in ("1", "2"):
            session = os.path.join(self.old, "session", name)
            os.makedirs(os.path.join(session, "db"))
            os.makedirs(os.path.join(session, "conf"))
            sql(os.path.join(session, "db", "event-db.sqlite"), event)
            with open(os.path.join(session, "conf", "blacklist.filter"), "w") as f:
                f.write("black " + name)
        if template:
            self.write_template()

    def write_template(self):
        os.makedirs(os.path.join(self.old, "Loftra.app", "conf"), exist_ok=True)
        with open(os.path.join(self.old, "Loftra.app", "conf", "force-hash-check-list.filter"), "w") as f:
            f.write("force list")

    def level(self, db):
        return sql(db, "SELECT value FROM system_table WHERE key = 'release_version';")

    def start_to_wizard(self):
        """A start that goes through: the wizard opens over a fresh settings
        database of this release; then SIGTERM."""
        logged = len(self.log_text())
        desk = self.start_desk()
        try:
            self.wait_window(desk.pid)
        except AssertionError as e:
            raise AssertionError("%s; exit %r; the log of this start:\n%s\nits error output:\n%s"
                                 % (e, desk.poll(), self.log_text()[logged:][-6000:], self.desk_errors(desk))) from None
        self.assertEqual("21", self.level(self.sys_db))
        desk.send_signal(signal.SIGTERM)
        self.assertEqual(0, desk.wait(timeout=START_TIMEOUT))
        self.assertNotIn("Update Failed", self.log_text()[logged:])

    def start_to_failure_box(self, keys):
        desk = self.start_desk()
        box = next(iter(self.wait_window(desk.pid, self.BOX_TITLE)))
        self.wait_log("###### Update Failed. ######")
        self.display.xdotool("windowfocus", "--sync", str(box))
        self.display.xdotool("key", "--clearmodifiers", *keys)
        return desk

    def test_a_tree_at_level_five_is_upgraded_at_start(self):
        event = data_text("legacy-event-6.sql") + "UPDATE config_table SET value = 5;"
        self.stage(data_text("legacy-sys-5.sql"), event)
        self.start_to_wizard()
        self.assertEqual("13", self.level(self.old_sys))
        relocated = os.path.join(self.old, "data", "db", "sys.sqlite")
        self.assertEqual("14", self.level(relocated))
        self.assertEqual("1|1|0 4|1|0", sql(relocated, "SELECT id, ssl_allow_untrust, package_version FROM "
                                                       "connection_table ORDER BY id;").replace("\n", " "))
        self.assertEqual("8", sql(os.path.join(self.old, "session", "1", "db", "event-db.sqlite"),
                                  "SELECT value FROM config_table WHERE key = 'version';"))
        with open(os.path.join(self.old, "data", "session", "2", "conf", "blacklist.filter")) as f:
            self.assertEqual("black 2", f.read())

    def test_a_start_after_a_failed_level_eleven_completes_it(self):
        self.stage(data_text("legacy-sys-10.sql", "legacy-sys-11.sql"), data_text("legacy-event-7.sql"),
                   template=False)
        # Without the template level 11 fails after converting the event
        # databases; Exit leaves everything where it is.
        desk = self.start_to_failure_box(["Tab", "space"])
        self.assertEqual(255, desk.wait(timeout=START_TIMEOUT))
        self.assertEqual("11", self.level(self.old_sys))
        event = os.path.join(self.old, "session", "1", "db", "event-db.sqlite")
        self.assertEqual("8", sql(event, "SELECT value FROM config_table WHERE key = 'version';"))
        self.assertFalse(os.path.exists(self.sys_db))

        self.write_template()
        self.start_to_wizard()
        self.assertEqual("13", self.level(self.old_sys))
        self.assertEqual("14", self.level(os.path.join(self.old, "data", "db", "sys.sqlite")))
        self.assertEqual("/ /a.txt /dir/gone", sql(event, "SELECT group_concat(path, ' ') FROM "
                                                          "(SELECT path FROM event_table ORDER BY id);"))

    def test_a_refused_tree_leaves_the_desk_usable(self):
        self.stage(data_text("legacy-sys-5.sql") + "UPDATE system_table SET value = 4 WHERE key = "
                   "'release_version';", data_text("legacy-event-6.sql"))
        before = tree_digest(self.old)
        desk = self.start_to_failure_box(["Return"])
        self.wait_log("User click continue btn")
        self.wait_window(desk.pid)
        self.assertEqual("21", self.level(self.sys_db))
        desk.send_signal(signal.SIGTERM)
        self.assertEqual(0, desk.wait(timeout=START_TIMEOUT))
        self.assertEqual(before, tree_digest(self.old))
        # The next start has a settings database of its own: the old tree is
        # not looked at again.
        self.start_to_wizard()
        self.assertEqual(before, tree_digest(self.old))


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--desk", required=True)
    parser.add_argument("--watch", required=True)
    parser.add_argument("--bridge", required=True)
    parser.add_argument("--sysdb", required=True)
    args, rest = parser.parse_known_args()
    desk_test.DESK, desk_test.WATCH, desk_test.BRIDGE = (os.path.abspath(p)
                                                         for p in (args.desk, args.watch, args.bridge))
    desk_controller_test.SYSDB = os.path.abspath(args.sysdb)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
