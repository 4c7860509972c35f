#!/usr/bin/env python3
"""The test storage server's own cost per small upload, without the engine:
--clients processes each hold one TLS connection (as the engine's upload
workers do) and send upload requests of 1-16 KiB files in the engine's
framing (a header message, then the body message with the file's bytes),
each waiting for its reply before the next. Everything is encoded before
the clock starts, so the clients cost little beside the server.

Per run it reports the uploads per second and the server's CPU (user +
system, all its threads, from /proc) per upload, and how much of the wall
time the server was on the CPU: near 100% the server sets the pace, as its
interpreter runs one thread at a time. Each stored copy is then compared
byte for byte. The best run is the figure, with the spread (worst / best).

Usage: storage_server_uploads.py [--files N] [--clients C] [--runs R]
"""

import argparse
import contextlib
import multiprocessing
import os
import random
import shutil
import socket
import ssl
import struct
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "engine"))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "peers"))
import harness  # noqa: E402
import storage_server  # noqa: E402

codec = storage_server.codec
TICK = os.sysconf("SC_CLK_TCK")
SESSION = "sid-bench"
AGENT = {"platform": "Mac", "type": "backup", "version": {"build": 4374, "major": 4, "mini": 1, "minor": 2}}


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def frame(header, body=None):
    """One request in the engine's framing, as bytes on the wire."""
    more = 1 if body is not None else 0
    head = dict(header, **{"@proto": {"type": "header", "body-continue": more, "date": int(time.time()),
                                      "version": {"major": 7, "minor": 0}}})
    data = struct.pack(">IBBH", storage_server.MAGIC, storage_server.PROTO_VERSION, storage_server.SCMD_REQUEST, 0)
    data += codec.encode_bytes(storage_server.to_wire(head))
    if body is not None:
        data += codec.encode_bytes(storage_server.to_wire(dict(body, **{"@proto": {"type": "body",
                                                                                   "body-continue": 0}})))
    return data


def upload_request(path, source, empty, size, digest):
    """The engine's upload of a new file `path` whose bytes are in `source`."""
    fields = {"action": "upload", "agent": AGENT, "session": SESSION, "view_id": 3, "node_id": 3, "path": path,
              "file_type": "file", "is_dir": 0, "sync_id": 0, "max_id": 0, "conflict_policy": "compare_mtime",
              "mtime": {"mtime": 1797225913, "refer": 0}, "exec_bit": {"exec_bit": 0, "refer": 0}}
    described = {"hash": digest, "is_delta": 0, "real_size": size, "refer": 0, "size": size}
    header = dict(fields, file=described, mac_attribute={"hash": "", "refer": 0, "size": 0})
    body = dict(fields, file=dict(described, data=codec.Binary(source.encode(), 0, size)),
                mac_attribute={"hash": "", "refer": 0, "size": 0, "data": codec.Binary(empty.encode(), 0, 0)})
    return frame(header, body)


class Channel:
    """A client connection upgraded to TLS by encrypt_channel."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.source = codec.BufferedSource(lambda: self.sock.recv(65536))
        self.send(frame({"action": "encrypt_channel", "agent": AGENT}))
        self.reply()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        self.sock = context.wrap_socket(self.sock)

    def send(self, data):
        self.sock.sendall(data)

    def reply(self):
        value = codec.Decoder().value(codec.Reader(self.source.read_exact, self.source))
        if not isinstance(value, dict) or b"error" in value:
            raise RuntimeError("the server answered %r" % (value,))
        return value


def client(port, requests, ready, start, done):
    channel = Channel(port)
    ready.wait()
    start.wait()
    for data in requests:
        channel.send(data)
        channel.reply()
    done.put(len(requests))


def run_once(work, files, clients):
    """(seconds, server CPU seconds) of uploading `files` ({path: bytes}) once."""
    store = os.path.join(work, "store")
    recv = os.path.join(work, "recv")
    for folder in (store, recv):
        shutil.rmtree(folder, ignore_errors=True)
        os.mkdir(folder)
    server = harness.StorageServer(work, {"sessions": [SESSION], "database_id": "bench", "store_dir": store,
                                          "recv_dir": recv, "verify_hash": True, "check_sync_id": True})
    try:
        paths = sorted(files)
        sources = os.path.join(work, "sources")
        empty = os.path.join(sources, "empty")
        shares = [[] for _ in range(clients)]
        for i, path in enumerate(paths):
            source = os.path.join(sources, "%d" % i)
            shares[i % clients].append(upload_request(path, source, empty, len(files[path]),
                                                      storage_server._md4_of_bytes(files[path])))
        ready = multiprocessing.Barrier(clients + 1)
        start = multiprocessing.Barrier(clients + 1)
        done = multiprocessing.Queue()
        procs = [multiprocessing.Process(target=client, args=(server.port, share, ready, start, done))
                 for share in shares]
        for p in procs:
            p.start()
        ready.wait(60)
        cpu = cpu_seconds(server.proc.pid)
        started = time.monotonic()
        start.wait(60)
        sent = sum(done.get(timeout=600) for _ in procs)
        wall = time.monotonic() - started
        cpu = cpu_seconds(server.proc.pid) - cpu
        for p in procs:
            p.join(60)
            if p.exitcode != 0:
                raise RuntimeError("a client ended with %r" % p.exitcode)
        if sent != len(paths):
            raise RuntimeError("%d of %d uploads answered" % (sent, len(paths)))
        differ = []
        for path in paths:
            with open(os.path.join(store, path.lstrip("/")), "rb") as f:
                if f.read() != files[path]:
                    differ.append(path)
        if differ:
            raise RuntimeError("%d stored copies differ, e.g. %s" % (len(differ), differ[:3]))
        return wall, cpu
    finally:
        server.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--files", type=harness.count_arg(1), default=10000)
    parser.add_argument("--clients", type=harness.count_arg(1), default=3)
    parser.add_argument("--runs", type=harness.count_arg(1), default=5)
    args = parser.parse_args()
    rng = random.Random(32)
    files = {"/d%03d/f%05d.bin" % (i // 100, i): rng.randbytes(rng.randint(1024, 16384)) for i in range(args.files)}
    work = tempfile.mkdtemp(prefix="bench-server-uploads-")
    try:
        sources = os.path.join(work, "sources")
        os.mkdir(sources)
        open(os.path.join(sources, "empty"), "wb").close()
        for i, path in enumerate(sorted(files)):
            with open(os.path.join(sources, "%d" % i), "wb") as f:
                f.write(files[path])
        print("%d uploads of 1-16 KiB (%.1f MB) over %d connections"
              % (len(files), sum(map(len, files.values())) / 1e6, args.clients))
        rates, costs = [], []
        for i in range(args.runs):
            wall, cpu = run_once(work, files, args.clients)
            rates.append(len(files) / wall)
            costs.append(cpu * 1000 / len(files))
            print("run %d: %.2f s, %.0f uploads/s, server CPU %.3f ms per upload, %.0f%% of the wall"
                  % (i + 1, wall, rates[-1], costs[-1], 100 * cpu / wall), flush=True)
        best = max(rates)
        print("uploads per second:      best %.0f of %d (spread x%.2f)" % (best, args.runs, best / min(rates)))
        best = min(costs)
        print("server CPU per upload:   best %.3f ms (spread x%.2f)" % (best, max(costs) / best))
        return 0
    finally:
        with contextlib.suppress(OSError):
            shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
