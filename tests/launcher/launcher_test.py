#!/usr/bin/env python3
"""End-to-end tests of launcher as a process: the first install of the
user's copy, an upgrade with backup and roll-back, hostile packages, the
stop of a running desk by its pid file, one launcher per user, and the
opening of the copy.

    launcher_test.py --launcher PATH --stub PATH [unittest arguments]

Each test runs the launcher headless from a private installed bundle
$T/B/Loftra.app (a copy of the program, an INFO, a package made with
bsdtar, a level file at debug) with HOME=$T/h and a private
XDG_RUNTIME_DIR. The package's loftra-desk is a copy of the stub desk,
which writes its argv to $T/opened when the launcher opens it.
"""

import argparse
import base64
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import processes  # noqa: E402

LAUNCHER = STUB = None  # set by main()
RUN_TIMEOUT = 120  # generous: the tests share a loaded machine


alive = processes.alive
state = processes.state
wait_until = processes.waiter(RUN_TIMEOUT)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def info(build):
    return "[Version]\nmajor_version=4\nminor_version=2\nbuild_version=%s\nicon_overlay_version=1\n" % build


class LauncherTestCase(unittest.TestCase):

    def setUp(self):
        self.t = tempfile.mkdtemp(prefix="launcher_test.")
        self.addCleanup(shutil.rmtree, self.t, ignore_errors=True)
        self.bundle = os.path.join(self.t, "B", "Loftra.app")
        self.resources = os.path.join(self.bundle, "Contents", "Resources")
        os.makedirs(os.path.join(self.bundle, "Contents", "MacOS"))
        os.makedirs(os.path.join(self.resources, "package"))
        self.launcher = os.path.join(self.bundle, "Contents", "MacOS", "launcher")
        shutil.copy2(LAUNCHER, self.launcher)
        write(os.path.join(self.bundle, "log", "launcher.debug"),
              "launcher_debug=7\nservice_debug=7\nextractor_debug=7\n")
        self.package = os.path.join(self.resources, "package", "loftra.lpk")
        self.home = os.path.join(self.t, "h")
        os.mkdir(self.home)
        self.root = os.path.join(self.home, ".LoftraBackup")
        self.app = os.path.join(self.root, "Loftra.app")
        self.program = os.path.join(self.app, "Contents", "MacOS", "loftra-desk")
        self.log = os.path.join(self.root, "log", "launcher.log")
        self.opened = os.path.join(self.t, "opened")
        runtime = os.path.join(self.t, "run")
        os.mkdir(runtime, 0o700)
        self.env = dict(os.environ, HOME=self.home, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen",
                        LOFTRA_STUB_OPENED=self.opened)
        self.env.pop("LOFTRA_STUB_MODE", None)
        self.started = []
        self.addCleanup(self.stop_started)

    def stop_started(self):
        for process in self.started:
            if process.poll() is None:
                process.kill()
            process.wait()

    # ---- fixtures --------------------------------------------------------

    def stage(self, build, files=0):
        """A package tree: the stub desk, INFO and `files` more files."""
        src = tempfile.mkdtemp(prefix="src.", dir=self.t)
        macos = os.path.join(src, "Contents", "MacOS")
        os.makedirs(macos)
        shutil.copy2(STUB, os.path.join(macos, "loftra-desk"))
        write(os.path.join(src, "Contents", "Resources", "INFO"), info(build))
        for i in range(files):
            write(os.path.join(src, "Contents", "Resources", "f", "file%03d" % i), "content %d\n" % i)
        return src

    def pack(self, args, build):
        """The bundle's package made by bsdtar with `args`, and its INFO."""
        if os.path.exists(self.package):
            os.unlink(self.package)
        subprocess.run(["bsdtar"] + args, check=True, cwd=self.t)
        write(os.path.join(self.resources, "INFO"), info(build))

    def install(self, build):
        """A first install of `build` by the launcher itself."""
        src = self.stage(build)
        self.pack(["-cJf", self.package, "-C", src, "Contents"], build)
        self.assertEqual(self.run_launcher().returncode, 0)
        wait_until(lambda: os.path.exists(self.opened), what="the copy to be opened")
        os.unlink(self.opened)
        return src

    def run_launcher(self, *args):
        return subprocess.run([self.launcher, *args], env=self.env, capture_output=True, timeout=RUN_TIMEOUT)

    def start(self, args, **kwargs):
        process = subprocess.Popen(args, **kwargs)
        self.started.append(process)
        return process

    def log_text(self):
        with open(self.log) as f:
            return f.read()

    def assert_opened(self):
        wait_until(lambda: os.path.exists(self.opened), what="the copy to be opened")
        with open(self.opened) as f:
            self.assertEqual(f.read().splitlines(), [self.program])

    def assert_same_tree(self, a, b):
        diff = subprocess.run(["diff", "-r", "--no-dereference", a, b], capture_output=True, text=True)
        self.assertEqual(diff.returncode, 0, diff.stdout + diff.stderr)

    def backups(self):
        return sorted(n for n in os.listdir(self.root) if n.startswith("Loftra.app_tmp"))

    # ---- install and upgrade -----------------------------------------------

    def test_first_install_of_200_entries_in_each_format(self):
        formats = {"tar.xz": ["-cJf"], "zip": ["--format", "zip", "-cf"], "cpio": ["--format", "cpio", "-cf"]}
        for name, create in formats.items():
            with self.subTest(format=name):
                shutil.rmtree(self.root, ignore_errors=True)
                src = self.stage(7, files=194)
                self.pack(create + [self.package, "-C", src, "Contents"], 7)
                entries = subprocess.run(["bsdtar", "-tf", self.package], capture_output=True, check=True)
                self.assertEqual(len(entries.stdout.splitlines()), 200)
                run = self.run_launcher()
                self.assertEqual(run.returncode, 0)
                # The bundle's plug-ins are added in front; Qt's own still
                # serve the platform (offscreen here).
                plugins = os.path.join(self.bundle, "Contents", "Frameworks", "plugins")
                self.assertIn(("lib path = '%s'" % plugins).encode(), run.stdout)
                self.assert_same_tree(os.path.join(src, "Contents"), os.path.join(self.app, "Contents"))
                self.assert_opened()
                os.unlink(self.opened)
                self.assertEqual(self.backups(), [])

    def test_upgrade_decision(self):
        # (bundle build, program removed, leftover backups) -> replaced
        cases = [
            ("same build", 5, False, [], False),
            ("older bundle", 4, False, [], False),
            ("newer bundle over leftover backups", 6, False, ["Loftra.app_tmp", "Loftra.app_tmp1"], True),
            ("program deleted, equal builds", 5, True, [], True),
        ]
        for name, build, remove_program, leftovers, replaced in cases:
            with self.subTest(name):
                shutil.rmtree(self.root, ignore_errors=True)
                self.install(5)
                marker = os.path.join(self.app, "Contents", "Resources", "marker")
                write(marker, "old copy")
                held = None
                if remove_program:
                    # A desk still running from the deleted file: the
                    # launcher has no copy to stop, so it stops nothing.
                    env = dict(self.env, LOFTRA_STUB_MODE="hold", LOFTRA_STUB_OPENED=self.opened + ".held")
                    held = self.start([self.program], env=env)
                    wait_until(lambda: os.path.exists(self.opened + ".held"), what="the held desk")
                    write(os.path.join(self.root, "ui.pid"), 'pid="%d"\n' % held.pid)
                    os.unlink(self.program)
                for leftover in leftovers:
                    write(os.path.join(self.root, leftover, "Contents", "left"), "left over")
                inode = os.stat(self.program).st_ino if not remove_program else None
                self.pack(["-cJf", self.package, "-C", self.stage(build), "Contents"], build)

                self.assertEqual(self.run_launcher().returncode, 0)
                self.assertEqual(not os.path.exists(marker), replaced)
                if inode is not None:
                    self.assertEqual(os.stat(self.program).st_ino == inode, not replaced)
                self.assertEqual(self.backups(), [])
                self.assert_opened()
                os.unlink(self.opened)
                if held is not None:
                    self.assertTrue(alive(held.pid))
                    held.kill()
                    held.wait()

    # ---- hostile and broken packages --------------------------------------

    def test_dot_dot_entry_rolls_back_to_the_old_copy(self):
        self.install(5)
        inode = os.stat(self.program).st_ino
        src = self.stage(6)
        write(os.path.join(src, "Contents", "z"), "escape")
        self.pack(["-cf", self.package, "-n", "-P", "-C", src, "-s", ",^Contents/z$,Contents/../../evil,",
                   "Contents", "Contents/MacOS", "Contents/MacOS/loftra-desk", "Contents/z"], 6)

        self.assertEqual(self.run_launcher().returncode, 0)
        self.assertEqual(os.stat(self.program).st_ino, inode)
        self.assertFalse(os.path.exists(os.path.join(self.root, "evil")))
        self.assertEqual(self.backups(), [])
        self.assertIn("Failed to extract package, rollback to old installation", self.log_text())
        self.assert_opened()

    def test_damaged_package_after_a_cut_upgrade_rolls_back_to_the_complete_copy(self):
        self.install(5)
        inode = os.stat(self.program).st_ino
        # An earlier upgrade killed half-way: the complete copy moved aside,
        # a half-unpacked one without its INFO in its place.
        os.rename(self.app, self.app + "_tmp")
        os.makedirs(os.path.dirname(self.program))
        shutil.copy2(STUB, self.program)
        # A package damaged inside a file's data.
        src = self.stage(6)
        write(os.path.join(src, "Contents", "Resources", "big"), base64.b64encode(os.urandom(3 << 20)).decode())
        self.pack(["-cJf", self.package, "-C", src, "Contents"], 6)
        with open(self.package, "r+b") as f:
            f.truncate(os.path.getsize(self.package) * 2 // 3)

        self.assertEqual(self.run_launcher().returncode, 0)
        self.assertEqual(os.stat(self.program).st_ino, inode)
        with open(os.path.join(self.app, "Contents", "Resources", "INFO")) as f:
            self.assertEqual(f.read(), info(5))
        log = self.log_text()
        self.assertIn("Failed to extract package, rollback to old installation", log)
        self.assertIn("is incomplete (no INFO), not put back", log)
        self.assertNotIn("unknown error", log)
        self.assert_opened()

    @unittest.skipUnless(os.environ.get("LOFTRA_STOP_SHIM"), "needs the rename stop point (LOFTRA_STOP_SHIM)")
    def test_backup_that_cannot_be_moved_back_is_logged_and_kept(self):
        self.install(5)
        src = self.stage(6)
        write(os.path.join(src, "Contents", "z"), "escape")
        self.pack(["-cf", self.package, "-n", "-P", "-C", src, "-s", ",^Contents/z$,Contents/../../evil,",
                   "Contents", "Contents/z"], 6)
        # Stopped before its second rename onto the copy's name (the first
        # makes the backup, the second puts it back), while a folder is put
        # in the way.
        mark = os.path.join(self.t, "mark")
        env = dict(self.env, LD_PRELOAD=os.environ["LOFTRA_STOP_SHIM"], LOFTRA_STOP_MARK=mark,
                   LOFTRA_STOP_BEFORE_RENAME="Loftra.app|2")
        launcher = self.start([self.launcher], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists(mark) and state(launcher.pid) == "T",
                   what="the launcher to stop before the roll-back")
        write(os.path.join(self.app, "in-the-way"), "x")
        os.kill(launcher.pid, signal.SIGCONT)

        self.assertEqual(launcher.wait(timeout=RUN_TIMEOUT), 0)
        self.assertIn("failed to move the backup app back from '%s_tmp' -> '%s'" % (self.app, self.app),
                      self.log_text())
        # The old copy is kept under its backup name, nothing lost.
        self.assertTrue(os.path.exists(os.path.join(self.root, "Loftra.app_tmp", "Contents", "MacOS", "loftra-desk")))

    def test_link_entries(self):
        out = os.path.join(self.t, "out")
        os.mkdir(out)
        src = self.stage(7)
        # A link to a folder outside, then a file through it (a second tree,
        # where the link's name is a real folder).
        os.symlink(out, os.path.join(src, "Contents", "l"))
        through = os.path.join(self.t, "through")
        write(os.path.join(through, "Contents", "l", "pwned"), "escaped")
        # A hard link beside its target.
        os.link(os.path.join(src, "Contents", "Resources", "INFO"), os.path.join(src, "Contents", "Resources", "INFO2"))
        self.pack(["-cf", self.package, "-C", src, "Contents", "-C", through, "Contents/l/pwned"], 7)

        self.assertEqual(self.run_launcher().returncode, 0)
        self.assertFalse(os.path.exists(os.path.join(out, "pwned")))
        self.assertEqual(os.listdir(out), [])
        self.assertEqual(os.stat(os.path.join(self.app, "Contents", "Resources", "INFO2")).st_nlink, 2)
        self.assert_opened()

    def test_empty_archive(self):
        self.pack(["-cf", self.package, "-T", "/dev/null"], 7)
        self.assertEqual(self.run_launcher().returncode, 0)
        log = self.log_text()
        self.assertIn("Failed to calculate total file numbers, ret: 0", log)
        self.assertIn("Failed to upgrade package", log)
        self.assertFalse(os.path.exists(self.program))

    def test_an_argument_is_refused_before_anything_is_done(self):
        self.pack(["-cJf", self.package, "-C", self.stage(7), "Contents"], 7)
        run = self.run_launcher("--bogus")
        self.assertEqual(run.returncode, 2)
        self.assertIn(b"launcher: unknown argument '--bogus' (it takes no options)\n", run.stderr)
        self.assertFalse(os.path.exists(self.root))
        self.assertFalse(os.path.exists(self.opened))

    def test_no_display_is_one_line_before_anything_is_done(self):
        # Qt itself would abort (status 134) with a page of plug-in advice.
        self.pack(["-cJf", self.package, "-C", self.stage(7), "Contents"], 7)
        env = {k: v for k, v in self.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        run = subprocess.run([self.launcher], env=env, capture_output=True, timeout=RUN_TIMEOUT)
        self.assertEqual((run.returncode, run.stderr),
                         (1, b"launcher: no display to show its windows on (DISPLAY is not set): start it in a "
                             b"desktop session or under xvfb-run\n"))
        self.assertFalse(os.path.exists(self.root))
        self.assertFalse(os.path.exists(self.opened))

    def test_data_root_that_cannot_be_made(self):
        write(self.root, "a file where the data root belongs")
        self.pack(["-cJf", self.package, "-C", self.stage(7), "Contents"], 7)
        run = self.run_launcher()
        self.assertEqual(run.returncode, 0)
        self.assertIn(b"cannot make the log folder", run.stderr)
        self.assertFalse(os.path.exists(self.opened))

    # ---- the running desk --------------------------------------------------

    def test_stale_pid_file_names_another_program(self):
        self.install(5)
        sleeper = self.start(["sleep", "300"])
        write(os.path.join(self.root, "ui.pid"), 'pid="%d"\n' % sleeper.pid)
        self.pack(["-cJf", self.package, "-C", self.stage(6), "Contents"], 6)

        self.assertEqual(self.run_launcher().returncode, 0)
        self.assertTrue(alive(sleeper.pid))
        self.assertIn("is stale: process %d is not this user's" % sleeper.pid, self.log_text())
        self.assert_opened()

    def test_desk_ignoring_term_is_killed_while_a_second_launcher_returns(self):
        self.install(5)
        env = dict(self.env, LOFTRA_STUB_MODE="hold", LOFTRA_STUB_OPENED=self.opened + ".held")
        desk = self.start([self.program], env=env)
        wait_until(lambda: os.path.exists(self.opened + ".held"), what="the held desk")
        write(os.path.join(self.root, "ui.pid"), 'pid="%d"\n' % desk.pid)
        self.pack(["-cJf", self.package, "-C", self.stage(6), "Contents"], 6)

        first = self.start([self.launcher], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Timed from the line just before the stop, not from the start,
        # whose length a loaded machine decides.
        wait_until(lambda: os.path.exists(self.log) and "local appdata exist" in self.log_text(),
                   what="the first launcher to stop the desk", timeout=RUN_TIMEOUT)
        began = time.monotonic()
        ended = []
        watcher = threading.Thread(target=lambda: (desk.wait(), ended.append(time.monotonic())))
        watcher.start()
        # The first one is held still while the second runs: the second must
        # return on its own, neither waiting for the first nor doing any of
        # its work, however long a loaded machine takes to start it.
        os.kill(first.pid, signal.SIGSTOP)
        held = time.monotonic()
        try:
            self.assertEqual(self.run_launcher().returncode, 0)
        finally:
            os.kill(first.pid, signal.SIGCONT)
        held = time.monotonic() - held
        self.assertIsNone(first.poll())
        self.assertIn("app has already launched, return", self.log_text())

        watcher.join(timeout=RUN_TIMEOUT)
        # Killed 5 s after the stop began, the time it was held aside.
        self.assertLess(ended[0] - began, 6 + held)
        self.assertEqual(desk.returncode, -signal.SIGKILL)
        self.assertEqual(first.wait(timeout=RUN_TIMEOUT), 0)
        self.assert_opened()


def main():
    global LAUNCHER, STUB
    parser = argparse.ArgumentParser()
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--stub", required=True)
    args, rest = parser.parse_known_args()
    LAUNCHER, STUB = os.path.realpath(args.launcher), os.path.realpath(args.stub)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
