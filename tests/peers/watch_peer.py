#!/usr/bin/env python3
"""A stand-in for the event watcher daemon, written from the description of
its socket and record stream alone (standard library only). The detector's
tests connect to it and receive the records it is told to send.

Usage: watch_peer.py SOCKET_PATH
  Listens on the unix stream socket SOCKET_PATH (removed first) and prints
  "READY". For each client it reads the registration (32-bit process id,
  32-bit path length, the path bytes; machine byte order) and prints
  "REGISTERED <pid> <path>". Then it takes one JSON command per line on
  standard input:
    {"records": [R, ...]}                 send the records in one write
    {"records": [R, ...], "split": N}     send the first N bytes, pause, the rest
    {"raw": "hex"}                        send these bytes as they are
    {"close": true}                       close the client and accept the next
    {"exit": true}                        close everything and end
  and prints "SENT <bytes>" or "CLOSED" when done with it.
  A record R is {"type": T, "flags": F, "pid": P, "args": [A, ...]} where an
  argument A is one of
    {"string": "/path"}         kind 2, the path with its NUL
    {"time": S}                 kind 5, 8 bytes
    {"mode": M}                 kind 10, 4 bytes
    {"ino": I}                  kind 7, 4 bytes
    {"finfo": [ino, dev, mode, uid, gid]}   kind 12, 24 bytes
    {"kind": K, "hex": "..."}   any kind with these payload bytes
  ({"path": P} is short for a string, {"folder": true} for mode 0x4000).
"""

import json
import os
import socket
import struct
import sys
import time

END = 0xB33F


def argument(a):
    if "string" in a or "path" in a:
        text = a.get("string", a.get("path")).encode("utf-8") + b"\0"
        return struct.pack("=HH", 2, len(text)) + text
    if "time" in a:
        return struct.pack("=HHQ", 5, 8, a["time"])
    if "mode" in a:
        return struct.pack("=HHI", 10, 4, a["mode"])
    if "folder" in a:
        return struct.pack("=HHI", 10, 4, 0x4000 if a["folder"] else 0)
    if "ino" in a:
        return struct.pack("=HHI", 7, 4, a["ino"])
    if "finfo" in a:
        ino, dev, mode, uid, gid = a["finfo"]
        return struct.pack("=HHQiIII", 12, 24, ino, dev, mode, uid, gid)
    payload = bytes.fromhex(a.get("hex", ""))
    return struct.pack("=HH", a["kind"], len(payload)) + payload


def record(r):
    word = (r.get("type", 0) & 0xFFF) | (r.get("flags", 0) & 0xF000)
    out = struct.pack("=Ii", word, r.get("pid", 0))
    for a in r.get("args", []):
        out += argument(a)
    return out + struct.pack("=H", END)


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise ConnectionError("client left during registration")
        data += chunk
    return data


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def accept(server):
    """The next client that registers; clients that leave first are skipped."""
    while True:
        conn, _ = server.accept()
        conn.settimeout(10)
        try:
            pid, length = struct.unpack("=iI", read_exact(conn, 8))
            if length >= 4096:
                raise ValueError("registration path too long")
            path = read_exact(conn, length).decode("utf-8")
        except (ConnectionError, ValueError, OSError) as e:
            say("DROPPED %s" % e)
            conn.close()
            continue
        say("REGISTERED %d %s" % (pid, path))
        return conn


def main():
    path = sys.argv[1]
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(256)
    say("READY")
    conn = accept(server)
    for line in sys.stdin:
        if not line.strip():
            continue
        cmd = json.loads(line)
        if cmd.get("exit"):
            break
        if cmd.get("close"):
            conn.close()
            say("CLOSED")
            conn = accept(server)
            continue
        if "raw" in cmd:
            data = bytes.fromhex(cmd["raw"])
        else:
            data = b"".join(record(r) for r in cmd["records"])
        split = cmd.get("split")
        if split:
            conn.sendall(data[:split])
            time.sleep(0.3)
            conn.sendall(data[split:])
        else:
            conn.sendall(data)
        say("SENT %d" % len(data))
    conn.close()
    server.close()
    os.unlink(path)


if __name__ == "__main__":
    main()
