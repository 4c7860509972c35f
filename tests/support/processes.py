"""What the desktop programs' process tests share: waiting for a condition
and reading a process's state from /proc."""

import time


def waiter(default_timeout):
    """wait_until(condition, timeout, what): polls condition until it gives a
    true value, which it returns; AssertionError naming `what` after
    `timeout` seconds (default_timeout unless given)."""
    def wait_until(condition, timeout=default_timeout, what="condition"):
        deadline = time.monotonic() + timeout
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for " + what)
            time.sleep(0.02)
    return wait_until


def state(pid):
    """The process's state letter ("T" while stopped, "Z" a zombie), or ""
    once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return ""


def alive(pid):
    """True while `pid` runs (a zombie counts as ended)."""
    return state(pid) not in ("", "Z")
