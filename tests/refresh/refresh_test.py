#!/usr/bin/env python3
"""End-to-end tests of loftra-refresh as a process: one update attempt from
its command line to the started updater, against nginx on loopback as the
update server (https, with a certificate authority the suite makes with
openssl), under Xvfb with trayer hosting the tray.

    refresh_test.py --refresh PATH [unittest arguments]

Each test runs the program from a private bundle T/R/Loftra.app (a copy of
the program, the staged resources, an update.conf naming the test's nginx,
a level file with auto_updater=7), with its own HOME (whose folder of extra
CA certificates holds the suite's authority), temporary folder and runtime
folder. The offered updater is a script that writes its arguments and its
working folder to a file; the notification program is a script that records
its text.
"""

import argparse
import hashlib
import json
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import processes  # noqa: E402
from shards import run_tests  # noqa: E402
from display import Display, stop  # noqa: E402,F401

REFRESH = None  # set by main()
TIMEOUT = 60  # generous: the tests share a loaded machine
TRAY_LINE = "Does not detect any system tray on this system."
OPTIONS = ["--root-path", "--portable-path", "--temp-path", "--client-version", "--server-version",
           "--installer", "--arch", "--identify", "--os", "--osversion", "--proxy-server", "--proxy-port",
           "--proxy-username", "--proxy-password", "--show-dialog"]


wait_until = processes.waiter(TIMEOUT)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def md5(data):
    return hashlib.md5(data).hexdigest()


class Authority:
    """A certificate authority made with openssl, and a certificate it signed
    for 127.0.0.1 and localhost."""

    def __init__(self, folder, name):
        os.makedirs(folder)
        self.pem = os.path.join(folder, "ca.pem")
        self.server_pem = os.path.join(folder, "server.pem")
        self.server_key = os.path.join(folder, "server.key")
        key, csr, ext = (os.path.join(folder, n) for n in ("ca.key", "server.csr", "server.ext"))
        with open(ext, "w") as f:
            f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n")
        for args in (["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", self.pem, "-days", "2",
                      "-subj", "/CN=%s" % name],
                     ["req", "-newkey", "rsa:2048", "-nodes", "-keyout", self.server_key, "-out", csr,
                      "-subj", "/CN=localhost"],
                     ["x509", "-req", "-in", csr, "-CA", self.pem, "-CAkey", key, "-CAcreateserial",
                      "-out", self.server_pem, "-days", "2", "-extfile", ext]):
            subprocess.run(["openssl"] + args, check=True, capture_output=True)


class Nginx:
    """nginx on loopback: /check answers www/reply.json, files from www, and
    /to-http/X redirects to http .../X; over https with a certificate of
    `trusted` (port "https"), over plain http (port "http") and, when given,
    over https with a certificate of `other` (port "other"). Each port logs
    its requests to logs/<port>.log."""

    def __init__(self, folder, trusted, other=None):
        self.folder = folder
        self.www = os.path.join(folder, "www")
        os.makedirs(self.www)
        os.makedirs(os.path.join(folder, "logs"))
        self.ports = {"https": free_port(), "http": free_port()}
        certificates = {"https": trusted}
        if other is not None:
            self.ports["other"] = free_port()
            certificates["other"] = other
        conf = os.path.join(folder, "nginx.conf")
        with open(conf, "w") as f:
            f.write("daemon off;\nmaster_process off;\nworker_processes 1;\npid %s/nginx.pid;\n"
                    "error_log %s/logs/error.log;\nevents { worker_connections 64; }\n"
                    "http {\n  client_body_temp_path %s/body;\n"
                    "  default_type application/octet-stream;\n  root %s;\n" % (folder, folder, folder, self.www))
            for name, port in self.ports.items():
                f.write("  server {\n    listen 127.0.0.1:%d%s;\n    access_log %s/logs/%s.log;\n"
                        % (port, " ssl" if name in certificates else "", folder, name))
                if name in certificates:
                    f.write("    ssl_certificate %s;\n    ssl_certificate_key %s;\n"
                            % (certificates[name].server_pem, certificates[name].server_key))
                f.write("    location = /check { default_type application/json; rewrite ^ /reply.json break; }\n"
                        "    location /to-http/ { rewrite ^/to-http/(.*)$ http://127.0.0.1:%d/$1 redirect; }\n"
                        "  }\n" % self.ports["http"])
            f.write("}\n")
        self.process = subprocess.Popen(["nginx", "-p", folder, "-e", folder + "/logs/error.log", "-c", conf])
        wait_until(self.accepts, what="nginx")

    def accepts(self):
        try:
            for port in self.ports.values():
                socket.create_connection(("127.0.0.1", port), 1).close()
            return True
        except OSError:
            return False

    def url(self, path, port="https"):
        return "%s://127.0.0.1:%d%s" % ("http" if port == "http" else "https", self.ports[port], path)

    def requests(self, port):
        """The request lines `port` served so far."""
        try:
            with open(os.path.join(self.folder, "logs", port + ".log")) as f:
                return [line.split('"')[1] for line in f if '"' in line]
        except FileNotFoundError:
            return []

    def close(self):
        stop(self.process)


class Listener(threading.Thread):
    """Counts connections and closes each once it has the request's head (a
    proxy's CONNECT) or the first bytes of a TLS handshake, without an answer."""

    def __init__(self):
        super().__init__(daemon=True)
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(64)
        self.port = self.server.getsockname()[1]
        self.connections = 0
        self.running = True
        self.start()

    def run(self):
        while self.running:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            self.connections += 1
            threading.Thread(target=self.close_after_request, args=(conn,), daemon=True).start()

    @staticmethod
    def close_after_request(conn):
        with conn:
            data = b""
            while b"\r\n\r\n" not in data and not data.startswith(b"\x16"):
                chunk = conn.recv(65536)
                if not chunk:
                    return
                data += chunk

    def close(self):
        self.running = False
        self.server.close()


class Tinyproxy:
    """tinyproxy on loopback with a configuration of its own, asking for
    Basic credentials; it tunnels https with CONNECT."""

    def __init__(self, folder, user, password):
        os.makedirs(folder)
        self.port = free_port()
        self.log = os.path.join(folder, "tinyproxy.log")
        conf = os.path.join(folder, "tinyproxy.conf")
        with open(conf, "w") as f:
            f.write('Port %d\nListen 127.0.0.1\nTimeout 600\nLogFile "%s"\nLogLevel Connect\nMaxClients 20\n'
                    'Allow 127.0.0.1\nBasicAuth %s %s\n' % (self.port, self.log, user, password))
        self.process = subprocess.Popen(["tinyproxy", "-d", "-c", conf], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        wait_until(self.accepts, what="tinyproxy")

    def accepts(self):
        try:
            socket.create_connection(("127.0.0.1", self.port), 1).close()
            return True
        except OSError:
            return False

    def tunnels(self):
        """The CONNECT requests it was asked, in order."""
        try:
            with open(self.log) as f:
                return [line.split("): ", 1)[1].strip() for line in f if "): CONNECT " in line]
        except FileNotFoundError:
            return []

    def close(self):
        stop(self.process)


class RefreshTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Display(timeout=TIMEOUT)
        cls.shared = tempfile.mkdtemp(prefix="refresh_test.")
        cls.authority = Authority(os.path.join(cls.shared, "ca"), "Loftra refresh test CA")
        cls.other_authority = Authority(os.path.join(cls.shared, "other-ca"), "Another CA")
        cls.nginx = Nginx(os.path.join(cls.shared, "nginx"), cls.authority, cls.other_authority)

    @classmethod
    def tearDownClass(cls):
        cls.nginx.close()
        cls.display.close()
        shutil.rmtree(cls.shared, ignore_errors=True)

    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="refresh_test.")
        self.addCleanup(shutil.rmtree, self.base, ignore_errors=True)
        self.root = os.path.join(self.base, "R")
        self.macos = os.path.join(self.root, "Loftra.app", "Contents", "MacOS")
        os.makedirs(self.macos)
        shutil.copy2(REFRESH, self.macos)
        staged = os.path.join(os.path.dirname(os.path.realpath(REFRESH)), "..", "Resources")
        resources = os.path.join(self.root, "Loftra.app", "Contents", "Resources")
        shutil.copytree(staged, resources, symlinks=True)
        for name in ("log_template/syncfolder_c.debug", "conf/update.conf"):
            os.unlink(os.path.join(resources, name))  # copies, never the staged files
        with open(os.path.join(resources, "log_template", "syncfolder_c.debug"), "w") as f:
            f.write("auto_updater=7\n")
        with open(os.path.join(resources, "conf", "update.conf"), "w") as f:
            f.write("[server]\nhost=%s\npath=/check\n" % self.nginx.url(""))
        self.home = os.path.join(self.base, "home")
        self.tmp = os.path.join(self.base, "tmp")
        self.runtime = os.path.join(self.base, "run")
        # The user's folder of extra CA certificates trusts the suite's authority.
        user_cas = os.path.join(self.home, ".local", "share", "ca-certificates")
        os.makedirs(user_cas)
        shutil.copy(self.authority.pem, os.path.join(user_cas, "refresh-test-ca.crt"))
        os.makedirs(self.tmp)
        os.mkdir(self.runtime, 0o700)
        self.notified = os.path.join(self.base, "notified")
        notify = self.script("notify", 'printf "%%s\\n" "$1" >> %s\n' % self.notified)
        self.settings("autoupdate/notify_program", notify)
        # No session bus: Qt then hosts its icon in trayer itself (and never
        # autolaunches a bus for it).
        self.env = dict(self.display.env, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        TMPDIR=self.tmp, XDG_RUNTIME_DIR=self.runtime, QT_QPA_PLATFORM="xcb",
                        DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.base, "no-bus"))
        self.env.pop("LOFTRA_PROXY_PASSWORD", None)
        self.program = os.path.join(self.macos, "loftra-refresh")
        self.log = os.path.join(self.root, "log", "auto_updater.log")
        self.ran = os.path.join(self.base, "ran")
        self.started = []
        self.addCleanup(self.stop_started)
        self.www = os.path.join(self.nginx.www, self.id().rsplit(".", 1)[1])
        os.makedirs(self.www)
        self.addCleanup(shutil.rmtree, self.www, ignore_errors=True)

    def stop_started(self):
        for process in self.started:
            if process.poll() is None:
                process.kill()
                process.wait()
            for pipe in (process.stdout, process.stderr):
                if pipe:
                    pipe.close()

    def script(self, name, body, interpreter="/bin/sh"):
        path = os.path.join(self.base, name)
        with open(path, "w") as f:
            f.write("#!%s\n%s" % (interpreter, body))
        os.chmod(path, 0o755)
        return path

    def settings(self, key, value):
        folder = os.path.join(self.home, ".config", "Vantrel")
        os.makedirs(folder, exist_ok=True)
        group, name = key.split("/")
        with open(os.path.join(folder, "LoftraBackup.conf"), "a") as f:
            f.write("[%s]\n%s=%s\n" % (group, name, value))

    def updater_body(self, interpreter="/bin/sh"):
        """The offered updater: writes each argument in brackets and its
        working folder to `ran`."""
        return ("#!%s\n{ for a in \"$@\"; do printf '[%%s]\\n' \"$a\"; done; pwd; } > %s.part && mv %s.part %s\n"
                % (interpreter, self.ran, self.ran, self.ran)).encode()

    def offer(self, reply, files=()):
        """Serves `reply` at /check and each (name, data) of `files`."""
        for name, data in files:
            with open(os.path.join(self.www, name), "wb") as f:
                f.write(data)
        with open(os.path.join(self.nginx.www, "reply.json"), "w") as f:
            json.dump(reply, f)

    def item(self, name, data, checksum=True, port="https", via=""):
        """The answer's entry for file `name` of this test's folder, served
        from `port`, its path prefixed with `via` (e.g. "/to-http")."""
        item = {"name": name, "url": self.nginx.url("%s/%s/%s" % (via, os.path.basename(self.www), name), port)}
        if checksum:
            item["checksum"] = md5(data)
        return item

    def start(self, args=(), env=None, **kwargs):
        process = subprocess.Popen([self.program] + list(args), env=env or self.env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, **kwargs)
        self.started.append(process)
        return process

    def run_refresh(self, args=(), env=None):
        process = self.start(args, env)
        out, err = process.communicate(timeout=TIMEOUT * 3)
        return process.returncode, out, err

    def read_log(self):
        try:
            with open(self.log) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def notifications(self):
        try:
            with open(self.notified) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def ran_with(self):
        with open(self.ran) as f:
            return f.read().splitlines()

    def private(self, name=None):
        folder = os.path.join(self.tmp, "lftr-%d" % os.getuid())
        return os.path.join(folder, name) if name else folder

    STANDARD = ["--root-path", "R0", "--portable-path", "P0"]


class CommandLine(RefreshTestCase):
    def test_help_lists_the_fifteen_options_without_a_tray(self):
        rc, out, _ = self.run_refresh(["--help"], dict(self.env, QT_QPA_PLATFORM="offscreen"))
        self.assertEqual(rc, 0)
        for option in OPTIONS:
            self.assertIn(option, out)

    def test_bad_command_lines_end_with_1_before_the_tray_check(self):
        for args in (["--bogus"], ["--root-path"]):
            with self.subTest(args=args):
                rc, _, err = self.run_refresh(args, dict(self.env, QT_QPA_PLATFORM="offscreen"))
                self.assertEqual(rc, 1)
                self.assertTrue(err)
                self.assertNotIn(TRAY_LINE, self.read_log())

    def test_numbers_not_taken_as_given_are_told(self):
        rc, _, _ = self.run_refresh(self.STANDARD + ["--client-version", "7.1", "--server-version", "3000",
                                                     "--server-version", "x", "--proxy-server", "127.0.0.1",
                                                     "--proxy-port", "70000"],
                                    dict(self.env, QT_QPA_PLATFORM="offscreen"))
        self.assertEqual(rc, 1)
        log = self.read_log()
        for line in ("Option --client-version '7.1' is not a number from 0 to 4294967295; 0 is used.",
                     "Option --server-version 'x' is not a number from 0 to 4294967295; 0 is used.",
                     "Option --proxy-port '70000' is not a number from 0 to 65535; 4464 is used."):
            self.assertIn(line, log)
        self.assertNotIn("'3000'", log)

    def test_missing_update_configuration_or_url_is_an_error(self):
        conf = os.path.join(self.root, "Loftra.app", "Contents", "Resources", "conf", "update.conf")
        missing = "The update configuration '%s' is missing." % conf
        no_url = "No update server URL: neither the user settings nor '%s' name one." % conf
        cases = [("as shipped", "[server]\nhost=https://u.example\npath=/check\n", []),
                 ("no file", None, [missing, no_url]),
                 ("empty host and path", "[server]\nhost=\npath=\n", [no_url])]
        for name, text, lines in cases:
            with self.subTest(name):
                if os.path.exists(self.log):
                    os.unlink(self.log)
                if os.path.exists(conf):
                    os.unlink(conf)
                if text is not None:
                    with open(conf, "w") as f:
                        f.write(text)
                rc, _, _ = self.run_refresh(self.STANDARD, dict(self.env, QT_QPA_PLATFORM="offscreen"))
                self.assertEqual(rc, 1)
                log = self.read_log()
                for line in (missing, no_url):
                    (self.assertIn if line in lines else self.assertNotIn)(line, log)

    def test_no_data_root_ends_with_1_and_one_line(self):
        # The bundle's folder holds the user's things and is not marked, and
        # no HOME names the per-user root. The program sees a read-only file
        # system: nothing it might make outside a data root ("/log") lands.
        with open(os.path.join(self.root, "notes.txt"), "w") as f:
            f.write("the user's own")
        env = dict(self.env, QT_QPA_PLATFORM="offscreen")
        del env["HOME"]
        process = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                                  'mount -o remount,bind,ro / && exec "$0" "$@"', self.program] + self.STANDARD,
                                 env=env, capture_output=True, text=True, timeout=TIMEOUT * 3)
        self.assertEqual(process.returncode, 1, process.stderr)
        self.assertIn("loftra-refresh: the bundle's folder %s is not a data root (no .loftra-data-root) and HOME is "
                      "not set: no data root\n" % self.root, process.stderr)
        self.assertEqual(sorted(os.listdir(self.root)), ["Loftra.app", "notes.txt"])

    def test_no_display_ends_with_1_and_one_line(self):
        # Qt itself would abort (status 134) with a page of plug-in advice.
        env = {k: v for k, v in self.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        rc, _, err = self.run_refresh(["--help"], env)
        self.assertEqual((rc, err), (1, "loftra-refresh: no display to show its windows on (DISPLAY is not set): "
                                        "start it in a desktop session or under xvfb-run\n"))
        self.assertEqual(sorted(os.listdir(self.root)), ["Loftra.app"])

    def test_no_tray_ends_with_1(self):
        rc, _, _ = self.run_refresh(self.STANDARD, dict(self.env, QT_QPA_PLATFORM="offscreen"))
        self.assertEqual(rc, 1)
        self.assertIn(TRAY_LINE, self.read_log())


class Offers(RefreshTestCase):
    def test_empty_reply_ends_with_0_and_shows_nothing(self):
        self.offer({})
        rc, _, _ = self.run_refresh(self.STANDARD)
        self.assertEqual(rc, 0)
        self.assertIn("No need to update.", self.read_log())
        self.assertNotIn("Start download", self.read_log())
        self.assertFalse(os.path.exists(self.notified))

    def test_offer_runs_the_checked_updater(self):
        updater = self.updater_body()
        pack = b"pack" * 1000
        cases = [
            ("updater only", {}, ["[--x]", "[]"]),
            ("with an update pack", {"update_pack": self.item("pack.bin", pack)},
             ["[--update-pack-path]", "[%s]" % self.private("pack.bin"), "[--x]", "[]"]),
        ]
        for name, extra, tail in cases:
            with self.subTest(name):
                for path in (self.ran, self.notified):
                    if os.path.exists(path):
                        os.unlink(path)
                reply = dict({"updater": self.item("up.sh", updater), "updater_args": ["--x", 1]}, **extra)
                self.offer(reply, [("up.sh", updater), ("pack.bin", pack)])
                rc, _, _ = self.run_refresh(["--root-path", "R0", "--portable-path", self.root])
                self.assertEqual(rc, 0, self.read_log())
                wait_until(lambda: os.path.exists(self.ran), what="the updater's record")
                self.assertEqual(self.ran_with(),
                                 ["[--root-path]", "[R0]", "[--portable-path]", "[%s]" % self.root] + tail + ["/"])
                mode = os.stat(self.private("up.sh")).st_mode
                self.assertTrue(mode & stat.S_IXUSR)
                self.assertEqual(stat.S_IMODE(os.stat(self.private()).st_mode), 0o700)
                wait_until(lambda: os.path.exists(self.notified), what="the notification")
                with open(self.notified) as f:
                    self.assertEqual(f.read(), "Updating...\n")

    def test_refused_offers_run_nothing(self):
        planted = self.script("planted", "touch %s\n" % self.ran).encode()
        with open(os.path.join(self.base, "planted"), "rb") as f:
            planted = f.read()
        updater = self.updater_body()
        cases = [
            # name, updater item, status
            ("no checksum", self.item("up.sh", updater, checksum=False), 6),
            ("empty checksum", dict(self.item("up.sh", updater), checksum=""), 6),
            ("wrong checksum", dict(self.item("up.sh", updater), checksum=md5(b"other")), 6),
            ("name up a folder", self.item("../x", updater), 4),
            ("name with a folder", self.item("a/x", updater), 4),
            ("name ..", self.item("..", updater), 4),
        ]
        for name, item, status in cases:
            with self.subTest(name):
                # The old shared name, and the private one, both planted.
                old = os.path.join(self.tmp, "lftr_%d_up.sh" % os.getuid())
                os.makedirs(self.private(), mode=0o700, exist_ok=True)
                for path in (old, self.private("up.sh")):
                    with open(path, "wb") as f:
                        f.write(planted)
                    os.chmod(path, 0o755)
                self.offer({"updater": item}, [("up.sh", updater)])
                rc, _, _ = self.run_refresh(self.STANDARD)
                self.assertEqual(rc, status, self.read_log())
                self.assertFalse(os.path.exists(self.ran))
                self.assertIn("Fail to run auto update.", self.read_log())
                self.assertEqual(sorted(os.listdir(self.tmp)), sorted(["lftr-%d" % os.getuid(), os.path.basename(old)]))
                self.assertFalse(os.path.exists(os.path.join(self.base, "x")))

    def test_private_folder_not_ours_alone_is_left_for_a_fresh_one(self):
        # What another user (who made the name first) could plant there is
        # never used, and the update still goes through, from a folder
        # nobody else can take.
        updater = self.updater_body()
        self.offer({"updater": self.item("up.sh", updater)}, [("up.sh", updater)])
        elsewhere = os.path.join(self.base, "elsewhere")
        os.mkdir(elsewhere, 0o700)
        for name, make in (("open to others", lambda p: os.mkdir(p, 0o755)),
                           ("a link", lambda p: os.symlink(elsewhere, p))):
            with self.subTest(name):
                make(self.private())
                # A look-alike of a fresh folder open to others is passed by.
                planted = os.path.join(self.tmp, "lftr-%d-AAAAAA" % os.getuid())
                os.mkdir(planted, 0o755)
                # A second run takes the first run's fresh folder again.
                for run in range(2):
                    if os.path.exists(self.ran):
                        os.unlink(self.ran)
                    rc, _, _ = self.run_refresh(self.STANDARD)
                    self.assertEqual(rc, 0, self.read_log())
                    wait_until(lambda: os.path.exists(self.ran), what="the updater's record")
                os.rmdir(planted)
                self.assertEqual(os.listdir(elsewhere), [])
                if not os.path.islink(self.private()):
                    self.assertEqual(os.listdir(self.private()), [])
                fresh = [n for n in os.listdir(self.tmp) if n.startswith("lftr-%d-" % os.getuid())]
                self.assertEqual(1, len(fresh), fresh)
                folder = os.path.join(self.tmp, fresh[0])
                self.assertEqual(stat.S_IMODE(os.lstat(folder).st_mode), 0o700)
                self.assertIn("Refuse folder '%s'" % self.private(), self.read_log())
                shutil.rmtree(folder)
                if os.path.islink(self.private()):
                    os.unlink(self.private())
                else:
                    os.rmdir(self.private())

    def test_link_with_the_right_content_is_not_run(self):
        updater = self.updater_body()
        target = os.path.join(self.base, "elsewhere.sh")
        with open(target, "wb") as f:
            f.write(updater)
        os.chmod(target, 0o644)
        os.makedirs(self.private(), mode=0o700)
        os.symlink(target, self.private("up.sh"))
        self.offer({"updater": self.item("up.sh", updater)}, [("up.sh", updater)])
        rc, _, _ = self.run_refresh(self.STANDARD)
        self.assertEqual(rc, 6, self.read_log())
        self.assertFalse(os.path.exists(self.ran))
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o644)

    def test_updater_that_cannot_start_ends_with_5(self):
        updater = self.updater_body(interpreter="/nonexistent/sh")
        self.offer({"updater": self.item("up.sh", updater)}, [("up.sh", updater)])
        rc, _, _ = self.run_refresh(self.STANDARD)
        self.assertEqual(rc, 5)
        self.assertIn("Fail to start updater.", self.read_log())


class Transport(RefreshTestCase):
    REFUSED_URL = "only https is used for updates."
    UNTRUSTED = "no authority this computer trusts vouches for it."

    def test_only_verified_https_is_used(self):
        updater = self.updater_body()
        pack = b"pack" * 1000
        files = [("up.sh", updater), ("pack.bin", pack)]
        https_updater = self.item("up.sh", updater)
        cases = [
            # name, server host (None: the configuration's https one), reply, status, log line
            ("query over http", self.nginx.url("", "http"), {"updater": https_updater}, 5, self.REFUSED_URL),
            ("updater over http", None, {"updater": self.item("up.sh", updater, port="http")}, 5,
             self.REFUSED_URL),
            ("update pack over http", None,
             {"updater": https_updater, "update_pack": self.item("pack.bin", pack, port="http")}, 5,
             self.REFUSED_URL),
            ("query redirected to http", self.nginx.url("/to-http"), {"updater": https_updater}, 5,
             "Redirect refused."),
            ("updater redirected to http", None, {"updater": self.item("up.sh", updater, via="/to-http")}, 5,
             "Redirect refused."),
            ("query to a server of another authority", self.nginx.url("", "other"), {"updater": https_updater}, 5,
             self.UNTRUSTED),
            ("updater from a server of another authority", None,
             {"updater": self.item("up.sh", updater, port="other")}, 5, self.UNTRUSTED),
        ]
        for name, host, reply, status, line in cases:
            with self.subTest(name):
                settings = os.path.join(self.home, ".config", "Vantrel", "LoftraBackup.conf")
                os.unlink(settings)
                self.settings("autoupdate/notify_program", os.path.join(self.base, "notify"))
                if host is not None:
                    self.settings("autoupdate/server_host", host)
                for path in (self.log, self.ran):
                    if os.path.exists(path):
                        os.unlink(path)
                shutil.rmtree(self.private(), ignore_errors=True)
                self.offer(reply, files)
                plain, other = len(self.nginx.requests("http")), len(self.nginx.requests("other"))
                rc, _, _ = self.run_refresh(self.STANDARD)
                log = self.read_log()
                self.assertEqual(rc, status, log)
                self.assertIn(line, log)
                self.assertEqual(log.count(self.REFUSED_URL), 1 if line == self.REFUSED_URL else 0)
                self.assertIn("Fail to run auto update. (error code: %d," % status, log)
                # A refusal is final: tried again it would only be refused again.
                self.assertNotIn("try again", log)
                self.assertNotIn("fallback", log)
                # Nothing asked over http nor of the other server; nothing run.
                self.assertEqual(len(self.nginx.requests("http")), plain)
                self.assertEqual(len(self.nginx.requests("other")), other)
                self.assertFalse(os.path.exists(self.ran))
                self.assertFalse(os.path.exists(self.private("up.sh")) and os.path.exists(self.private("pack.bin")))


class TrayTestCase(RefreshTestCase):
    def tray_icon(self, process):
        """The tray icon's window: a window of the program's own process."""
        def find():
            if process.poll() is not None:
                raise AssertionError("the program ended: %s" % self.read_log())
            ids = self.display.xdotool("search", "--onlyvisible", "--pid", str(process.pid))
            return ids.split()[0] if ids else ""
        return wait_until(find, what="the tray icon")

    def wait_for_permit(self, process):
        wait_until(lambda: "Click here to update" in self.notifications(), what="the notification")
        return self.tray_icon(process)


class Permission(TrayTestCase):
    def test_updater_runs_only_after_a_click_on_the_tray_icon(self):
        updater = self.updater_body()
        item = dict(self.item("up.sh", updater), need_user_permit=True)
        self.offer({"updater": item}, [("up.sh", updater)])
        process = self.start(self.STANDARD)
        icon = self.wait_for_permit(process)
        self.assertIsNone(process.poll())
        self.assertFalse(os.path.exists(self.ran))
        self.display.xdotool("mousemove", "--window", icon, "5", "5", "click", "1")
        self.assertEqual(process.wait(TIMEOUT), 0, self.read_log())
        wait_until(lambda: os.path.exists(self.ran), what="the updater's record")

    def test_updater_changed_while_waiting_is_not_run(self):
        updater = self.updater_body()
        item = dict(self.item("up.sh", updater), need_user_permit=True)
        self.offer({"updater": item}, [("up.sh", updater)])
        process = self.start(self.STANDARD)
        icon = self.wait_for_permit(process)
        # The same length, one byte else: only the file's times tell.
        changed = updater.replace(b"pwd", b"PWD")
        self.assertEqual(len(changed), len(updater))
        with open(self.private("up.sh"), "r+b") as f:
            f.write(changed)
        self.display.xdotool("mousemove", "--window", icon, "5", "5", "click", "1")
        self.assertEqual(process.wait(TIMEOUT), 6, self.read_log())
        self.assertIn("changed since its checksum matched", self.read_log())
        self.assertFalse(os.path.exists(self.ran))

    def test_second_start_stops_the_waiting_one(self):
        updater = self.updater_body()
        item = dict(self.item("up.sh", updater), need_user_permit=True)
        self.offer({"updater": item}, [("up.sh", updater)])
        first = self.start(self.STANDARD)
        self.wait_for_permit(first)
        second = self.run_refresh(self.STANDARD)
        self.assertEqual(second[0], 32)
        self.assertEqual(first.wait(TIMEOUT), 5)
        self.assertFalse(os.path.exists(self.ran))


class TrayPicture(TrayTestCase):
    BLUE = (0x00, 0x86, 0xE5)

    def colours(self, window):
        """Pixels of the window near the colour icon's blue and near black."""
        shot = os.path.join(self.base, "icon.png")
        subprocess.run(["import", "-display", self.display.name, "-window", window, shot], check=True)
        text = subprocess.run(["convert", shot, "-depth", "8", "txt:-"], capture_output=True, text=True,
                              check=True).stdout
        blue = black = 0
        for line in text.splitlines()[1:]:
            rgb = line.split("(", 1)[1].split(")", 1)[0].split(",")[:3]
            r, g, b = (int(float(v)) for v in rgb)
            if max(abs(r - self.BLUE[0]), abs(g - self.BLUE[1]), abs(b - self.BLUE[2])) < 24:
                blue += 1
            elif max(r, g, b) < 40:
                black += 1
        return blue, black

    def test_black_and_white_preference_from_the_settings_database(self):
        updater = self.updater_body()
        item = dict(self.item("up.sh", updater), need_user_permit=True)
        self.offer({"updater": item}, [("up.sh", updater)])
        # Without a portal the light palette decides: the black picture.
        cases = [("no database", None, "colour"), ("stored 1", "1", "black"), ("stored 0", "0", "colour"),
                 ("stored 2", "2", "colour")]
        for name, stored, picture in cases:
            with self.subTest(name):
                db = os.path.join(self.root, "data", "db", "sys.sqlite")
                if os.path.exists(db):
                    os.unlink(db)
                if stored is not None:
                    os.makedirs(os.path.dirname(db), mode=0o700, exist_ok=True)
                    subprocess.run(["sqlite3", db, "CREATE TABLE system_table (key VARCHAR PRIMARY KEY ON CONFLICT "
                                    "IGNORE, value VARCHAR NOT NULL); INSERT INTO system_table VALUES "
                                    "('use_black_white_icon', '%s');" % stored], check=True)
                if os.path.exists(self.notified):
                    os.unlink(self.notified)
                process = self.start(self.STANDARD)
                try:
                    icon = self.wait_for_permit(process)
                    blue, black = wait_until(lambda: (lambda c: c if sum(c) > 20 else None)(self.colours(icon)),
                                             what="the icon drawn")
                finally:
                    process.kill()
                    process.wait()
                if stored is not None:
                    # Read, never written: no schema of the desk's added to it.
                    tables = subprocess.run(["sqlite3", db, ".tables"], capture_output=True, text=True,
                                            check=True).stdout.split()
                    self.assertEqual(tables, ["system_table"])
                if picture == "colour":
                    self.assertGreater(blue, 20)
                    self.assertEqual(black, 0)
                else:
                    self.assertEqual(blue, 0)
                    self.assertGreater(black, 20)


class Proxy(RefreshTestCase):
    def test_proxy_then_direct_route_tried_eleven_times_each(self):
        proxy, direct = Listener(), Listener()
        self.addCleanup(proxy.close)
        self.addCleanup(direct.close)
        self.settings("autoupdate/server_host", "https://127.0.0.1:%d" % direct.port)
        rc, _, _ = self.run_refresh(self.STANDARD + ["--proxy-server", "127.0.0.1", "--proxy-port", str(proxy.port)])
        self.assertEqual(rc, 1, self.read_log())
        # Eleven tries through the proxy, the fall-back, eleven direct ones.
        log = self.read_log()
        self.assertEqual(log.count("Query failed, try again. (code: 2,"), 10)
        self.assertEqual(log.count("Querier connect proxy failed, fallback to no proxy."), 1)
        self.assertEqual(log.count("Query failed, try again. (code: 1,"), 10)
        self.assertIn("Fail to run auto update. (error code: 1,", log)
        # Each try reached its listener; Qt's network layer itself tries a
        # few of the connections closed without an answer again, so a
        # listener may count a few more.
        self.assertGreaterEqual(proxy.connections, 11)
        self.assertGreaterEqual(direct.connections, 11)
        self.assertLessEqual(proxy.connections + direct.connections, 2 * 11 + 6)

    def test_update_through_a_proxy_with_a_password(self):
        # tinyproxy lets nothing through without the password: the query
        # and the download reach nginx through its tunnels, never around it.
        secret = "S3cr3t-pw"
        updater = self.updater_body()
        self.offer({"updater": self.item("up.sh", updater)}, [("up.sh", updater)])
        target = "CONNECT 127.0.0.1:%d HTTP/1.1" % self.nginx.ports["https"]
        cases = [("environment", [], {"LOFTRA_PROXY_PASSWORD": secret}),
                 ("option", ["--proxy-password", secret], {})]
        for name, args, extra in cases:
            with self.subTest(name):
                for path in (self.ran, self.private("up.sh")):
                    if os.path.exists(path):
                        os.unlink(path)
                proxy = Tinyproxy(os.path.join(self.base, "proxy-" + name), "u", secret)
                self.addCleanup(proxy.close)
                env = dict(self.env, **extra)
                rc, out, err = self.run_refresh(self.STANDARD + ["--proxy-server", "127.0.0.1", "--proxy-port",
                                                                 str(proxy.port), "--proxy-username", "u"] + args, env)
                self.assertEqual(rc, 0, self.read_log())
                wait_until(lambda: os.path.exists(self.ran), what="the updater's record")
                self.assertNotIn("fallback to no proxy", self.read_log())
                wait_until(lambda: target in proxy.tunnels(), what="the tunnel in tinyproxy's log")
                self.assertNotIn(secret, self.read_log() + out + err)


def main():
    global REFRESH
    parser = argparse.ArgumentParser()
    parser.add_argument("--refresh", required=True)
    args, rest = parser.parse_known_args()
    REFRESH = os.path.realpath(args.refresh)
    sys.exit(run_tests([sys.argv[0]] + rest))


if __name__ == "__main__":
    main()
