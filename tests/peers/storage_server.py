#!/usr/bin/env python3
"""Storage server for the tests (standard library only).

Speaks the server packet header and the stream encoding of message values
(the codec is pstream_peer.py beside this file) on 127.0.0.1, switches a
connection to TLS after "encrypt_channel", answers each request from a
scenario and writes every request it receives to a log of JSON lines.

Run:
  python3 tests/peers/storage_server.py --scenario FILE --log FILE \
      [--cert CERT --key KEY] [--port N]
prints "READY <port>" once it listens, then serves until it is killed or its
parent process ends. `selftest` instead of the options runs its own checks.

Scenario (JSON object; every key optional):
  "database_id", "server_id", "proto_version"   identity in the connection test
  "accounts": {"alice": {"password": "pw", "otp": "123456"}}
  "sessions": ["s1"]                   sessions accepted without a sign-in
  "test_conn": {"command": 11, "result": 1, "magic": N, "cut": true,
                "delay": s}
                                       overrides of the connection test reply
  "server_info", "user_info"           replies of query_server_info and
                                       query_user_info (defaults below)
  "actions": {"<action>" or "*": STEP or [STEP, ...]}
      The n-th request of an action takes the n-th STEP (the last repeats).
      STEP keys: "keep_alive": N (keep-alive values before the reply),
      "keep_alive_interval": s, "delay": s (before the reply), "reply": V
      (instead of the handler's reply), "merge": {..} (added to it),
      "error": {"code": N, "reason": "..."}, "raw_hex": "..." (bytes instead
      of a reply), "cut": "before_reply" | "mid_reply" (close the connection),
      "tls": false (encrypt_channel: answer but stay plain), "close": true
      (with "raw_hex": close the connection after the bytes).
  The engine's framing (requests carrying "@proto") is answered in kind;
  see serve_engine_request for its STEP keys ("alive", "body", "hold").
  "alive"                              seconds a channel stays open after an
                                       engine reply (default 30)
  "changes", "idle_hold", "profile_changed", "profile_digest"
                                       the long_poll reply (handle_long_poll)
  Values in replies are JSON: strings become strings, true/false 1/0,
  negative numbers 64-bit two's complement, {"$buffer": "hex"} a byte buffer.

Uploads of the engine ("upload", "resume_get_token", "resume_upload",
"resume_get_status"): with "store_dir" (and "recv_dir" for incoming bodies,
when --recv-dir is not given) the server keeps each uploaded path's content
as store_dir + path, applying deltas with `rdiff patch`, so tests compare
bytes. Extra scenario keys: "dry_run_file": {..} (the "file" member of a
dry-run reply, default {"file_id": 0}); STEP key "cut_body_after": N (close
the connection after N bytes of the request's body messages; what arrived
is kept for the resume token and reported by "resume_get_status");
"pause_body_after": N with "pause": s (after N body bytes, log
{"event": "body_paused"} and stop reading for s seconds, then go on);
"hold_reply": s (the action is done, e.g. the upload kept, then
{"event": "reply_held"} is logged and the reply waits s seconds);
"pause_reply_after": N with "pause": s (N bytes of the reply, then
{"event": "reply_paused"} and the rest after s seconds).
"verify_hash": true makes an upload whose content (or patched result) does
not have the request's MD4 "hash" fail with 0x7000 and keep nothing, as a
server that checks what it receives. "check_sync_id": true refuses an
upload whose nonzero "sync_id" is not the latest the server gave the path
(by an upload or a download reply) with the conflict code 0x6004.
"query_node" answers {"node": {..}} with the stored item's "file_type",
"file_size", "file_hash" (MD4), "mtime" and its latest "sync_id".

Downloads of the engine ("download", "resume_download"): the item is
store_dir + path. Only the parts the request asks for ("file", "mtime",
"mac_attribute", "exec_bit") are sent. Extra scenario key "items": {path:
{"sync_id": N, "mtime": N, "exec_bit": 0|1, "link": target (sent as its
link file), "signature": engine's signature file (the content goes as an
`rdiff delta` against it), "hash": MD4 text sent instead of the real one,
"mac_attribute": AppleDouble file, "unix_perm": {..}, "vantrel_acl": {..},
"error": {"code": N, "reason": ".."}, "size": N sent instead of the real
one}}. A "file"."offset" sends the content
from that byte on (a resumed download).

Log records (one JSON object per line, appended and flushed as they happen):
  {"event": "request", "seq", "conn", "tls", "command", "version",
   "action", "request"}          every request header and its value
  {"event": "tls", "conn", "ok", "error"?}   outcome of each TLS upgrade
  {"event": "closed", "conn", "reason"}      end of each connection
  {"event": "download_body", "conn", "path", "offset", "length", "is_delta"}
                                 the content part of each download reply

Extending: add a handler to HANDLERS (action name -> function(server, ctx,
request) returning the reply value) or to COMMANDS (header command ->
function(server, ctx, version) for commands whose body is not one request
value). Handlers see requests with text keys and text strings.
"""

import argparse
import hashlib
import itertools
import json
import os
import shutil
import socket
import subprocess
import ssl
import struct
import sys
import threading
import time

# Tests leave nothing behind in the source tree, not even a bytecode cache.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pstream_peer as codec  # noqa: E402

MAGIC = 0x4C465450
PROTO_VERSION = 70

SCMD_REQUEST = 1
SCMD_TEST_CONN = 11
SCMD_LIST_VIEW = 17
SCMD_AUTH_2 = 18
SCMD_REQUEST_SSL_2 = 22

SPROTO_ID_RES = 1
SPROTO_ID_SERIAL_NUMBER = 27
SPROTO_ID_PROTO_VERSION = 28
SPROTO_ID_SERVER_ID = 29

# Server result codes the default handlers answer with.
ERR_INVALID_USER = 0x1001
ERR_PASSWORD_MISMATCH = 0x1004
ERR_AUTH_FAILED = 0x1005
ERR_OTP_REQUIRED = 0x1008
ERR_INVALID_OTP = 0x1009
ERR_SYSTEM = 0x7000
# An upload against a version of the item that is no longer the latest.
CONFLICT_STALE_VERSION = 0x6004

KEEP_ALIVE = {"type": "keep_alive"}


class ConnectionClosed(Exception):
    pass


# ---- values between JSON and the wire ------------------------------------------

def to_wire(value):
    """JSON-like value -> the codec's value (bytes strings, unsigned ints)."""
    if value is None:
        return None
    if isinstance(value, bool):
        return 1 if value else 0
    if isinstance(value, int):
        return value & 0xFFFFFFFFFFFFFFFF
    if isinstance(value, str):
        return value.encode("utf-8")
    if isinstance(value, list):
        return [to_wire(v) for v in value]
    if isinstance(value, codec.Binary):
        return value
    if isinstance(value, dict):
        if set(value) == {"$buffer"}:
            return codec.Buffer(bytes.fromhex(value["$buffer"]))
        return {k.encode("utf-8"): to_wire(v) for k, v in value.items()}
    raise TypeError(type(value))


def from_wire(value):
    """The codec's value -> JSON-like value for handlers and the log."""
    if isinstance(value, bytes):
        return value.decode("utf-8", "backslashreplace")
    if isinstance(value, list):
        return [from_wire(v) for v in value]
    if isinstance(value, dict):
        return {k.decode("utf-8", "backslashreplace"): from_wire(v) for k, v in value.items()}
    if isinstance(value, codec.Buffer):
        return {"$buffer": value.data.hex()}
    if isinstance(value, codec.BinaryEx):
        return {"$binary_ex": {"path": value.path.decode("utf-8", "backslashreplace"), "length": value.length}}
    if isinstance(value, codec.Binary):
        return {"$binary": {"path": value.path.decode("utf-8", "backslashreplace"), "length": value.length}}
    return value


# ---- one connection --------------------------------------------------------------

class Connection:
    """A client connection with its own read buffer, so nothing is read past
    the request before the TLS upgrade."""

    _ids = itertools.count(1)

    def __init__(self, sock):
        self.sock = sock
        self.id = next(Connection._ids)
        self.tls = False
        self.pending = b""

    def read_exact(self, n):
        while len(self.pending) < n:
            try:
                chunk = self.sock.recv(65536)
            except (OSError, ssl.SSLError) as e:
                raise ConnectionClosed(str(e))
            if not chunk:
                raise ConnectionClosed("peer closed")
            self.pending += chunk
        data, self.pending = self.pending[:n], self.pending[n:]
        return data

    def reader(self):
        return codec.Reader(self.read_exact)

    def send(self, data):
        self.sock.sendall(data)

    def send_value(self, value):
        self.send(codec.encode_bytes(to_wire(value)))

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


# ---- the server ------------------------------------------------------------------

class StorageServer:
    def __init__(self, scenario, log_path, cert=None, key=None, recv_dir=None):
        self.scenario = scenario
        self.log_path = log_path
        self.recv_dir = recv_dir or scenario.get("recv_dir")
        self.resumes = {}  # server resume token -> {"data": partial file, "received": bytes}
        self.versions = {}  # path -> the sync id the server last gave it (see check_version)
        self.next_sync_id = 100
        self.lock = threading.Lock()
        self.seq = itertools.count(1)
        self.calls = {}
        self.sessions = set(scenario.get("sessions", []))
        self.next_node_id = 1000
        self.tls_context = None
        if cert and key:
            self.tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.tls_context.load_cert_chain(cert, key)
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)

    # -- logging

    def log(self, record):
        with self.lock:
            if self.log_path:
                with open(self.log_path, "a", encoding="utf-8") as f:
                    f.write(json.dumps(record, sort_keys=True) + "\n")

    # -- scenario

    def step_for(self, action):
        steps = self.scenario.get("actions", {})
        entry = steps.get(action, steps.get("*"))
        with self.lock:
            n = self.calls.get(action, 0)
            self.calls[action] = n + 1
        if entry is None:
            return {}
        if isinstance(entry, list):
            return entry[min(n, len(entry) - 1)] if entry else {}
        return entry

    # -- serving

    def listen(self, port=0):
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(16)
        return self.listener.getsockname()[1]

    def serve_forever(self):
        while True:
            try:
                sock, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.serve_connection, args=(Connection(sock),), daemon=True).start()

    def serve_connection(self, conn):
        reason = "peer closed"
        try:
            while True:
                header = conn.read_exact(8)
                magic, version, command, _length = struct.unpack(">IBBH", header)
                if magic != MAGIC:
                    reason = "bad magic 0x%08x" % magic
                    break
                handler = COMMANDS.get(command, serve_request)
                if handler(self, conn, command, version) is False:
                    reason = "cut by scenario"
                    break
        except ConnectionClosed as e:
            reason = str(e) or reason
        except codec.ProtocolError as e:
            reason = "malformed request: %s" % e
        except (OSError, ssl.SSLError) as e:
            reason = "socket error: %s" % e
        except Exception as e:  # a scenario the server cannot follow shows in the log
            reason = "server error: %r" % e
        finally:
            self.log({"event": "closed", "conn": conn.id, "reason": reason})
            conn.close()

    # -- uploads of the engine

    def keep_partial(self, header, body_file):
        """Adds the bytes of a cut body to its resume token's content."""
        token = header.get("resume_token") if isinstance(header, dict) else None
        with self.lock:
            entry = self.resumes.get(token)
        if entry is not None:
            _append(entry, body_file)
        try:
            os.remove(body_file)
        except OSError:
            pass

    def store_path(self, path):
        store = self.scenario.get("store_dir")
        parts = [p for p in path.split("/") if p]
        if store is None or any(p in (".", "..") for p in parts):
            return None
        return os.path.join(store, *parts) if parts else store

    # -- item versions: what a real server refuses and tells about an item

    def check_version(self, msg):
        """With "check_sync_id", an upload naming a version of the path
        other than the server's latest is refused with the conflict code,
        as a real server does. An upload without a version (sync_id 0)
        passes: the engine sends one for a path it has no record of."""
        if not self.scenario.get("check_sync_id"):
            return None
        sent = msg.get("sync_id", 0)
        with self.lock:
            latest = self.versions.get(msg.get("path", ""))
        if sent and latest is not None and sent != latest:
            return error_reply(CONFLICT_STALE_VERSION, "sync_id %d is not the latest (%d)" % (sent, latest))
        return None

    def set_version(self, path, sync_id):
        if sync_id:
            with self.lock:
                self.versions[path] = sync_id

    def store_upload(self, msg, data_path):
        """Keeps an uploaded path (whole, patched by its delta, or as it was
        for a reference) and answers like the server."""
        target = self.store_path(msg.get("path", ""))
        if target is None:
            return error_reply(ERR_SYSTEM, "no store for this path")
        stale = self.check_version(msg)
        if stale is not None:
            return stale
        ftype = msg.get("file_type") or ("dir" if msg.get("is_dir") else "file")
        f = msg.get("file", {}) if isinstance(msg.get("file"), dict) else {}
        if ftype == "dir":
            os.makedirs(target, exist_ok=True)
        elif not f.get("refer"):
            if data_path is None:
                return error_reply(ERR_SYSTEM, "no data")
            os.makedirs(os.path.dirname(target), exist_ok=True)
            verify = self.scenario.get("verify_hash") and f.get("hash")
            if f.get("is_delta"):
                patched = target + ".patched"
                done = subprocess.run(["rdiff", "patch", target, data_path, patched],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if done.returncode != 0:
                    return error_reply(0x6002, "delta does not apply")
                if verify and _md4_hex(patched) != f["hash"]:
                    os.remove(patched)
                    return error_reply(ERR_SYSTEM, "checksum mismatch")
                os.replace(patched, target)
            else:
                if verify and _md4_hex(data_path) != f["hash"]:
                    return error_reply(ERR_SYSTEM, "checksum mismatch")
                shutil.copyfile(data_path, target)
        with self.lock:
            self.next_sync_id += 1
            sync_id = self.next_sync_id
        self.set_version(msg.get("path", ""), sync_id)
        reply = {"sync_id": sync_id, "max_id": sync_id, "file_type": ftype}
        if ftype != "dir":
            reply["file"] = {"refer": bool(f.get("refer")), "file_id": f.get("file_id", 0)}
        exec_bit = msg.get("exec_bit", {})
        if isinstance(exec_bit, dict) and "exec_bit" in exec_bit:
            reply["exec_bit"] = {"exec_bit": exec_bit["exec_bit"]}
        return reply

    def log_request(self, conn, command, version, action, request):
        self.log({"event": "request", "seq": next(self.seq), "conn": conn.id, "tls": conn.tls,
                  "command": command, "version": version, "action": action, "request": request})

    # -- authentication of account requests

    def check_credentials(self, request):
        """None when the request may proceed, else the error member."""
        if "session" in request:
            if request["session"] in self.sessions:
                return None
            return {"code": ERR_AUTH_FAILED, "reason": "invalid session"}
        accounts = self.scenario.get("accounts", {})
        user = request.get("username")
        if user is None or user not in accounts:
            return {"code": ERR_INVALID_USER, "reason": "invalid user"}
        account = accounts[user]
        if request.get("password") != account.get("password"):
            return {"code": ERR_PASSWORD_MISMATCH, "reason": "password mismatch"}
        if account.get("otp"):
            if "otp" not in request:
                return {"code": ERR_OTP_REQUIRED, "reason": "otp required"}
            if request["otp"] != account["otp"]:
                return {"code": ERR_INVALID_OTP, "reason": "invalid otp"}
        return None

    def new_session(self):
        with self.lock:
            session = "session-%d-%s" % (len(self.sessions) + 1, os.urandom(6).hex())
            self.sessions.add(session)
        return session


# ---- header commands -------------------------------------------------------------

def _section_string(section_id, text):
    data = text.encode("utf-8") if isinstance(text, str) else text
    return bytes([section_id]) + struct.pack(">H", len(data)) + data


def serve_test_connection(server, conn, command, version):
    server.log_request(conn, command, version, None, None)
    s = server.scenario
    t = s.get("test_conn", {})
    if t.get("cut"):
        return False
    if t.get("delay"):
        time.sleep(t["delay"])
    reply = struct.pack(">IBBH", t.get("magic", MAGIC), PROTO_VERSION, t.get("command", SCMD_TEST_CONN), 0)
    reply += bytes([SPROTO_ID_RES, t.get("result", 1)])
    reply += bytes([SPROTO_ID_PROTO_VERSION, t.get("proto_version", s.get("proto_version", PROTO_VERSION))])
    reply += _section_string(SPROTO_ID_SERIAL_NUMBER, t.get("database_id", s.get("database_id", "db-serial")))
    reply += _section_string(SPROTO_ID_SERVER_ID, t.get("server_id", s.get("server_id", "server-id")))
    conn.send(reply)
    return True


def serve_request(server, conn, command, version):
    """Every command whose body is one request value answered by one reply
    value, with keep-alives, delays and cuts from the scenario."""
    raw = codec.Decoder(server.recv_dir).value(conn.reader())
    request = from_wire(raw)
    action = request.get("action") if isinstance(request, dict) else None
    if isinstance(request, dict) and "@proto" in request:
        return serve_engine_request(server, conn, command, version, action, request)
    server.log_request(conn, command, version, action, request)
    step = server.step_for(action)
    if step.get("cut") == "before_reply":
        return False
    for _ in range(step.get("keep_alive", 0)):
        conn.send_value(KEEP_ALIVE)
        time.sleep(step.get("keep_alive_interval", 0))
    time.sleep(step.get("delay", 0))
    if "raw_hex" in step:
        conn.send(bytes.fromhex(step["raw_hex"]))
        return True
    if "error" in step:
        reply = {"error": step["error"]}
    elif "reply" in step:
        reply = step["reply"]
    else:
        handler = HANDLERS.get(action, handle_unknown)
        reply = handler(server, conn, request if isinstance(request, dict) else {})
    if "merge" in step and isinstance(reply, dict):
        reply = dict(reply, **step["merge"])
    if step.get("cut") == "mid_reply":
        data = codec.encode_bytes(to_wire(reply))
        conn.send(data[:max(1, len(data) // 2)])
        return False
    conn.send_value(reply)
    if command == SCMD_REQUEST_SSL_2 and action == "encrypt_channel" and step.get("tls", True):
        return upgrade_to_tls(server, conn)
    return True


def upgrade_to_tls(server, conn):
    if server.tls_context is None:
        server.log({"event": "tls", "conn": conn.id, "ok": False, "error": "no certificate configured"})
        return False
    if conn.pending:
        server.log({"event": "tls", "conn": conn.id, "ok": False, "error": "bytes before the handshake"})
        return False
    try:
        conn.sock = server.tls_context.wrap_socket(conn.sock, server_side=True)
    except (OSError, ssl.SSLError) as e:
        server.log({"event": "tls", "conn": conn.id, "ok": False, "error": str(e)})
        return False
    conn.tls = True
    server.log({"event": "tls", "conn": conn.id, "ok": True})
    return True


COMMANDS = {
    SCMD_TEST_CONN: serve_test_connection,
}


# ---- the engine's framing --------------------------------------------------------
#
# The engine's request client sends a header message carrying "@proto"
# {"type": "header", "body-continue": 0|1, ...}, then body messages while
# "body-continue" is 1. Replies go back the same way: one header (the reply
# with "@proto" and "alive", the seconds the channel may stay open), then
# the step's "body" values if any. Extra STEP keys here: "alive": N (default
# the scenario's "alive", else 30), "body": [V, ...], "hold": s (held reply:
# nothing is sent for s seconds, after the keep-alives).

class _CountingDecoder(codec.Decoder):
    """Remembers the file each body goes to, so a cut body's bytes can be
    found; `limit` bytes read in all end the connection."""

    def __init__(self, recv_dir, conn, limit, pause_at=None, on_pause=None):
        codec.Decoder.__init__(self, recv_dir)
        self.current = None
        self.read = 0
        self.conn = conn
        self.limit = limit
        self.pause_at = pause_at
        self.on_pause = on_pause

    def read_exact(self, n):
        if self.pause_at is not None and self.read + n > self.pause_at:
            first = max(0, self.pause_at - self.read)
            self.pause_at = None
            head = self.read_exact(first) if first else b""
            self.on_pause(self.read)
            return head + self.read_exact(n - first)
        if self.limit is not None and self.read + n > self.limit:
            n = max(0, self.limit - self.read)
            if n:
                self.read += n
                self._last = self.conn.read_exact(n)
                self.partial(self._last)
            raise ConnectionClosed("cut by scenario after %d body bytes" % self.limit)
        self.read += n
        return self.conn.read_exact(n)

    def partial(self, data):
        if self.current is not None:
            with open(self.current, "ab") as f:
                f.write(data)

    def binary_body(self, r):
        n = r.num(8)
        if self.recv_dir is None:
            return codec.Decoder.binary_body(self, _Prefixed(r, n))
        self.current = os.path.join(self.recv_dir, "body-%d-%d" % (os.getpid(), next(codec.Decoder._names)))
        with open(self.current, "xb"):
            pass
        left = n
        while left:
            chunk = r.read_exact(min(codec.CHUNK, left))
            self.partial(chunk)
            left -= len(chunk)
        path, self.current = self.current, None
        return codec.Binary(path.encode(), 0, n)


class _Prefixed:
    """A reader whose next 8-byte number is already known."""

    def __init__(self, r, n):
        self.r, self.n = r, n

    def num(self, width):
        n, self.n = self.n, None
        return n if n is not None else self.r.num(width)

    def read_exact(self, n):
        return self.r.read_exact(n)


def read_engine_bodies(server, conn, request, limit=None, pause_at=None, on_pause=None):
    bodies = []
    more = request.get("@proto", {}).get("body-continue", 0)
    decoder = _CountingDecoder(server.recv_dir, conn, limit, pause_at, on_pause)
    reader = codec.Reader(decoder.read_exact)
    while more:
        try:
            body = from_wire(decoder.value(reader))
        except ConnectionClosed:
            if decoder.current is not None:
                server.keep_partial(request, decoder.current)
            raise
        bodies.append(body)
        more = body.get("@proto", {}).get("body-continue", 0) if isinstance(body, dict) else 0
    return bodies


def serve_engine_request(server, conn, command, version, action, request):
    # Taken when the header arrives, so a request held or paused on its way
    # does not hand its step to the next one of the same action.
    step = server.step_for(action)
    limit = step.get("cut_body_after")

    def paused(count):
        server.log({"event": "body_paused", "conn": conn.id, "action": action, "bytes": count})
        time.sleep(step.get("pause", 30))

    try:
        bodies = read_engine_bodies(server, conn, request, limit, step.get("pause_body_after"), paused)
    except ConnectionClosed:
        if limit is not None:
            server.log_request(conn, command, version, action, dict(request, **{"@cut": limit}))
        raise
    logged = dict(request, **({"@bodies": bodies} if bodies else {}))
    server.log_request(conn, command, version, action, logged)
    if step.get("cut") == "before_reply":
        return False
    for _ in range(step.get("keep_alive", 0)):
        conn.send_value(KEEP_ALIVE)
        time.sleep(step.get("keep_alive_interval", 0))
    time.sleep(step.get("hold", 0))
    time.sleep(step.get("delay", 0))
    if "raw_hex" in step:
        conn.send(bytes.fromhex(step["raw_hex"]))
        return not step.get("close")
    if "error" in step:
        reply = {"error": step["error"]}
    elif "reply" in step:
        reply = step["reply"]
    else:
        handler = HANDLERS.get(action, handle_unknown)
        reply = handler(server, conn, logged)
    if step.get("hold_reply"):
        server.log({"event": "reply_held", "conn": conn.id, "action": action})
        time.sleep(step["hold_reply"])
    if "merge" in step and isinstance(reply, dict):
        reply = dict(reply, **step["merge"])
    out_bodies = step.get("body", [])
    if isinstance(reply, dict):
        reply = dict(reply)
        reply.setdefault("alive", step.get("alive", server.scenario.get("alive", 30)))
        reply["@proto"] = {"type": "header", "body-continue": 1 if out_bodies else 0}
    data = codec.encode_bytes(to_wire(reply))
    for i, body in enumerate(out_bodies):
        framed = dict(body, **{"@proto": {"type": "body", "body-continue": 1 if i + 1 < len(out_bodies) else 0}})
        data += codec.encode_bytes(to_wire(framed))
    if step.get("cut") == "mid_reply":
        conn.send(data[:max(1, len(data) // 2)])
        return False
    if step.get("pause_reply_after") is not None:
        at = min(step["pause_reply_after"], len(data))
        conn.send(data[:at])
        server.log({"event": "reply_paused", "conn": conn.id, "action": action, "bytes": at})
        time.sleep(step.get("pause", 30))
        data = data[at:]
    conn.send(data)
    if action == "encrypt_channel" and step.get("tls", True):
        return upgrade_to_tls(server, conn)
    return True


# ---- actions ---------------------------------------------------------------------

def error_reply(code, reason):
    return {"error": {"code": code, "reason": reason}}


def account_action(fn):
    """Checks the request's session or user name and password first."""

    def wrapped(server, conn, request):
        failure = server.check_credentials(request)
        if failure is not None:
            return {"error": failure}
        return fn(server, conn, request)

    return wrapped


def handle_unknown(server, conn, request):
    return error_reply(ERR_SYSTEM, "unknown action")


def handle_encrypt_channel(server, conn, request):
    return {}


def handle_auth(server, conn, request):
    failure = server.check_credentials(request)
    if failure is not None:
        return {"error": failure}
    if request.get("dry_run"):
        return {}
    return {"session": server.new_session()}


def handle_query_server_info(server, conn, request):
    s = server.scenario
    return s.get("server_info", {
        "database_serial": s.get("database_id", "db-serial"),
        "server_id": s.get("server_id", "server-id"),
        "package_version": {"major": 6, "minor": 2, "build": 4350},
        "hbm": {"major": 7, "minor": 1, "build": 42962, "fix": 3, "unique": "hbm-unique"},
        "server_alias": "test-server",
    })


@account_action
def handle_query_user_info(server, conn, request):
    return server.scenario.get("user_info", {
        "uid": 1026, "gid": 100, "is_admin_group": 1,
        "view_list": [{"view_id": 1, "node_id": 11, "name": "home", "privilege": "read-write", "version": 3}],
    })


@account_action
def handle_connect(server, conn, request):
    info = handle_query_server_info(server, conn, request)
    return {"server": {"package_version": info.get("package_version", {})}}


@account_action
def handle_long_poll(server, conn, request):
    """The scenario's "changes" (default none); with "changes": "subscribed"
    the views of the request's subscriptions, and a poll without any is
    held for "idle_hold" seconds (default 0) as a server holds it while
    nothing changes."""
    s = server.scenario
    changes = s.get("changes", [])
    if changes == "subscribed":
        subscribed = request.get("subscribe", [])
        if not subscribed:
            time.sleep(s.get("idle_hold", 0))
        changes = [e.get("view_id") for e in subscribed if isinstance(e, dict)]
    return {"changes": changes, "profile_changed": s.get("profile_changed", False),
            "profile_digest": s.get("profile_digest", "")}


@account_action
def handle_list(server, conn, request):
    if request.get("list_activity"):
        return {"activity_list": []}
    return {"node_list": [], "total_count": 0}


@account_action
def handle_list_version(server, conn, request):
    return {"items": []}


@account_action
def handle_get_link(server, conn, request):
    return {"link_id": "link-1", "sharing_url": "https://share.example/link-1",
            "link_well": {"redirect_server": "relay.example", "host_id": "host-1"},
            "host": {"external_ip": "203.0.113.5", "external_port": "5001", "use_https": 1}}


@account_action
def handle_upload(server, conn, request):
    with server.lock:
        server.next_node_id += 1
        node_id = server.next_node_id
    return {"node_id": node_id}


@account_action
def handle_empty_ok(server, conn, request):
    return {}


@account_action
def handle_query_backup_task(server, conn, request):
    return {"task_list": []}


def _append(entry, source):
    with open(source, "rb") as src, open(entry["data"], "ab") as dst:
        data = src.read()
        dst.write(data)
    entry["received"] += len(data)


def _data_path(f):
    data = f.get("data") if isinstance(f, dict) else None
    if isinstance(data, dict):
        for kind in ("$binary", "$binary_ex"):
            if kind in data and data[kind].get("path"):
                return data[kind]["path"]
    return None


def _engine_message(request):
    """The complete upload request: the body after a header, else itself."""
    bodies = request.get("@bodies") or []
    return bodies[0] if bodies and isinstance(bodies[0], dict) else request


def handle_engine_upload(server, conn, request):
    msg = _engine_message(request)
    # Without a store the scenario plays the desktop application's server,
    # whose empty-folder upload only wants a node id back.
    if ("file_type" not in msg and "is_dir" not in msg) or server.scenario.get("store_dir") is None:
        return handle_upload(server, conn, request)
    failure = server.check_credentials(msg)
    if failure is not None:
        return {"error": failure}
    if msg.get("dry_run"):
        return {"file": dict(server.scenario.get("dry_run_file", {"file_id": 0}))}
    return server.store_upload(msg, _data_path(msg.get("file")))


@account_action
def handle_resume_get_token(server, conn, request):
    store = server.recv_dir or server.scenario.get("store_dir") or "."
    with server.lock:
        token = "rt-%d-%s" % (len(server.resumes) + 1, os.urandom(4).hex())
        path = os.path.join(store, "resume-%s" % token)
        server.resumes[token] = {"data": path, "received": 0}
    open(path, "wb").close()
    return {"resume_token": token}


@account_action
def handle_resume_get_status(server, conn, request):
    with server.lock:
        entry = server.resumes.get(request.get("resume_token"))
    if entry is None:
        return error_reply(0xB001, "unknown resume token")
    return {"file": {"offset": entry["received"]}}


def handle_resume_upload(server, conn, request):
    msg = _engine_message(request)
    failure = server.check_credentials(msg)
    if failure is not None:
        return {"error": failure}
    f = msg.get("file", {}) if isinstance(msg.get("file"), dict) else {}
    if f.get("refer"):
        return server.store_upload(msg, None)
    with server.lock:
        entry = server.resumes.get(msg.get("resume_token"))
    if entry is None:
        return error_reply(0xB001, "unknown resume token")
    data = _data_path(f)
    if data is not None:
        _append(entry, data)
    if entry["received"] != f.get("real_size", -1):
        return error_reply(ERR_SYSTEM, "incomplete: %d of %s" % (entry["received"], f.get("real_size")))
    reply = server.store_upload(msg, entry["data"])
    with server.lock:
        server.resumes.pop(msg.get("resume_token"), None)
    return reply


def _load_legacy_digests():
    """Lets hashlib make MD4 in this process: OpenSSL 3 keeps it in its
    legacy provider, which Python does not load. Without it every upload
    would cost an `openssl dgst` process (~7 ms against ~15 us)."""
    try:
        import ctypes
        crypto = ctypes.CDLL("libcrypto.so.3")
        crypto.OSSL_PROVIDER_load.restype = ctypes.c_void_p
        crypto.OSSL_PROVIDER_load.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
        # Loading one provider by hand stops the implicit default: load both.
        for name in (b"legacy", b"default"):
            crypto.OSSL_PROVIDER_load(None, name)
    except (OSError, AttributeError):
        pass


_load_legacy_digests()


def _md4_hex(path):
    try:
        h = hashlib.new("md4")
    except ValueError:
        done = subprocess.run(["openssl", "dgst", "-md4", "-provider", "legacy", "-provider", "default", "-r",
                               path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
        return done.stdout.split()[0].decode()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def _out_file(server, suffix):
    folder = server.recv_dir or server.scenario.get("store_dir") or "."
    with server.lock:
        server.next_node_id += 1
        n = server.next_node_id
    return os.path.join(folder, "download-%d-%s%s" % (n, os.urandom(4).hex(), suffix))


def handle_engine_download(server, conn, request):
    failure = server.check_credentials(request)
    if failure is not None:
        return {"error": failure}
    path = request.get("path", "")
    item = server.scenario.get("items", {}).get(path, {})
    if "error" in item:
        return {"error": item["error"]}
    target = server.store_path(path)
    if target is None or (not os.path.lexists(target) and "link" not in item):
        return error_reply(0x8001, "no such object")
    ftype = "symlink" if "link" in item else ("dir" if os.path.isdir(target) else "file")
    st = os.stat(target) if os.path.exists(target) else None
    reply = {"sync_id": item.get("sync_id", request.get("target_sync_id", 0)),
             "max_id": item.get("sync_id", request.get("target_sync_id", 0)), "file_type": ftype}
    if isinstance(request.get("file"), dict) and ftype != "dir":
        if ftype == "symlink":
            content = _out_file(server, ".link")
            with open(content, "w") as f:
                json.dump({"path": item["link"]}, f)
        else:
            content = target
        size = os.path.getsize(content)
        f = {"size": item.get("size", size), "hash": item.get("hash", _md4_hex(content)), "is_delta": False}
        data = content
        if item.get("signature") and ftype == "file":
            data = _out_file(server, ".delta")
            subprocess.run(["rdiff", "delta", item["signature"], content, data], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            f["is_delta"] = True
        offset = request["file"].get("offset", 0) if not f["is_delta"] else 0
        length = max(0, os.path.getsize(data) - offset)
        f["data"] = codec.Binary(data.encode(), offset, length)
        server.log({"event": "download_body", "conn": conn.id, "path": path, "offset": offset,
                    "length": length, "is_delta": f["is_delta"]})
        reply["file"] = f
    if isinstance(request.get("mtime"), dict):
        reply["mtime"] = {"mtime": item.get("mtime", int(st.st_mtime) if st else 0)}
    if isinstance(request.get("exec_bit"), dict):
        reply["exec_bit"] = {"exec_bit": item.get("exec_bit", 1 if st and st.st_mode & 0o111 else 0)}
    if isinstance(request.get("mac_attribute"), dict):
        mac = item.get("mac_attribute")
        if mac:
            reply["mac_attribute"] = {"size": os.path.getsize(mac), "hash": _md4_hex(mac),
                                      "data": codec.Binary(mac.encode(), 0, os.path.getsize(mac))}
        else:
            reply["mac_attribute"] = {"size": 0, "hash": ""}
    for key in ("unix_perm", "vantrel_acl", "share_priv"):
        if key in item:
            reply[key] = item[key]
    server.set_version(path, reply["sync_id"])
    return reply


def handle_query_node(server, conn, request):
    """The server's record of one item: type, size, MD4, time and version."""
    failure = server.check_credentials(request)
    if failure is not None:
        return {"error": failure}
    path = request.get("path", "")
    target = server.store_path(path)
    if target is None or not os.path.lexists(target):
        return error_reply(0x8001, "no such object")
    st = os.lstat(target)
    is_dir = os.path.isdir(target)
    with server.lock:
        sync_id = server.versions.get(path, 0)
    node = {"path": path, "name": path.rstrip("/").rsplit("/", 1)[-1], "sync_id": sync_id, "max_id": sync_id,
            "file_type": "dir" if is_dir else "file", "is_dir": is_dir, "mtime": int(st.st_mtime)}
    if not is_dir:
        node["file_size"] = st.st_size
        node["file_hash"] = _md4_hex(target)
    return {"node": node}


HANDLERS = {
    "encrypt_channel": handle_encrypt_channel,
    "auth": handle_auth,
    "query_server_info": handle_query_server_info,
    "query_user_info": handle_query_user_info,
    "list": handle_list,
    "list_version": handle_list_version,
    "get_link": handle_get_link,
    "upload": handle_upload,
    "register_session": handle_empty_ok,
    "unlink_connection": handle_empty_ok,
    "query_backup_task": handle_query_backup_task,
    "connect": handle_connect,
    "long_poll": handle_long_poll,
}
HANDLERS.update({
    "upload": handle_engine_upload,
    "resume_get_token": handle_resume_get_token,
    "resume_get_status": handle_resume_get_status,
    "resume_upload": handle_resume_upload,
    "download": handle_engine_download,
    "resume_download": handle_engine_download,
    "query_node": handle_query_node,
})


# ---- running ---------------------------------------------------------------------

def _exit_with_parent():
    parent = os.getppid()
    while True:
        time.sleep(1)
        if os.getppid() != parent:
            os._exit(0)


def run(argv):
    parser = argparse.ArgumentParser(description="storage server for the tests")
    parser.add_argument("--scenario")
    parser.add_argument("--log")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--recv-dir")
    args = parser.parse_args(argv)
    scenario = {}
    if args.scenario:
        with open(args.scenario, encoding="utf-8") as f:
            scenario = json.load(f)
    server = StorageServer(scenario, args.log, args.cert, args.key, args.recv_dir)
    port = server.listen(args.port)
    threading.Thread(target=_exit_with_parent, daemon=True).start()
    print("READY %d" % port, flush=True)
    server.serve_forever()
    return 0


# ---- self test -------------------------------------------------------------------

class _Client:
    def __init__(self, port):
        self.conn = Connection(socket.create_connection(("127.0.0.1", port), timeout=10))

    def header(self, command):
        self.conn.send(struct.pack(">IBBH", MAGIC, PROTO_VERSION, command, 0))

    def request(self, command, value):
        self.header(command)
        self.conn.send_value(value)

    def recv(self):
        return from_wire(codec.Decoder().value(self.conn.reader()))


def selftest():
    import tempfile
    failures = []

    def check(cond, what):
        if not cond:
            failures.append(what)

    with tempfile.TemporaryDirectory() as tmp:
        log_path = os.path.join(tmp, "log.jsonl")
        scenario = {"accounts": {"alice": {"password": "pw"}}, "database_id": "db-1",
                    "actions": {"list": [{"keep_alive": 2}, {"error": {"code": 0x3002, "reason": "denied"}}],
                                "unlink_connection": {"cut": "before_reply"}}}
        server = StorageServer(scenario, log_path)
        port = server.listen()
        threading.Thread(target=server.serve_forever, daemon=True).start()

        c = _Client(port)
        c.header(SCMD_TEST_CONN)
        magic, _v, command, _n = struct.unpack(">IBBH", c.conn.read_exact(8))
        check(magic == MAGIC and command == SCMD_TEST_CONN, "test header")
        check(c.conn.read_exact(4) == bytes([1, 1, 28, 70]), "result and version sections")
        check(c.conn.read_exact(7) == b"\x1b\x00\x04db-1", "database id section")

        c = _Client(port)
        c.request(SCMD_AUTH_2, {"action": "auth", "username": "alice", "password": "pw"})
        session = c.recv().get("session", "")
        check(session.startswith("session-"), "sign-in issues a session")
        c = _Client(port)
        c.request(SCMD_AUTH_2, {"action": "auth", "username": "alice", "password": "no"})
        check(c.recv().get("error", {}).get("code") == ERR_PASSWORD_MISMATCH, "wrong password refused")

        c = _Client(port)
        c.request(26, {"action": "list", "session": session})
        check(c.recv() == KEEP_ALIVE and c.recv() == KEEP_ALIVE, "two keep-alives")
        check(c.recv() == {"node_list": [], "total_count": 0}, "listing after keep-alives")
        c = _Client(port)
        c.request(26, {"action": "list", "session": session})
        check(c.recv()["error"]["code"] == 0x3002, "second listing takes the second step")

        c = _Client(port)
        c.request(SCMD_REQUEST, {"action": "unlink_connection", "session": session})
        try:
            c.recv()
            check(False, "cut before reply")
        except ConnectionClosed:
            pass

        c = _Client(port)
        c.request(SCMD_REQUEST_SSL_2, {"action": "encrypt_channel"})
        check(c.recv() == {}, "encrypt reply")
        try:
            c.recv()
        except ConnectionClosed:
            pass  # no certificate: the server refuses the upgrade and closes

        time.sleep(0.2)
        with open(log_path, encoding="utf-8") as f:
            records = [json.loads(line) for line in f]
        requests = [r for r in records if r["event"] == "request"]
        check([r["action"] for r in requests] ==
              [None, "auth", "auth", "list", "list", "unlink_connection", "encrypt_channel"], "request log")
        check(requests[1]["request"]["username"] == "alice" and requests[1]["command"] == SCMD_AUTH_2,
              "logged request value and command")
        check(any(r["event"] == "tls" and not r["ok"] for r in records), "refused upgrade logged")
        check(to_wire({"a": -1, "b": True})[b"a"] == 0xFFFFFFFFFFFFFFFF, "negative numbers")

    for f in failures:
        print("FAILED: " + f)
    print("selftest: %d failure(s)" % len(failures))
    return 1 if failures else 0


def main(argv):
    if len(argv) >= 2 and argv[1] == "selftest":
        return selftest()
    return run(argv[1:])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
