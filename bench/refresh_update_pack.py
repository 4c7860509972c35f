#!/usr/bin/env python3
"""One loftra-refresh run that fetches a 200 MiB update pack on loopback,
against curl -o of the same two files plus md5sum of both, in the same run:

  - loftra-refresh from a private copy of the bundle under Xvfb with trayer,
    nginx on loopback over https (an authority made with openssl, trusted
    through the user's folder of extra CA certificates) answering the query with an offer of a small updater
    and the pack (each with its checksum); exec to exit, the updater started
    (the query, both downloads, the digests after each download and again
    before the start, the hand-over);
  - `curl -s -o` of the updater and the pack from the same nginx (verified
    against the same authority), then
    `md5sum` of both;
  - the peak resident memory of loftra-refresh (the kernel's ru_maxrss).

Runs alternate; every run starts with no file of an earlier one.

    refresh_update_pack.py --refresh PATH [--runs N] [--mib N]

Goals: at most 1.3 times the reference, peak under 64 MiB. Run it on the
Release build.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "refresh"))
import refresh_test  # noqa: E402  (Display, Authority, Nginx, wait_until, md5)


def stage(base, program, nginx):
    root = os.path.join(base, "R")
    macos = os.path.join(root, "Loftra.app", "Contents", "MacOS")
    os.makedirs(macos)
    shutil.copy2(program, macos)
    staged = os.path.join(os.path.dirname(os.path.realpath(program)), "..", "Resources")
    resources = os.path.join(root, "Loftra.app", "Contents", "Resources")
    shutil.copytree(staged, resources, symlinks=True)
    os.unlink(os.path.join(resources, "conf", "update.conf"))
    with open(os.path.join(resources, "conf", "update.conf"), "w") as f:
        f.write("[server]\nhost=%s\npath=/check\n" % nginx.url(""))
    return os.path.join(macos, os.path.basename(program))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--refresh", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--mib", type=int, default=200)
    args = parser.parse_args()

    base = tempfile.mkdtemp(prefix="refresh_bench.")
    display = refresh_test.Display()
    authority = refresh_test.Authority(os.path.join(base, "ca"), "Loftra refresh bench CA")
    nginx = refresh_test.Nginx(os.path.join(base, "nginx"), authority)
    try:
        program = stage(base, os.path.realpath(args.refresh), nginx)
        ran = os.path.join(base, "ran")
        updater = ("#!/bin/sh\ntouch %s\n" % ran).encode()
        with open(os.path.join(nginx.www, "up.sh"), "wb") as f:
            f.write(updater)
        # Made and digested by other programs: a child's peak memory counts
        # what its parent held when it forked, so this process stays small.
        pack = os.path.join(nginx.www, "pack.bin")
        with open(pack, "wb") as f:
            subprocess.run(["head", "-c", str(args.mib << 20), "/dev/urandom"], stdout=f, check=True)
        pack_md5 = subprocess.run(["md5sum", pack], capture_output=True, text=True, check=True).stdout.split()[0]
        reply = {"updater": {"name": "up.sh", "url": nginx.url("/up.sh"), "checksum": refresh_test.md5(updater)},
                 "update_pack": {"name": "pack.bin", "url": nginx.url("/pack.bin"), "checksum": pack_md5}}
        with open(os.path.join(nginx.www, "reply.json"), "w") as f:
            refresh_test.json.dump(reply, f)
        tmp = os.path.join(base, "tmp")
        home = os.path.join(base, "home")
        runtime = os.path.join(base, "run")
        os.mkdir(runtime, 0o700)
        env = dict(display.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), TMPDIR=tmp,
                   XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb",
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(base, "no-bus"))
        user_cas = os.path.join(home, ".local", "share", "ca-certificates")
        os.makedirs(user_cas)
        shutil.copy(authority.pem, os.path.join(user_cas, "refresh-bench-ca.crt"))
        settings = os.path.join(home, ".config", "Vantrel")
        os.makedirs(settings)
        with open(os.path.join(settings, "LoftraBackup.conf"), "w") as f:
            f.write("[autoupdate]\nnotify_program=/bin/true\n")

        ours, reference, peaks = [], [], []
        for _ in range(args.runs):
            for folder in (tmp, os.path.join(base, "curl")):
                shutil.rmtree(folder, ignore_errors=True)
                os.makedirs(folder)
            if os.path.exists(ran):
                os.unlink(ran)

            start = time.monotonic()
            process = subprocess.Popen([program, "--root-path", "R0", "--portable-path", base], env=env)
            _, status, usage = os.wait4(process.pid, 0)
            ours.append(time.monotonic() - start)
            process.returncode = os.waitstatus_to_exitcode(status)
            if process.returncode != 0:
                raise SystemExit("loftra-refresh ended with %d" % process.returncode)
            refresh_test.wait_until(lambda: os.path.exists(ran), what="the updater")
            peaks.append(usage.ru_maxrss / 1024.0)

            start = time.monotonic()
            out = os.path.join(base, "curl")
            for name in ("up.sh", "pack.bin"):
                subprocess.run(["curl", "-s", "--cacert", authority.pem, "-o", os.path.join(out, name),
                                nginx.url("/" + name)], check=True)
            subprocess.run(["md5sum", os.path.join(out, "up.sh"), os.path.join(out, "pack.bin")], check=True,
                           stdout=subprocess.DEVNULL)
            reference.append(time.monotonic() - start)

        ratios = [a / b for a, b in zip(ours, reference)]
        print("loftra-refresh: %.2f s median (%.2f-%.2f)" % (statistics.median(ours), min(ours), max(ours)))
        print("curl -o + md5sum: %.2f s median (%.2f-%.2f)" % (statistics.median(reference), min(reference),
                                                            max(reference)))
        print("ratio per run: %s; median %.2f (goal <= 1.3)" % (" ".join("%.2f" % r for r in ratios),
                                                               statistics.median(ratios)))
        print("peak resident memory: %.1f MiB max (%.1f-%.1f; goal < 64)" % (max(peaks), min(peaks), max(peaks)))
    finally:
        nginx.close()
        display.close()
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
