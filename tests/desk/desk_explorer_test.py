#!/usr/bin/env python3
"""End-to-end test of loftra-desk's restore explorer as a process on an X
server of the test's own: the status window's explorer button opens the
explorer on the model storage server over TLS, which holds $T/root/a/f.txt
in two versions; the first listing's requests, a time between the versions
chosen on the time line and f.txt restored in place as it was then (bytes
and time, the session unwatched around the restore by the fake engine), the
file downloaded where the save dialog is told, the server stopped and a
folder opened (the error sheet, then the status window back), an unlink
in the preferences while a restore runs (the queue aborted), and the folder
a restored as it was while it holds a newer local edit, a private file and
has lost a link (the edit kept as a conflict copy, the file private, the
link a link).

    desk_explorer_test.py --desk PATH --watch PATH --bridge PATH --sysdb PATH [unittest arguments]

With LOFTRA_SCREENSHOTS set, pictures of the open window and of the loading
sheet are kept there.
"""

import os
import re
import subprocess
import sys
import time

import desk_controller_test
from desk_engine_test import EngineTestCase
from desk_test import START_TIMEOUT, wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers"))
import harness  # noqa: E402
import storage_server  # noqa: E402

SESSION_ID = 7
VIEW = 7
KEY = "explorer-5ession"
DAY = 86400
# The first row of the file table, and the middle of the loading sheet's
# icon, in the window.
ROW_Y = 110
LOADING_ICON = (436, 350)
V1, V2 = b"the first version\n", b"the second version, longer\n"


def signature(cert):
    """The certificate's signature as the connection pins it: the value
    `openssl x509 -text` prints, without blanks."""
    text = subprocess.run(["openssl", "x509", "-noout", "-text", "-in", cert], capture_output=True, text=True,
                          check=True).stdout
    return re.match(r"[0-9a-f:\s]*", text[text.rindex("Signature Value:") + len("Signature Value:"):]).group(0) \
        .replace(" ", "").replace("\n", "").replace("\t", "")


class ExplorerCase(EngineTestCase):
    """$T/root/a/f.txt on the model server in two versions, the desk linked
    to it with $T/root backed up, on an X server without a tray."""

    # Steps of the model server's actions besides the first listing's wait.
    actions = {}
    # More items of $T/root/a on the server: name -> the model's fields.
    more_in_a = {}

    def setUp(self):
        super().setUp()
        self.use_display(tray=False)
        # The explorer and its queue, and the supervisor, log at info level.
        level = os.path.join(self.root, "Loftra.app", "Contents", "Resources", "log_template", "syncfolder_c.debug")
        with open(level, "a") as f:
            f.write("default_component=6\ndaemon_mgr_debug=6\n")
        # The explorer's paths are the local ones below the backup root.
        self.top = os.path.realpath(self.base)
        self.folder = os.path.join(self.top, "root")
        os.makedirs(os.path.join(self.folder, "a"))
        self.now = int(time.time())
        self.t1 = self.now - 10 * DAY
        self.m1, self.m2 = self.t1 - 1000, self.now - 3000
        server_dir = os.path.join(self.base, "server")
        os.makedirs(server_dir)
        remote = "/backup" + self.folder + "/a/f.txt"
        self.server = harness.StorageServer(server_dir, {
            "sessions": [KEY], "clock": self.t1,
            # The opening's first listing waits: long enough for two equal
            # pictures of the loading sheet in a row even on a loaded machine,
            # where each picture takes a second or more.
            "actions": dict({"list": [{"delay": 8}, {}]}, **self.actions),
            "tree": {str(VIEW): dict({remote: {"content": V1.decode(), "mtime": self.m1}},
                                     **{"/backup" + self.folder + "/a/" + name: dict(fields, mtime=self.m1)
                                        for name, fields in self.more_in_a.items()})}})
        self.addCleanup(self.server.close)
        # The second version, as another client, a few minutes ago.
        self.model({"action": "model_clock", "time": self.now - 300})
        self.model({"action": "model_put", "path": remote, "content": V2.decode(), "mtime": self.m2})
        self.model({"action": "model_clock", "time": 0})

        self.sql("DELETE FROM connection_table;")
        self.sql("INSERT INTO connection_table (id, conn_mode, server_name, server_ip, server_port, username, hb_id, "
                 "session, protocol_version, computer_name, use_ssl, ssl_allow_untrust, ssl_signature, linked, "
                 "package_version) VALUES (1, 1, '127.0.0.1', '127.0.0.1', %d, 'alice', 'hb-x', '%s', 70, 'pc', 1, 1, "
                 "'%s', 1, 4350);" % (self.server.port, KEY, signature(harness.certificate()[0])))
        self.sql("INSERT INTO session_table (id, conn_id, share_name, remote_path, view_id, node_id, sync_folder) "
                 "VALUES (%d, 1, 'share', '/backup', %d, 0, '%s');" % (SESSION_ID, VIEW, self.folder))
        subprocess.run([desk_controller_test.SYSDB, "--db", self.sys_db, "set", "backup_remote_path",
                        "/share/backup"], check=True, capture_output=True)

    def model(self, request):
        client = storage_server._Client(self.server.port)
        try:
            client.request(storage_server.SCMD_REQUEST, dict(request, session=KEY, view_id=VIEW))
            reply = client.recv()
        finally:
            client.conn.sock.close()
        self.assertNotIn("error", reply, reply)

    def picture(self, wid):
        return subprocess.run(["import", "-window", str(wid), "png:-"], env=self.display.env,
                              capture_output=True, check=True).stdout

    def keep(self, name, picture):
        shots = os.environ.get("LOFTRA_SCREENSHOTS")
        if shots:
            with open(os.path.join(shots, name), "wb") as f:
                f.write(picture)

    def click(self, wid, x, y, times=1):
        self.display.xdotool("mousemove", "--window", str(wid), str(x), str(y), "click", "--repeat", str(times),
                             "--delay", "80", "1")

    def pixel(self, wid, x, y):
        """(r, g, b) of one pixel of the window's picture."""
        return self.pixel_of(self.picture(wid), x, y)

    def explorer_button(self, wid):
        """Whether the status window shows the blue explorer button."""
        r, g, b = self.pixel(wid, 260, 112)
        return b > 200 and r < 100

    def lists(self):
        return [r["request"] for r in self.server.records()
                if r.get("event") == "request" and r.get("action") == "list"]

    def root_picture(self):
        return subprocess.run(["import", "-window", "root", "png:-"], env=self.display.env,
                              capture_output=True, check=True).stdout

    def type_into(self, wid, text):
        """Gives the window the keyboard, then types `text` over what its
        focused field holds, and Return."""
        self.display.xdotool("windowfocus", str(wid))
        wait_until(lambda: self.display.focused() == wid, what="the keyboard in window %d" % wid)
        self.display.xdotool("key", "ctrl+a")
        self.display.xdotool("type", "--delay", "20", text)
        self.display.xdotool("key", "Return")

    @staticmethod
    def pixel_of(picture, x, y):
        """(r, g, b) of one pixel of a picture."""
        out = subprocess.run(["convert", "png:-", "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-"],
                             input=picture, capture_output=True, check=True).stdout.decode()
        return tuple(int(v) for v in re.search(r"\((\d+),(\d+),(\d+)", out).groups())

    def loading(self, picture):
        """Whether the loading sheet is up: its icon's blue in the middle."""
        r, g, b = self.pixel_of(picture, *LOADING_ICON)
        return b > 200 and r < 100

    def settle(self, wid, what, loading=False):
        """Waits until two pictures of the window in a row are the same (a
        fade or a repaint is over) and show the loading sheet or not, as
        `loading` says (None: either); the last picture."""
        last = [None]

        def same():
            picture = self.picture(wid)
            if picture == last[0] and loading in (None, self.loading(picture)):
                return picture
            last[0] = picture
            time.sleep(0.2)
            return None
        return wait_until(same, what=what)

    def wait_or_describe(self, desk, condition, what):
        """wait_until, with the desk's windows in the failure's message."""
        try:
            return wait_until(condition, what=what)
        except AssertionError as e:
            raise AssertionError("%s; the desk's windows: %s" % (e, self.display.described(desk.pid))) from None

    def path_bar(self, wid):
        """The path bar's part of a picture of the window."""
        return subprocess.run(["convert", "png:-", "-crop", "800x26+96+2", "rgb:-"], input=self.picture(wid),
                              capture_output=True, check=True).stdout

    def wait_requests(self, predicate, count, what):
        """Until `count` list requests match `predicate`; those requests."""
        return wait_until(lambda: (lambda found: found if len(found) >= count else None)(
            [r for r in self.lists() if predicate(r)]), what=what)

    def open_row(self, wid, level):
        """Opens the table's first row, a folder, by a double click; waits
        for the folder's listing and its time-line activity."""
        activity = len([r for r in self.lists() if r.get("list_activity")])
        path_bar = self.path_bar(wid)
        self.click(wid, 480, ROW_Y, times=2)
        self.wait_requests(lambda r: r.get("list_activity"), activity + 1, what="the listing of level %d" % level)
        wait_until(lambda: self.path_bar(wid) != path_bar, what="the path bar at level %d" % level)
        self.settle(wid, "the view of level %d" % level)

    def open_explorer(self, desk):
        """Opens the explorer from the status window; its window id, and the
        time of the click."""
        status = self.wait_window(desk.pid, "Loftra Backup")
        status_wid = next(iter(status))
        wait_until(lambda: self.explorer_button(status_wid), what="the explorer's button")
        opened = time.time()
        self.click(status_wid, 260, 120)
        explorer = wait_until(lambda: {w: s for w, s in self.display.windows(desk.pid, "Loftra Backup").items()
                                       if s == (1200, 700)}, what="the explorer window")
        self.assertFalse(self.display.windows(desk.pid, "Loftra Backup").get(status_wid))
        return next(iter(explorer)), opened

    def down_to_a(self, wid):
        """Down to $T/root/a, one row per level."""
        for level in range(len(self.folder.strip("/").split("/")) + 1):
            self.open_row(wid, level)


class BrowseTest(ExplorerCase):
    def test_browse_restore_download(self):
        desk = self.start_desk()
        self.wait_started(desk)
        wid, opened = self.open_explorer(desk)
        # The first listing is held back a while: the loading sheet is up.
        self.keep("explorer-loading.png", self.settle(wid, "the loading sheet", loading=True))

        # The opening: the tree's folders, the first page as of now, the
        # time line's days.
        self.wait_requests(lambda r: r.get("list_activity"), 1, what="the time line's activity request")
        lists = self.lists()
        seen = time.time()
        tree = [r for r in lists if r.get("list_dir_only")]
        self.assertTrue(tree, lists)
        pages = [r for r in lists if "search_criteria" in r and not r.get("list_dir_only")]
        self.assertEqual(1, len(pages), lists)
        criteria = pages[0]["search_criteria"]
        self.assertEqual((1000, 0), (criteria["limit"], criteria["offset"]))
        # "Now" when the explorer asked: not before the click, not after the
        # server had the request (a loaded machine may take seconds between).
        self.assertTrue(int(opened) - 1 <= criteria["version_ctime_upper_bound"] <= seen + 1,
                        (opened, seen, criteria))
        activity = [r for r in lists if r.get("list_activity")]
        self.assertEqual([86400], [r["activity_interval"] for r in activity])
        self.keep("explorer-open.png", self.settle(wid, "the first view"))

        self.down_to_a(wid)
        self.keep("explorer-folder.png", self.settle(wid, "the folder a"))
        # Three days back on the time line: between the two versions.
        before = len(self.lists())
        self.click(wid, 116, 531, times=3)
        # Each step lists the page, then the tree down to the shown folder:
        # the third step's last listing is the tree's at a.
        levels = len(self.folder.strip("/").split("/")) + 2
        past = self.wait_requests(lambda r: r.get("list_dir_only") and r["search_criteria"][
            "version_ctime_upper_bound"] < self.now - 5 * DAY // 2, levels, what="the tree three days back")
        bound = [r["search_criteria"]["version_ctime_upper_bound"] for r in self.lists()[before:]
                 if not r.get("list_dir_only")]
        self.assertTrue(bound and self.t1 < bound[-1] < self.now - 300, (bound, self.t1, self.now))
        self.assertEqual({bound[-1]}, {r["search_criteria"]["version_ctime_upper_bound"] for r in past})
        self.keep("explorer-past.png", self.settle(wid, "the view three days back"))

        # f.txt restored in place as it was then, the session unwatched
        # around the restore.
        target = os.path.join(self.folder, "a", "f.txt")
        self.click(wid, 480, ROW_Y)
        self.click(wid, 338, 48)
        wait_until(lambda: self.read(target) == V1 and os.stat(target).st_mtime == self.m1,
                   what="f.txt restored as version 1")
        watch = wait_until(lambda: (lambda w: w if len(w) >= 2 else None)(
            [r for r in self.requests() if r.get("action") in ("remove_watch_session", "add_watch_session")]),
            what="the session watched again")
        self.assertEqual([{"action": "remove_watch_session", "session_id": SESSION_ID},
                          {"action": "add_watch_session", "session_id": SESSION_ID, "merge_mode": 0}], watch)
        self.keep("explorer-restored.png", self.root_picture())

        # f.txt downloaded where the save dialog is told: the version shown.
        downloaded = os.path.join(self.top, "dl", "f.txt")
        os.makedirs(os.path.dirname(downloaded))
        known = set(self.display.windows(desk.pid))
        self.click(wid, 251, 48)
        # The dialog by its title: any other window of the desk that maps
        # meanwhile is not where the keys go. Typed into once it shows its
        # folder, not while the folder is still being read.
        dialogs = wait_until(lambda: {w: s for w, s in self.display.windows(desk.pid, "Loftra Backup").items()
                                      if w not in known}, what="the save dialog")
        self.assertEqual(1, len(dialogs), self.display.described(desk.pid))
        dialog = next(iter(dialogs))
        self.settle(dialog, "the save dialog's folder", loading=None)
        self.type_into(dialog, downloaded)
        self.wait_or_describe(desk, lambda: dialog not in self.display.windows(desk.pid),
                              "the save dialog closed by Return")
        self.wait_or_describe(desk, lambda: self.read(downloaded) == V1, "the download of f.txt")

        # The server gone, a folder opened from the tree: the error, then
        # the status window instead of the explorer.
        self.server.close()
        self.click(wid, 95, 163)
        message = "Connection failed. Please check your network settings and try again."
        self.wait_log("Explorer error shown: " + message)
        self.keep("explorer-error.png", self.settle(wid, "the error sheet"))
        self.assertEqual([(1200, 700)], list(self.display.windows(desk.pid, "Loftra Backup").values()))
        self.click(wid, 762, 385)
        wait_until(lambda: list(self.display.windows(desk.pid, "Loftra Backup").values()) == [(620, 195)],
                   what="the status window instead of the explorer")
        self.assertEqual(1, self.log_text().count("Explorer error shown"))
        seconds, code = self.terminate(desk)
        self.assertEqual(0, code)

class UnlinkTest(ExplorerCase):
    # Restores trickle out at 10 bytes a second: one runs for half a minute.
    actions = {"restore": {"pace": 10}}

    def test_unlink_aborts_a_running_restore(self):
        desk = self.start_desk()
        self.wait_started(desk)
        wid, opened = self.open_explorer(desk)
        self.down_to_a(wid)
        self.click(wid, 480, ROW_Y)
        self.click(wid, 338, 48)
        wait_until(lambda: [r for r in self.server.records() if r.get("action") == "restore"],
                   what="the restore request")
        # A second start brings the status window; its Settings button the
        # preferences.
        second = self.start_desk()
        self.assertEqual(0, second.wait(timeout=START_TIMEOUT))
        status = wait_until(lambda: {w: s for w, s in self.display.windows(desk.pid, "Loftra Backup").items()
                                     if s == (620, 195)}, what="the status window")
        # The task list, still up, lies over the status window's buttons.
        for task_list in [w for w, size in self.display.windows(desk.pid).items() if size == (740, 500)]:
            self.display.close_window(task_list)
        wait_until(lambda: (740, 500) not in self.display.windows(desk.pid).values(), what="the task list closed")
        known = set(self.display.windows(desk.pid))
        self.click(next(iter(status)), 378, 120)
        prefs = wait_until(lambda: set(self.display.windows(desk.pid)) - known, what="the preferences").pop()
        self.settle(prefs, "the preferences")
        self.click(prefs, 175, 14)
        self.settle(prefs, "the connection tab")
        self.click(prefs, 50, 396)
        self.settle(prefs, "the unlink question")
        self.click(prefs, 381, 245)

        # The queue is aborted: the restore's channel closes long before its
        # reply could have trickled out, nothing lands in the folder or stays
        # in the data folder's temporary folder, and the session the unlink
        # removed is not watched again.
        self.wait_log("abort all tasks")
        restore_conn = [r["conn"] for r in self.server.records() if r.get("action") == "restore"][0]
        self.assertTrue(self.server.wait_for(lambda r: r.get("event") == "closed" and r.get("conn") == restore_conn,
                                             timeout=START_TIMEOUT), "the restore's channel still open")
        self.wait_log("session %d is gone: not watched again" % SESSION_ID)
        self.assertEqual(["remove_watch_session"],
                         [r["action"] for r in self.requests()
                          if r.get("action") in ("remove_watch_session", "add_watch_session")])
        # The aborted restore's runner clears its job folder as it ends;
        # once it has, it has placed nothing.
        tmp = os.path.join(self.data, "tmp")
        wait_until(lambda: not os.listdir(tmp), what="the aborted restore's job folder in data/tmp to go")
        self.assertEqual(["a"], os.listdir(self.folder))
        self.assertEqual([], os.listdir(os.path.join(self.folder, "a")))
        seconds, code = self.terminate(desk)
        self.assertEqual(0, code)


class FolderRestoreTest(ExplorerCase):
    more_in_a = {"ln": {"file_type": "symlink", "content": "f.txt"},
                 "private.txt": {"content": "only mine\n"}}

    def test_a_folder_restore_keeps_what_the_user_has(self):
        a = os.path.join(self.folder, "a")
        edit = os.path.join(a, "f.txt")
        with open(edit, "wb") as f:
            f.write(b"my newer edit\n")
        private = os.path.join(a, "private.txt")
        with open(private, "wb") as f:
            f.write(b"only mine\n")
        os.chmod(private, 0o600)
        os.utime(private, (self.now - 50, self.now - 50))
        desk = self.start_desk()
        self.wait_started(desk)
        wid, opened = self.open_explorer(desk)
        # Down to where a is the first row.
        self.down_to_a(wid)
        # Three days back on the time line: f.txt as version 1.
        self.click(wid, 116, 531, times=3)
        self.wait_requests(lambda r: not r.get("list_dir_only") and "search_criteria" in r and r["search_criteria"][
            "version_ctime_upper_bound"] < self.now - 5 * DAY // 2, 1, what="the page three days back")
        self.settle(wid, "the view three days back")
        self.click(wid, 480, ROW_Y)
        self.click(wid, 338, 48)

        link = os.path.join(a, "ln")
        try:
            wait_until(lambda: os.path.islink(link) and self.read(edit) == V1, what="the folder a restored")
        except AssertionError as e:
            raise AssertionError("%s; in a: %s; the desk's log ends: %s" % (
                e, os.listdir(a), self.log_text()[-3000:])) from None
        self.wait_log("is not on the server: kept as")
        # The edit the server never had, kept beside under the engine's
        # conflict-copy name; the link a link again; the private file's bytes
        # as they were and still private.
        copies = [n for n in os.listdir(a) if re.match(r"^f_pc_[A-Z][a-z]{2}-\d{2}-\d{6}-\d{4}_Conflict\.txt$", n)]
        self.assertEqual(1, len(copies), os.listdir(a))
        self.assertEqual(b"my newer edit\n", self.read(os.path.join(a, copies[0])))
        self.assertEqual(sorted(["f.txt", "ln", "private.txt", copies[0]]), sorted(os.listdir(a)))
        self.assertEqual("f.txt", os.readlink(link))
        self.assertEqual(b"only mine\n", self.read(private))
        wait_until(lambda: os.stat(private).st_mtime == self.m1, what="private.txt's time as the server has it")
        self.assertEqual(0o600, os.stat(private).st_mode & 0o777)
        seconds, code = self.terminate(desk)
        self.assertEqual(0, code)


if __name__ == "__main__":
    desk_controller_test.main()
