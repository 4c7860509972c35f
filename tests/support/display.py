"""An X display of a test's own: Xvfb on a free display number, with trayer
as the tray host when asked, and xdotool to query it. Shared by the desktop
programs' process tests and benchmarks."""

import os
import subprocess
import sys
import tempfile

import processes


def stop(process):
    """Ends a process this test started: SIGTERM, then SIGKILL after 10 s."""
    if process is not None and process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Display:
    def __init__(self, tray=True, timeout=60):
        read_end, write_end = os.pipe()
        # Without -noreset the server resets whenever its last client leaves,
        # and a program connecting meanwhile (the desk while xdotool polls for
        # its window) is refused and aborts.
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
                                      "-dpi", "72", "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            stop(self.xvfb)
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        self.env = dict(os.environ, DISPLAY=self.name)
        self.trayer = None
        self.trayer_log = None
        if tray:
            self._start_trayer(timeout)

    def _start_trayer(self, timeout):
        # trayer now and then never maps its panel on a loaded machine while
        # it keeps running; a fresh one on the same display does. Its own
        # words go into the failure when none does.
        wait_until = processes.waiter(timeout / 3)
        for attempt in range(3):
            stop(self.trayer)
            if self.trayer_log is not None:
                self.trayer_log.close()
            self.trayer_log = log = tempfile.TemporaryFile()
            self.trayer = subprocess.Popen(["trayer", "--edge", "top", "--align", "left", "--widthtype", "request",
                                            "--height", "32", "--SetDockType", "true"], env=self.env,
                                           stdout=log, stderr=subprocess.STDOUT)
            try:
                wait_until(lambda: self.xdotool("search", "--classname", "trayer"), what="trayer's panel")
                return
            except AssertionError:
                log.seek(0)
                words = log.read().decode(errors="replace").strip()
                print("trayer's panel did not appear (try %d, exit %s): %s" % (attempt + 1, self.trayer.poll(), words),
                      file=sys.stderr)
        self.close()
        raise AssertionError("timed out waiting for trayer's panel on %s" % self.name)

    def xdotool(self, *args):
        """xdotool's output on this display, "" when it fails (nothing found)."""
        out = subprocess.run(["xdotool"] + list(args), env=self.env, capture_output=True, text=True)
        return out.stdout.strip() if out.returncode == 0 else ""

    def close(self):
        stop(self.trayer)
        stop(self.xvfb)
        if self.trayer_log is not None:
            self.trayer_log.close()
            self.trayer_log = None
