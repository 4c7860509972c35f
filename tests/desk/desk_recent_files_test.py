#!/usr/bin/env python3
"""End-to-end test of loftra-desk's recent files as a process: completed
files the fake engine reports reach the history database, read back with
the sqlite3 shell, with the names, folder labels, full paths, actions and
times of each row, a rename under its new name, and no more than the 50
newest rows kept.

    desk_recent_files_test.py --desk PATH --watch PATH --bridge PATH --sysdb PATH --engine PATH [unittest arguments]

The desk runs from a private copy of the bundle with one linked connection
and one session stored, its engine the fake engine of tests/peers.
"""

import os
import subprocess

import desk_engine_test
from desk_engine_test import EngineTestCase
from desk_test import wait_until

SESSION = 7
FIRST_TIME = 1700000000


def completed(path, time, opt="", event_type=3):
    return {"notify": "recent_file", "session_id": SESSION, "path": path, "opt": opt, "is_dir": False,
            "event_type": event_type, "is_server": False, "report_time": time}


class RecentFilesTest(EngineTestCase):
    def history(self, statement):
        path = os.path.join(self.data, "db", "history.sqlite")
        return subprocess.run(["sqlite3", "-batch", "-cmd", ".timeout 10000", path, statement], check=True, capture_output=True,
                              text=True).stdout.strip()

    def has_row_at(self, time):
        """Whether a row of that time is in; the file may not be made yet."""
        try:
            return self.history("SELECT count(*) FROM history_table WHERE update_time = %d;" % time) == "1"
        except subprocess.CalledProcessError:
            return False

    def test_completed_files_reach_the_history(self):
        folder = os.path.join(self.home, "Docs")
        os.makedirs(folder)
        self.sql("INSERT INTO session_table (id, conn_id, share_name, remote_path, view_id, node_id, sync_folder) "
                 "VALUES (%d, 1, 'home', '/', 3, 0, '%s');" % (SESSION, folder))
        # Sixty completions, then a change and a rename: the history keeps
        # the newest 50, the last two among them.
        notices = [completed("/n/f%d.txt" % i, FIRST_TIME + i) for i in range(1, 61)]
        notices.append(completed("/a/b.txt", FIRST_TIME + 100))
        notices.append(completed("/a/b.txt", FIRST_TIME + 101, opt="/a/c.txt", event_type=4))
        self.install_fake_engine({"notices": notices})
        desk = self.start_desk()
        self.wait_started(desk)
        wait_until(lambda: self.has_row_at(FIRST_TIME + 101), what="the rename's history row")
        rows = self.history("SELECT name, sync_folder, path, opt, session_id, update_time, action, is_dir "
                            "FROM history_table ORDER BY id DESC LIMIT 2;").splitlines()
        self.assertEqual(["c.txt|Docs|%s/a/b.txt|%s/a/c.txt|%d|%d|20|0" % (folder, folder, SESSION, FIRST_TIME + 101),
                          "b.txt|Docs|%s/a/b.txt||%d|%d|17|0" % (folder, SESSION, FIRST_TIME + 100)], rows)
        self.assertEqual("50|%d" % (FIRST_TIME + 13),
                         self.history("SELECT count(*), min(update_time) FROM history_table;"))
        seconds, status = self.terminate(desk)
        self.assertEqual(0, status)


if __name__ == "__main__":
    desk_engine_test.main()
