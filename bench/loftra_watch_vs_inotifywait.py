#!/usr/bin/env python3
"""loftra-watch against inotifywait on one workload, in one run.

A separate process creates 10^5 files, 100 in each of 10^3 folders made
beforehand; each file is opened, written to and closed, so the kernel
reports a creation and a close-write for it. Rounds alternate between the
daemon (one client registered on the tree, reading as fast as it can) and
`inotifywait -m -r -e create,modify,close_write` on the same tree (the
same events the daemon reports: a creation, the start of a write, its close):

- records (lines) delivered per second, from the workload's start to the
  last one received;
- records lost: creations never reported (0 unless the kernel overflowed,
  which must then show as the dropped-events record);
- CPU time of the daemon (all threads) and of inotifywait;
- then the daemon idle for 5 s with its client linked: its context switches
  (all threads, from /proc/PID/task/*/status), which must be 0.

Prints the best of 5 rounds with the spread (best .. worst).

Usage: loftra_watch_vs_inotifywait.py PATH/TO/loftra-watch [--rounds N] [--files N]
"""

import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def context_switches(pid):
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/status" % (pid, task)) as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
    return total


WORKLOAD = r"""
import os, sys
root, folders, per = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for d in range(folders):
    base = os.path.join(root, "d%04d" % d)
    for i in range(per):
        fd = os.open(os.path.join(base, "f%04d" % i), os.O_CREAT | os.O_WRONLY, 0o600)
        os.write(fd, b"x")
        os.close(fd)
"""


def make_tree(folders):
    tree = tempfile.mkdtemp(prefix="watch-bench-")
    for d in range(folders):
        os.mkdir(os.path.join(tree, "d%04d" % d))
    return tree


def run_workload(tree, folders, per):
    return subprocess.Popen([sys.executable, "-c", WORKLOAD, tree, str(folders), str(per)])


def count_records(data):
    creates, dropped, total, off = set(), 0, 0, 0
    while off < len(data):
        word, = struct.unpack_from("=I", data, off)
        at, path = off + 8, None
        while True:
            kind, = struct.unpack_from("=H", data, at)
            if kind == 0xB33F:
                at += 2
                break
            length, = struct.unpack_from("=H", data, at + 2)
            if kind == 2 and path is None:
                path = bytes(data[at + 4:at + 3 + length])
            at += 4 + length
        total += 1
        if word & 0xFFF == 999:
            dropped += 1
        elif word & 0xFFF == 0:
            creates.add(path)
        off = at
    return total, len(creates), dropped


def daemon_round(watch, folders, per, idle):
    work = tempfile.mkdtemp(prefix="watch-bench-run-")
    os.chmod(work, 0o700)
    sock, pid_file = os.path.join(work, "s"), os.path.join(work, "p")
    tree = make_tree(folders)
    try:
        subprocess.run([watch, "--socket", sock, "--pid-file", pid_file], check=True)
        while not os.path.exists(pid_file) or not open(pid_file).read().endswith("\n"):
            time.sleep(0.01)
        pid = int(open(pid_file).read())
        c = socket.socket(socket.AF_UNIX)
        c.connect(sock)
        root = tree.encode()
        c.sendall(struct.pack("=iI", os.getpid(), len(root)) + root)
        # Ready once a probe's creation comes through.
        c.settimeout(0.05)
        for n in range(400):
            open(os.path.join(tree, ".probe%d" % n), "w").close()
            try:
                if c.recv(1 << 16):
                    break
            except socket.timeout:
                pass
        c.settimeout(0.3)
        while True:
            try:
                if not c.recv(1 << 20):
                    break
            except socket.timeout:
                break
        cpu0 = cpu_seconds(pid)
        data = bytearray(64 << 20)
        view = memoryview(data)
        size = 0
        start = time.monotonic()
        load = run_workload(tree, folders, per)
        last = start
        c.settimeout(1.0)
        while True:
            try:
                n = c.recv_into(view[size:])
            except socket.timeout:
                if load.poll() is not None:
                    break
                continue
            if n == 0:
                break
            size += n
            last = time.monotonic()
        load.wait()
        cpu = cpu_seconds(pid) - cpu0
        total, creates, dropped = count_records(data[:size])
        switches = None
        if idle:
            before = context_switches(pid)
            time.sleep(5)
            switches = context_switches(pid) - before
        c.close()
        os.kill(pid, signal.SIGTERM)
        return {"rate": total / (last - start), "lost": folders * per - creates, "dropped": dropped,
                "cpu": cpu, "records": total, "idle_switches": switches}
    finally:
        shutil.rmtree(tree, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)


def inotifywait_round(folders, per):
    tree = make_tree(folders)
    try:
        w = subprocess.Popen(["inotifywait", "-m", "-r", "-q", "-e", "create,modify,close_write", "--format", "%e %w%f",
                              tree], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        # Ready once a probe shows.
        os.set_blocking(w.stdout.fileno(), False)
        for n in range(400):
            open(os.path.join(tree, ".probe%d" % n), "w").close()
            time.sleep(0.05)
            try:
                if os.read(w.stdout.fileno(), 1 << 16):
                    break
            except BlockingIOError:
                pass
        time.sleep(0.3)
        try:
            while os.read(w.stdout.fileno(), 1 << 20):
                pass
        except BlockingIOError:
            pass
        os.set_blocking(w.stdout.fileno(), True)
        cpu0 = cpu_seconds(w.pid)
        import selectors
        sel = selectors.DefaultSelector()
        sel.register(w.stdout, selectors.EVENT_READ)
        chunks = []
        start = time.monotonic()
        load = run_workload(tree, folders, per)
        last = start
        while True:
            if not sel.select(1.0):
                if load.poll() is not None:
                    break
                continue
            chunk = os.read(w.stdout.fileno(), 1 << 20)
            if not chunk:
                break
            chunks.append(chunk)
            last = time.monotonic()
        load.wait()
        cpu = cpu_seconds(w.pid) - cpu0
        w.kill()
        w.wait()
        lines = b"".join(chunks).splitlines()
        creates = {l.split(b" ", 1)[1] for l in lines if l.startswith(b"CREATE")}
        overflow = sum(1 for l in lines if l.startswith(b"Q_OVERFLOW"))
        return {"rate": len(lines) / (last - start), "lost": folders * per - len(creates), "dropped": overflow,
                "cpu": cpu, "records": len(lines)}
    finally:
        shutil.rmtree(tree, ignore_errors=True)


def spread(values, best):
    ordered = sorted(values, reverse=best == max)
    return "%.0f (%.0f .. %.0f)" % (ordered[0], ordered[0], ordered[-1])


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    watch = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[sys.argv.index("--rounds") + 1]) if "--rounds" in sys.argv else 5
    files = int(sys.argv[sys.argv.index("--files") + 1]) if "--files" in sys.argv else 100000
    folders = 1000
    per = files // folders
    ours, theirs = [], []
    # One round of each side at a time, which side goes first turning round
    # by round: neither always meets the machine as the other left it.
    for r in range(rounds):
        if r % 2:
            theirs.append(inotifywait_round(folders, per))
        ours.append(daemon_round(watch, folders, per, idle=r == rounds - 1))
        if not r % 2:
            theirs.append(inotifywait_round(folders, per))
    for name, rows in (("loftra-watch", ours), ("inotifywait", theirs)):
        print("%-12s records/s best of %d: %s; lost %s; dropped-events %s; CPU s best %.3f (%.3f .. %.3f); records %s"
              % (name, rounds, spread([r["rate"] for r in rows], max), [r["lost"] for r in rows],
                 [r["dropped"] for r in rows], min(r["cpu"] for r in rows), min(r["cpu"] for r in rows),
                 max(r["cpu"] for r in rows), [r["records"] for r in rows]))
    print("loftra-watch rate / inotifywait rate (best of each): %.2f"
          % (max(r["rate"] for r in ours) / max(r["rate"] for r in theirs)))
    print("loftra-watch context switches over 5 s idle: %s" % ours[-1]["idle_switches"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
