"""A user's road through loftra-desk: the real desk from a private copy of
the bundle, with a home, runtime folder and X server (Xvfb, no tray) of its
own, the computer named MyMac (a host-name namespace: `unshare -u`), the
test storage server over TLS keeping what it receives, and the real engine
or the fake one of tests/peers. Windows are found and driven with xdotool
only, every wait bounded. Shared by the set-up suite and its benchmarks.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TESTS, "engine"))
sys.path.insert(0, os.path.join(TESTS, "peers"))
import desk_bundle  # noqa: E402
import harness  # noqa: E402
import processes  # noqa: E402
from display import Display  # noqa: E402

HOST = "MyMac"
USER, PASSWORD = "ann", "pw-1"
# Generous: the suites share a loaded machine with sanitized programs.
TIMEOUT = 90

# Design sizes and positions (72 dpi) of the wizard, and the colours that
# tell a page or a sheet is up.
WIZARD = (620, 420)
STATUS = (620, 195)
SERVER_FIELD = (310, 198)
TREE_ROW = (300, 168)  # a row of the wizard's backup source tree
# A keyboard search in a tree takes the keys typed within Qt's keyboard
# input interval (400 ms) as one name: a new name waits it out.
SEARCH_GAP = 0.5
FIELD_FRAME, QUESTION_ICON, SELECTED_ROW, SUMMARY_HEADING = "#C8D2DC", "#F0A020", "#0086E5", "#4F7997"


def missing():
    """Why a road cannot run here (one line), or None."""
    for program in ("Xvfb", "xdotool", "unshare", "sqlite3", "import", "convert"):
        if shutil.which(program) is None:
            return "%s is not installed" % program
    if subprocess.run(["unshare", "-u", "true"], capture_output=True).returncode != 0:
        return "no host-name namespace for this user (unshare -u needs root)"
    return None


def tree_items(path):
    """The server folders down to `path`, as a scenario's "tree" lists them."""
    items, at = {}, ""
    for piece in path.strip("/").split("/"):
        at += "/" + piece
        items[at] = {"file_type": "dir"}
    return items


class Road:
    """One desk's world below `base` (short: the runtime folder holds
    socket addresses). `programs`: {"desk", "watch", "bridge"} paths;
    `engine`: the real engine's path, or None for the fake one playing
    `fake_script`."""

    def __init__(self, programs, engine=None, fake_script=None, dpi=72, base=None):
        self.base = base or tempfile.mkdtemp(prefix="ds.", dir="/tmp")
        self.root = os.path.join(self.base, "R")
        self.macos = desk_bundle.copy_bundle(
            self.root, (programs["desk"], programs["watch"], programs["bridge"]),
            "ui_mgr_debug=7\ndaemon_mgr_debug=7\nwizard_debug=7\npreference_debug=7\nclient_debug=7\n")
        self.engine_requests = os.path.join(self.base, "engine-requests.jsonl")
        self.engine_argv = os.path.join(self.base, "engine-argv.json")
        if engine:
            shutil.copy2(engine, os.path.join(self.macos, "loftra-engine"))
        else:
            self.install_fake_engine(fake_script)
        self.data = os.path.join(self.root, "data")
        self.sys_db = os.path.join(self.data, "db", "sys.sqlite")
        self.runtime = os.path.join(self.base, "r")
        os.mkdir(self.runtime, 0o700)
        self.home = os.path.join(self.base, "h")
        os.mkdir(self.home)
        self.log = os.path.join(self.root, "log", "ui.log")
        self.display = None
        self.server = None
        self.desk = None
        self.dpi = dpi

    # ---- peers -----------------------------------------------------------

    def install_fake_engine(self, script=None):
        script = dict(script or {}, request_log=self.engine_requests, argv_log=self.engine_argv)
        desk_bundle.install_fake_engine(self.macos, script, os.path.join(self.base, "engine-script.json"))

    def start_server(self, extra=None):
        """The storage server over TLS with the account ann, its share home
        (view 1) holding the folders above /Backup/MyMac<home> (the wizard
        makes that one), keeping every upload below `store`."""
        folder = os.path.join(self.base, "server")
        self.store = os.path.join(folder, "store")
        os.makedirs(self.store)
        os.makedirs(os.path.join(folder, "recv"))
        scenario = {"database_id": harness.HB_ID, "accounts": {USER: {"password": PASSWORD}},
                    # No alias: the wizard offers no relay for a direct route.
                    "server_info": {"database_serial": harness.HB_ID, "server_id": "server-id", "server_alias": "",
                                    "package_version": {"major": 6, "minor": 2, "build": 4350}},
                    "store_dir": self.store, "recv_dir": os.path.join(folder, "recv"), "verify_hash": True,
                    "tree": {"1": tree_items("/Backup/%s%s" % (HOST, os.path.dirname(os.path.realpath(self.home))))}}
        scenario.update(extra or {})
        self.server = harness.StorageServer(folder, scenario)
        return self.server

    def server_requests(self, action):
        return [r["request"] for r in self.server.records()
                if r.get("event") == "request" and r.get("action") == action]

    def engine_log(self):
        """The fake engine's requests, in order."""
        try:
            with open(self.engine_requests) as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    # ---- the desk --------------------------------------------------------

    def environment(self):
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, HOME=self.home,
                   XDG_CONFIG_HOME=os.path.join(self.home, ".config"), QT_FONT_DPI=str(self.dpi),
                   QT_SCALE_FACTOR="1", QT_QPA_PLATFORM="xcb",
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.base, "no-bus"))
        if self.display is not None:
            env["DISPLAY"] = self.display.name
        return env

    def start_desk(self):
        """The desk on a display of its own, named MyMac; its pid is the
        desk's (unshare and the shell exec it)."""
        if self.display is None:
            self.display = Display(tray=False, timeout=TIMEOUT)
        desk = os.path.join(self.macos, "loftra-desk")
        # What it says before its log opens (a sanitizer's report) is kept
        # for a failure's report.
        with open(self.desk_errors, "ab") as errors:
            self.desk = subprocess.Popen(["unshare", "-u", "sh", "-c", 'hostname %s && exec "$0"' % HOST, desk],
                                         env=self.environment(), stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=errors)
        return self.desk

    @property
    def desk_errors(self):
        return os.path.join(self.base, "desk-stderr.txt")

    def log_text(self):
        try:
            with open(self.log, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def sql(self, statement):
        return subprocess.run(["sqlite3", "-cmd", ".timeout 10000", self.sys_db, statement], check=True, capture_output=True,
                              text=True).stdout.strip()

    def engine_pid(self):
        path = os.path.join(self.root, "daemon.pid")

        def pid():
            try:
                with open(path) as f:
                    text = f.read().strip()
            except FileNotFoundError:
                return None
            match = re.search(r"\d+", text)
            return int(match.group(0)) if match else None
        return self.wait(pid, what="the engine's pid file")

    def wait(self, condition, timeout=TIMEOUT, what="condition", seen=None):
        """Polls `condition` until true; on time-out the error names `what`
        and, when given, what `seen()` shows then."""
        try:
            return processes.waiter(timeout)(condition, what=what)
        except AssertionError as e:
            if seen is None:
                raise
            raise AssertionError("%s; it saw: %s" % (e, seen())) from None

    # ---- windows ---------------------------------------------------------

    def windows(self, name=None):
        """The desk's visible windows (named `name`), {id: (w, h)}, larger
        than a tray icon."""
        args = ["search", "--onlyvisible", "--pid", str(self.desk.pid)]
        if name is not None:
            args += ["--name", "^%s$" % re.escape(name)]
        found = {}
        for wid in self.display.xdotool(*args).split():
            match = re.search(r"Geometry: (\d+)x(\d+)", self.display.xdotool("getwindowgeometry", wid))
            if match and int(match.group(1)) > 64 and int(match.group(2)) > 64:
                found[int(wid)] = (int(match.group(1)), int(match.group(2)))
        return found

    def scaled(self, size):
        """A design size (72 dpi) as the desk draws it at the road's dpi."""
        return tuple(int(v * self.dpi / 72.0) for v in size)

    def wait_window(self, size, timeout=TIMEOUT, other_than=()):
        """A visible window of design size `size` (w, h) not among
        `other_than`, once it is mapped."""
        want = self.scaled(size)

        def one():
            hits = [w for w, s in self.windows().items() if s == want and w not in other_than]
            return hits[0] if hits else None
        return self.wait(one, timeout, what="a %dx%d window" % want, seen=self.state)

    def state(self):
        """What a wait that timed out reports: the windows, whether the desk
        still runs, the end of its log."""
        code = self.desk.poll() if self.desk is not None else "not started"
        try:
            with open(self.desk_errors, "rb") as f:
                errors = f.read()[-4000:].decode("utf-8", "replace")
        except FileNotFoundError:
            errors = ""
        return "windows %s, desk exit status %s, its log ends:\n%s\nits standard error ends:\n%s" % (
            self.windows(), code, self.log_text()[-2500:], errors)

    def count(self, wid, colour):
        """Pixels of exactly `colour` ("#RRGGBB") in the window's picture."""
        out = subprocess.run(["convert", "png:-", "-alpha", "off", "-fill", "black", "+opaque", colour, "-fill",
                              "white", "-opaque", colour, "-format", "%[fx:round(mean*w*h)]", "info:"],
                             input=self.picture(wid), capture_output=True, check=True, timeout=TIMEOUT).stdout
        return int(out or 0)

    def wait_colour(self, wid, colour, least, what, name=None, fewer=False):
        """Until the window shows at least `least` design pixels of
        `colour` (what marks a page or a sheet), or with `fewer` less than
        that; the last picture is kept as `name` when screenshots are asked
        for."""
        # Frames grow with the scale, filled shapes with its square: the
        # smaller growth bounds both.
        need = least * self.dpi / 72.0
        seen = []

        def shown():
            seen[:] = [self.count(wid, colour)]
            return seen[0] < need if fewer else seen[0] >= need
        self.wait(shown, what="%s (%s %d px of %s)" % (what, "under" if fewer else "at least", need, colour),
                  seen=lambda: "%s px" % seen)
        if name:
            self.picture(wid, name)

    def wait_gone(self, wid, timeout=TIMEOUT):
        self.wait(lambda: wid not in self.windows(), timeout, what="window %d to go" % wid, seen=self.windows)

    def focus(self, wid):
        # windowfocus's --sync waits without a bound: poll the focus instead.
        self.display.xdotool("windowactivate", str(wid))
        self.display.xdotool("windowfocus", str(wid))
        self.wait(lambda: self.display.xdotool("getwindowfocus") == str(wid), what="focus on window %d" % wid,
                  seen=lambda: self.display.xdotool("getwindowfocus"))

    def keys(self, wid, *keys):
        self.focus(wid)
        self.display.xdotool("key", "--clearmodifiers", "--delay", "30", *keys)

    def type(self, wid, text):
        self.focus(wid)
        self.display.xdotool("type", "--clearmodifiers", "--delay", "10", text)

    def click(self, wid, x, y):
        """A click at (x, y) of window `wid`, in design pixels (scaled with
        the display's dpi as the desk scales its widgets)."""
        f = self.dpi / 72.0
        self.display.xdotool("mousemove", "--window", str(wid), str(int(x * f)), str(int(y * f)),
                             "click", "1")

    def picture(self, wid, name=None):
        """The window's picture (PNG bytes); kept as `name` in
        $LOFTRA_SCREENSHOTS when set."""
        # import waits without a bound for a window that went away, holding
        # the X server grabbed, which stops the desk too: bounded, and
        # taken only of windows the road is looking at.
        png = subprocess.run(["import", "-window", str(wid), "png:-"], env=self.display.env,
                             capture_output=True, check=True, timeout=30).stdout
        shots = os.environ.get("LOFTRA_SCREENSHOTS")
        if shots and name:
            with open(os.path.join(shots, "%s-%d.png" % (name, self.dpi)), "wb") as f:
                f.write(png)
        return png

    # ---- the first start's wizard -------------------------------------

    def walk_wizard(self, to_summary=True):
        """From the first start's wizard, which must be the only window,
        through the connection page (the server's certificate accepted) to
        the backup folder page with the home folder checked, and with
        `to_summary` on to the summary. The wizard's window."""
        wizard = self.wait_window(WIZARD)
        windows = list(self.windows().values())
        if windows != [self.scaled(WIZARD)]:
            raise AssertionError("the wizard is not the only window: %s" % windows)
        self.wait_colour(wizard, SELECTED_ROW, 5000, "the welcome page", "wizard-welcome")
        self.keys(wizard, "Return")  # Start Now
        self.wait_colour(wizard, FIELD_FRAME, 2000, "the connection page")
        self.click(wizard, *SERVER_FIELD)
        self.type(wizard, "127.0.0.1:%d" % self.server.port)
        self.keys(wizard, "Tab")
        self.type(wizard, USER)
        self.keys(wizard, "Tab")
        self.type(wizard, PASSWORD)
        self.picture(wizard, "wizard-connection")
        self.keys(wizard, "Return")  # Next
        self.wait_colour(wizard, QUESTION_ICON, 1000, "the certificate question", "wizard-certificate")
        self.keys(wizard, "Return")  # Proceed anyway
        self.wait_colour(wizard, SELECTED_ROW, 10000, "the backup folder page at the home folder")
        self.pick_in_tree(wizard, TREE_ROW, os.path.realpath(self.home))
        self.picture(wizard, "wizard-folders")
        if to_summary:
            self.keys(wizard, "Return")  # Next
            self.wait_colour(wizard, SUMMARY_HEADING, 200, "the summary page", "wizard-summary")
        return wizard

    def pick_in_tree(self, wid, row, path):
        """Checks or unchecks `path` in a backup source tree: a click on a
        row of it (`row`, a design position), Home, then for each name
        below "/" a keyboard search and Right and Up, and Space on the last
        one. Right opens a closed folder but enters one already open, on
        its first row, which may be the next name: a new search begins
        below the current row and would pass it. Up leaves the search
        above the folder's rows either way."""
        self.click(wid, *row)
        self.keys(wid, "Home")
        names = path.strip("/").split("/")
        for n, name in enumerate(names):
            time.sleep(SEARCH_GAP)
            self.type(wid, name)
            if n + 1 < len(names):
                self.keys(wid, "Right", "Up")
            else:
                self.keys(wid, "space")

    def finish_wizard(self, wizard, on_done=None):
        """Done (`on_done()` called just before), and OK on the read-only
        question; the status window."""
        if on_done:
            on_done()
        self.keys(wizard, "Return")  # Done
        self.wait_colour(wizard, QUESTION_ICON, 1000, "the read-only question", "wizard-read-only")
        self.keys(wizard, "Return")  # OK
        return self.wait_window(STATUS)

    def stop_programs(self):
        """Kills the desk and every program it left running."""
        if self.desk is not None and self.desk.poll() is None:
            self.desk.kill()
            self.desk.wait()
        # The engine, loftra-watch and the bridge outlive a killed desk:
        # every process running a program of this bundle is the road's.
        left = self.programs()
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for pid in left:
            self.wait(lambda: not processes.alive(pid), what="process %d to end" % pid)

    def close(self):
        self.stop_programs()
        if self.server is not None:
            self.server.close()
        if self.display is not None:
            self.display.close()
        shutil.rmtree(self.base, ignore_errors=True)

    def programs(self):
        pids = []
        for name in os.listdir("/proc"):
            if name.isdigit():
                try:
                    exe = os.readlink("/proc/%s/exe" % name)
                    with open("/proc/%s/cmdline" % name, "rb") as f:
                        argv = f.read()
                except OSError:
                    continue
                # The fake engine is python reading the bundle's options.
                ours = exe.startswith(self.base + "/") or (self.base.encode() + b"/") in argv
                if ours and processes.alive(int(name)):
                    pids.append(int(name))
        return pids
