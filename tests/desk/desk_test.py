#!/usr/bin/env python3
"""End-to-end tests of loftra-desk as a process: one instance per user, its
pid file, stale engine and bridge processes named by pid files, the event
daemon and the bridge started from its own bundle, and its stop on SIGTERM.

    desk_test.py --desk PATH --watch PATH --bridge PATH [unittest arguments]

Each test runs the desk headless from a private copy of the bundle (copies of
the three programs, the staged resources, a level file with
ui_mgr_debug=7) with a private XDG_RUNTIME_DIR, so nothing of the user's own
data root or runtime folder is touched.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import desk_bundle  # noqa: E402
import processes  # noqa: E402

DESK = WATCH = BRIDGE = None  # set by main()
START_TIMEOUT = 60  # generous: the tests share a loaded machine
STARTUP_LINE = "Loftra UI startup, version:4374"
BRIDGE_ARGS = ["--log_folder", "log", "--info_folder", ".", "--log_level",
               "Loftra.app/Contents/Resources/log_template/syncfolder_c.debug"]


alive = processes.alive
wait_until = processes.waiter(START_TIMEOUT)


def children(pid):
    out = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout
    return [int(p) for p in out.split()]


def od_c(data):
    return subprocess.run(["od", "-c"], input=data, capture_output=True, check=True).stdout


def fd_targets(pid):
    targets = {}
    folder = "/proc/%d/fd" % pid
    for name in os.listdir(folder):
        try:
            targets[int(name)] = os.readlink(os.path.join(folder, name))
        except OSError:
            pass
    return targets


class DeskTestCase(unittest.TestCase):
    """A private bundle R/Loftra.app and runtime folder per test."""

    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="desk_test.")
        self.addCleanup(shutil.rmtree, self.base, ignore_errors=True)
        self.root = os.path.join(self.base, "R")
        self.macos = desk_bundle.copy_bundle(self.root, (DESK, WATCH, BRIDGE), "ui_mgr_debug=7\n")
        self.install_fake_engine()
        self.runtime = os.path.join(self.base, "run")
        os.mkdir(self.runtime, 0o700)
        # The machine identity and the login item go to a home of the test's own.
        self.home = os.path.join(self.base, "home")
        os.mkdir(self.home)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, QT_QPA_PLATFORM="offscreen",
                        QT_FONT_DPI="72", QT_SCALE_FACTOR="1", HOME=self.home,
                        XDG_CONFIG_HOME=os.path.join(self.home, ".config"))
        self.desk = os.path.join(self.macos, "loftra-desk")
        self.pid_file = os.path.join(self.root, "ui.pid")
        self.log = os.path.join(self.root, "log", "ui.log")
        self.started = []
        self.addCleanup(self.stop_everything)

    def install_fake_engine(self, script=None):
        """The bundle's engine is the fake one of tests/peers, playing
        `script` with its requests and arguments logged in the test's folder
        (engine_requests, engine_argv)."""
        self.engine_requests = os.path.join(self.base, "engine-requests.jsonl")
        self.engine_argv = os.path.join(self.base, "engine-argv.json")
        script = dict(script or {}, request_log=self.engine_requests, argv_log=self.engine_argv)
        desk_bundle.install_fake_engine(self.macos, script, os.path.join(self.base, "engine-script.json"))

    def stop_everything(self):
        for process in self.started:
            if process.poll() is None:
                process.kill()
                process.wait()
            if process.stdout:
                process.stdout.close()
        # The event daemon is meant to outlive the desk; the bridge must not,
        # but a failed test may leave one, and a shell's jobs may outlive it:
        # every process running a program of this test's folder is ours.
        for pid in self.programs_of_this_test():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for pid in self.programs_of_this_test():
            wait_until(lambda: not alive(pid), what="process %d to end" % pid)

    def programs_of_this_test(self):
        pids = []
        for name in os.listdir("/proc"):
            if name.isdigit():
                try:
                    exe = os.readlink("/proc/%s/exe" % name)
                except OSError:
                    continue
                if exe.startswith(self.base + "/") and alive(int(name)):
                    pids.append(int(name))
        return pids

    def start_desk(self, **kwargs):
        return self.start_desk_with([], **kwargs)

    def start_desk_with(self, arguments, **kwargs):
        # Each start's own error output kept in the test's folder: a desk
        # that ends before its log exists (a sanitizer's report, Qt's own
        # fatal messages) says why only there.
        err_path = os.path.join(self.base, "desk-stderr-%d.txt" % len(self.started))
        with open(err_path, "wb") as err:
            process = subprocess.Popen([self.desk] + arguments, env=kwargs.pop("env", self.env),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=kwargs.pop("stderr", err), **kwargs)
        process.err_path = err_path
        self.started.append(process)
        return process

    def desk_errors(self, process):
        """The last of what a desk started here wrote to its error output."""
        return (self.read(getattr(process, "err_path", "")) or b"")[-4000:].decode("utf-8", "replace")

    def wait_pid_file(self, desk):
        expected = b'pid="%d"\n' % desk.pid
        wait_until(lambda: self.read(self.pid_file) == expected, what="ui.pid")

    def read(self, path):
        try:
            with open(path, "rb") as f:
                return f.read()
        except OSError:
            return None

    def log_text(self):
        return (self.read(self.log) or b"").decode("utf-8", "replace")

    def wait_log(self, text):
        wait_until(lambda: text in self.log_text(), what="log line %r" % text)

    def wait_started(self, desk):
        """Until the start is through (SIGTERM handled from then on)."""
        self.wait_pid_file(desk)
        self.wait_log("device_uuid is")

    def bridge_of(self, desk):
        """The desk's bridge child, once its port file says it listens."""
        port_file = os.path.join(self.root, "data", "config", "rovoru-rorediz.port")
        wait_until(lambda: os.path.exists(port_file), what="the bridge's port file")
        kids = children(desk.pid)
        self.assertEqual(1, len(kids), kids)
        return kids[0]


class SingleInstanceTest(DeskTestCase):
    def test_second_start_leaves_the_first_alone(self):
        first = self.start_desk()
        self.wait_pid_file(first)
        bridge = self.bridge_of(first)
        images = os.path.join(self.root, "data", "tmp_images")
        before = {n: os.stat(os.path.join(images, n)).st_mtime_ns for n in os.listdir(images)}
        self.assertTrue(before)
        second = self.start_desk()
        self.assertEqual(0, second.wait(timeout=START_TIMEOUT))
        # The first one's scaled images, which its style sheets name, stay as they were.
        self.assertEqual(before, {n: os.stat(os.path.join(images, n)).st_mtime_ns for n in os.listdir(images)})
        self.assertEqual(2, self.log_text().count(STARTUP_LINE))
        self.assertEqual(od_c(b'pid="%d"\n' % first.pid), od_c(self.read(self.pid_file)))
        # The second start signalled and started nothing.
        self.assertIsNone(first.poll())
        self.assertEqual([bridge], children(first.pid))
        self.assertEqual(1, self.log_text().count("starting pont daemon"))

    def test_a_busy_first_copy_still_takes_the_message(self):
        # A running desk that is only slow to answer (here stopped past the
        # second start's wait to connect) is not one on its way out: the
        # second start waits for its answer and ends, and nothing takes over.
        first = self.start_desk()
        self.wait_pid_file(first)
        self.wait_log("device_uuid is")
        os.kill(first.pid, signal.SIGSTOP)
        try:
            second = self.start_desk()
            time.sleep(8)  # the busy spell: longer than the wait to connect
        finally:
            os.kill(first.pid, signal.SIGCONT)
        self.assertEqual(0, second.wait(timeout=START_TIMEOUT))
        self.assertIsNone(first.poll())
        self.assertNotIn("did not take the message", self.log_text())
        self.assertEqual(od_c(b'pid="%d"\n' % first.pid), od_c(self.read(self.pid_file)))


class LeftOnDiskTest(DeskTestCase):
    """What the desk removes at its start, and what it leaves alone."""

    def test_stale_job_folders_go_and_nothing_else(self):
        tmp = os.path.join(self.root, "data", "tmp")
        elsewhere = os.path.join(self.base, "elsewhere")
        os.makedirs(os.path.join(tmp, "job-cut1", "part"))
        with open(os.path.join(tmp, "job-cut1", "part", "bytes"), "wb") as f:
            f.write(b"x" * 4096)
        os.makedirs(os.path.join(elsewhere, "keep"))
        os.symlink(elsewhere, os.path.join(tmp, "job-link"))
        with open(os.path.join(tmp, "job-file"), "w") as f:
            f.write("not a job folder")
        first = self.start_desk()
        self.wait_started(first)
        self.assertEqual(sorted(os.listdir(tmp)), ["job-file", "job-link"])
        self.assertTrue(os.path.isdir(os.path.join(elsewhere, "keep")))
        self.assertIn("Removed the stale job folder '%s'" % os.path.join(tmp, "job-cut1"), self.log_text())
        # A job of the running desk is no second start's to remove.
        os.mkdir(os.path.join(tmp, "job-live"))
        second = self.start_desk()
        self.assertEqual(0, second.wait(timeout=START_TIMEOUT))
        self.assertTrue(os.path.isdir(os.path.join(tmp, "job-live")))
        first.send_signal(signal.SIGTERM)
        self.assertEqual(0, first.wait(timeout=START_TIMEOUT))

    def test_a_bundle_among_the_users_things_leaves_them_alone(self):
        # The bundle straight in the home folder, beside folders of the
        # user's own that an older release's layout also named.
        bundle = os.path.join(self.home, "Loftra.app")
        shutil.move(os.path.join(self.root, "Loftra.app"), bundle)
        shutil.rmtree(self.root)
        mine = {"config/client.conf": b"mine", "db/sys.sqlite": b"mine", "tmp/job-1/a": b"mine",
                "tmp_images/tmp_tab.png": b"mine", "certs.pem": b"-----BEGIN CERTIFICATE-----\nmine",
                "session/notes": b"mine", "data/session/notes.txt": b"mine"}
        for name, data in mine.items():
            os.makedirs(os.path.dirname(os.path.join(self.home, name)), exist_ok=True)
            with open(os.path.join(self.home, name), "wb") as f:
                f.write(data)
        self.root = os.path.join(self.home, ".LoftraBackup")
        self.pid_file = os.path.join(self.root, "ui.pid")
        self.log = os.path.join(self.root, "log", "ui.log")
        self.desk = os.path.join(bundle, "Contents", "MacOS", "loftra-desk")
        for start in range(2):
            desk = self.start_desk()
            self.wait_started(desk)
            desk.send_signal(signal.SIGTERM)
            self.assertEqual(0, desk.wait(timeout=START_TIMEOUT))
        for name, data in mine.items():
            self.assertEqual(data, self.read(os.path.join(self.home, name)), name)
        self.assertTrue(os.path.isfile(os.path.join(self.root, ".loftra-data-root")))
        self.assertFalse(os.path.exists(os.path.join(self.home, ".loftra-data-root")))
        self.assertIn("using the per-user root %s" % self.root, self.log_text())


    def test_login_item_names_a_program_that_exists(self):
        # An item written while the installed bundle was there (or by an
        # older release), which is gone now.
        folder = os.path.join(self.home, ".config", "autostart")
        os.makedirs(folder)
        item = os.path.join(folder, "loftra-backup.desktop")
        with open(item, "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Loftra Backup\n"
                    "Exec=/opt/loftra-backup/Loftra.app/Contents/MacOS/launcher\nHidden=false\n"
                    "X-GNOME-Autostart-enabled=true\n")
        env = dict(self.env, LOFTRA_SYSTEM_BUNDLE=os.path.join(self.base, "no-such", "Loftra.app"))
        desk = self.start_desk(env=env)
        self.wait_started(desk)
        with open(item) as f:
            lines = f.read().splitlines()
        self.assertIn("Exec=" + os.path.realpath(self.desk), lines)
        self.assertIn("Hidden=false", lines)
        checked = subprocess.run(["desktop-file-validate", item], capture_output=True, text=True)
        self.assertEqual((0, ""), (checked.returncode, checked.stdout + checked.stderr))
        desk.send_signal(signal.SIGTERM)
        self.assertEqual(0, desk.wait(timeout=START_TIMEOUT))


    def test_event_daemon_of_a_replaced_bundle_gives_way(self):
        # The daemon an older bundle started, that bundle since replaced.
        old = os.path.join(self.base, "old", "Loftra.app", "Contents", "MacOS")
        os.makedirs(old)
        shutil.copy2(os.path.join(self.macos, "loftra-watch"), old)
        subprocess.run([os.path.join(old, "loftra-watch")], env=self.env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=START_TIMEOUT)

        def watchers(folder):
            return [pid for pid in self.programs_of_this_test()
                    if os.readlink("/proc/%d/exe" % pid).startswith(folder + "/loftra-watch")]
        before = wait_until(lambda: watchers(old), what="the old bundle's daemon")
        shutil.rmtree(os.path.join(self.base, "old"))
        desk = self.start_desk()
        self.wait_started(desk)
        wait_until(lambda: not alive(before[0]), what="the old daemon to end")
        wait_until(lambda: watchers(self.macos), what="this bundle's daemon")
        desk.send_signal(signal.SIGTERM)
        self.assertEqual(0, desk.wait(timeout=START_TIMEOUT))


class PidFileTest(DeskTestCase):
    """A stale engine's or bridge's pid file, as a shell in the desk's own
    process group leaves it: only the right program of this user is signalled,
    and the shell survives whatever the file says."""

    SCRIPT = r'''
"$SLEEPER" 600 &
s=$!
echo "sleeper $s"
if [ "$FORMAT" != none ]; then printf -- "$FORMAT" "$s" > "$PID_FILE"; fi
"$DESK" </dev/null >/dev/null 2>&1 &
echo "desk $!"
wait $s
echo "sleeper-status $?"
wait
echo "shell-done"
'''

    def run_row(self, pid_file_name, program, sleeper_name, fmt):
        sleeper = os.path.join(self.base, "bin", sleeper_name)
        os.makedirs(os.path.dirname(sleeper), exist_ok=True)
        shutil.copy2(shutil.which("sleep"), sleeper)
        env = dict(self.env, SLEEPER=sleeper, FORMAT=fmt, DESK=self.desk,
                   PID_FILE=os.path.join(self.root, pid_file_name))
        # The shell's notes on its jobs ("Killed") are no test output.
        shell = subprocess.Popen(["sh", "-c", self.SCRIPT], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        self.started.append(shell)
        sleeper_pid = int(shell.stdout.readline().split()[1])
        desk_pid = int(shell.stdout.readline().split()[1])
        wait_until(lambda: self.read(self.pid_file) == b'pid="%d"\n' % desk_pid, what="ui.pid")
        return shell, sleeper_pid, desk_pid

    def finish(self, shell, sleeper_pid, desk_pid, sleeper_status):
        if alive(sleeper_pid):
            os.kill(sleeper_pid, signal.SIGKILL)
        self.assertEqual("sleeper-status %d" % sleeper_status, shell.stdout.readline().strip())
        os.kill(desk_pid, signal.SIGTERM)
        self.assertEqual("shell-done", shell.stdout.readline().strip())
        self.assertEqual(0, shell.wait(timeout=START_TIMEOUT))

    def test_pid_files(self):
        files = [("daemon.pid", "loftra-engine"), ("rovoru-rorediz.pid", "loftra-bridge")]
        for pid_file_name, program in files:
            with self.subTest(file=pid_file_name, case="a copy of sleep named " + program):
                self.setUp_again()
                shell, sleeper, desk = self.run_row(pid_file_name, program, program, "%s\n")
                self.wait_log("Process %d (%s) ended after SIGTERM" % (sleeper, program))
                self.finish(shell, sleeper, desk, 143)
                if program == "loftra-bridge":
                    self.assertIn("Killed old pont daemon", self.log_text())

            for case, fmt, line in [
                    ("a plain sleep", "%s\n", "is not this user's " + program + ", do nothing"),
                    ("zero", "0", "names no process id, do nothing"),
                    ("minus one", "-1\n", "names no process id, do nothing"),
                    ("trailing letters", "12abc\n", "names no process id, do nothing"),
                    ("empty", "", "names no process id, do nothing")]:
                with self.subTest(file=pid_file_name, case=case):
                    self.setUp_again()
                    shell, sleeper, desk = self.run_row(pid_file_name, program, "sleep", fmt)
                    self.wait_log(line)
                    self.assertTrue(alive(sleeper))
                    self.assertIsNone(shell.poll())
                    self.finish(shell, sleeper, desk, 137)
                    self.assertNotIn("Killed old pont daemon", self.log_text())

    def test_no_pid_files(self):
        desk = self.start_desk()
        self.wait_pid_file(desk)
        self.bridge_of(desk)
        self.assertEqual(2, self.log_text().count("No pid file found, do nothing"))
        # The certificate export ran before the helpers started.
        if os.path.exists("/etc/ssl/certs/ca-certificates.crt"):
            certs = self.read(os.path.join(self.root, "data", "certs.pem")) or b""
            self.assertTrue(certs.startswith(b"-----BEGIN CERTIFICATE-----"), certs[:80])

    def setUp_again(self):
        """A fresh bundle for the next row of a table."""
        self.doCleanups()
        self.setUp()


class HelperProgramTest(DeskTestCase):
    def test_an_argument_is_refused_before_anything_is_made(self):
        run = subprocess.run([self.desk, "--bogus"], env=self.env, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=START_TIMEOUT)
        self.assertEqual(run.returncode, 2)
        self.assertIn(b"loftra-desk: unknown argument '--bogus' (it takes no options)\n", run.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.root, "log")))
        self.assertFalse(os.path.exists(self.pid_file))

    def test_no_display_is_one_line_before_anything_is_made(self):
        # Qt itself would abort (status 134) with a page of plug-in advice.
        env = {k: v for k, v in self.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        run = subprocess.run([self.desk], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=START_TIMEOUT)
        self.assertEqual((run.returncode, run.stderr),
                         (255, b"loftra-desk: no display to show its windows on (DISPLAY is not set): start it in a "
                               b"desktop session or under xvfb-run\n"))
        self.assertFalse(os.path.exists(os.path.join(self.root, "log")))
        self.assertFalse(os.path.exists(self.pid_file))

    def test_copies_of_its_own_path_are_the_arguments_taken(self):
        # What restarts pass, one more copy each; anything else stays refused.
        for run, copies in enumerate((1, 3), 1):
            desk = self.start_desk_with([self.desk] * copies)
            self.wait_pid_file(desk)
            wait_until(lambda: self.log_text().count("device_uuid is") == run, what="start %d through" % run)
            desk.send_signal(signal.SIGTERM)
            self.assertEqual(0, desk.wait(timeout=START_TIMEOUT), copies)
        for arguments in ([self.desk, "--bogus"], ["--bogus", self.desk]):
            run = subprocess.run([self.desk] + arguments, env=self.env, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=START_TIMEOUT)
            self.assertEqual(run.returncode, 2, arguments)
            self.assertIn(b"(it takes no options)\n", run.stderr)

    def test_missing_event_daemon_ends_the_start(self):
        os.unlink(os.path.join(self.macos, "loftra-watch"))
        desk = self.start_desk()
        self.assertEqual(255, desk.wait(timeout=START_TIMEOUT))
        log = self.log_text()
        self.assertIn("loftra-watch does not exist", log)
        self.assertIn("loftra-watch is not correctly initialized", log)
        self.assertFalse(os.path.exists(self.pid_file))
        self.assertFalse(os.path.exists(os.path.join(self.root, "rovoru-rorediz.pid")))
        self.assertFalse(os.path.exists(os.path.join(self.root, "log", "rovoru-rorediz.log")))
        self.assertNotIn("starting pont daemon", log)

    def test_missing_bridge_is_no_reason_to_stop(self):
        os.unlink(os.path.join(self.macos, "loftra-bridge"))
        desk = self.start_desk()
        self.wait_pid_file(desk)
        program = os.path.join(self.macos, "loftra-bridge")
        self.wait_log("punch-daemon does not exist. '%s'" % program)
        self.wait_log("pontd is not correctly initialized (ignore)")
        self.assertIsNone(desk.poll())
        self.assertEqual([], children(desk.pid))
        desk.send_signal(signal.SIGTERM)
        self.assertEqual(0, desk.wait(timeout=START_TIMEOUT))

    def test_failures_reach_the_log(self):
        # A file where the data folder belongs: no folder under it can be
        # made, and the bridge cannot make its port file's folder; the desk
        # logs both, the bridge's own words included, and runs on until it
        # cannot read the settings: it says so and ends with -1.
        with open(os.path.join(self.root, "data"), "w") as f:
            f.write("not a folder\n")
        desk = self.start_desk()
        self.wait_pid_file(desk)
        self.wait_log("Cannot create the folder '%s/'" % os.path.join(self.root, "data"))
        self.wait_log("loftra-bridge: loftra-bridge: ")
        self.wait_log("loftra-bridge ended with exit code 1")
        self.wait_log("Failed to get all connection entry")
        # The database-error warning is up; SIGTERM ends it, and the start.
        self.assertIsNone(desk.poll())
        desk.send_signal(signal.SIGTERM)
        self.assertEqual(255, desk.wait(timeout=START_TIMEOUT))
        self.assertFalse(os.path.exists(self.pid_file))

    def test_bridge_is_a_child_holding_none_of_the_desk_descriptors(self):
        desk = self.start_desk()
        self.wait_pid_file(desk)
        bridge = self.bridge_of(desk)
        with open("/proc/%d/cmdline" % bridge, "rb") as f:
            argv = f.read().rstrip(b"\0").decode().split("\0")
        self.assertEqual([os.path.join(self.macos, "loftra-bridge")] + BRIDGE_ARGS, argv)
        self.assertEqual(os.path.realpath(self.root), os.path.realpath("/proc/%d/cwd" % bridge))
        ours = set(fd_targets(desk.pid).values())
        # 0 to 2 are the pipes the desk reads the bridge's output from.
        inherited = {fd: t for fd, t in fd_targets(bridge).items() if fd > 2 and t in ours}
        self.assertEqual({}, inherited)
        self.assertIn(os.path.realpath(self.log), ours)


class StopTest(DeskTestCase):
    def test_sigterm_stops_desk_and_bridge(self):
        for signals in (1, 3):
            with self.subTest(signals=signals):
                if signals > 1:
                    self.doCleanups()
                    self.setUp()
                desk = self.start_desk()
                self.wait_pid_file(desk)
                bridge = self.bridge_of(desk)
                for _ in range(signals):
                    desk.send_signal(signal.SIGTERM)
                self.assertEqual(0, desk.wait(timeout=START_TIMEOUT))
                self.assertFalse(alive(bridge))
                self.assertFalse(os.path.exists(self.pid_file))
                self.assertFalse(os.path.exists(os.path.join(self.root, "rovoru-rorediz.pid")))
                self.assertFalse(os.path.exists(os.path.join(self.root, "data", "config", "rovoru-rorediz.port")))
                self.assertIn("Catch signal: 15", self.log_text())
                # The controller's orderly stop ran on the way.
                self.assertIn("quit loftra", self.log_text())

    def test_pid_file_of_a_newer_desk_stays(self):
        # A restarted copy has written its own while this one stops.
        desk = self.start_desk()
        self.wait_started(desk)
        with open(self.pid_file, "wb") as f:
            f.write(b'pid="1"\n')
        desk.send_signal(signal.SIGTERM)
        self.assertEqual(0, desk.wait(timeout=START_TIMEOUT))
        self.assertEqual(b'pid="1"\n', self.read(self.pid_file))


def main():
    global DESK, WATCH, BRIDGE
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--desk", required=True)
    parser.add_argument("--watch", required=True)
    parser.add_argument("--bridge", required=True)
    args, rest = parser.parse_known_args()
    DESK, WATCH, BRIDGE = (os.path.abspath(p) for p in (args.desk, args.watch, args.bridge))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
