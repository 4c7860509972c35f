#!/usr/bin/env python3
"""Control client of the engine for the tests (standard library only).

The engine takes one control request per connection: a message value in the
stream encoding (pstream_peer) with an "action", answered by one reply value
(none for "stop"). It reports its control port on a connection of its own,
and its notices on one connection it keeps, to the desktop application's
listening port, which confirms what it took by count; Listener stands in for
that port.

Values are given and returned in JSON form: text is str, maps have str keys,
true/false travel as 1/0.

Library use:
    listener = Listener()                    # 127.0.0.1, kernel-chosen port
    port = listener.receive(30)["daemon_port"]
    reply = request(port, {"action": "get_status"})   # or a unix socket path
    request(port, {"action": "stop"}, wait_reply=False)

Command line:
    control_client.py send (--port P | --unix PATH) [--no-reply] JSON
        sends JSON, prints the reply as one JSON line ("null" when the engine
        closed without replying); exit 0, 1 when the connection failed, 2
        when JSON does not parse (one line on standard error)
    control_client.py listen [--port P] [--count N] [--timeout S]
        listens on 127.0.0.1:P (default: a port the kernel picks), prints
        "READY <port>", then each received value as one JSON line; ends
        after N values (default: never) or S seconds without one (default 60)
"""

import json
import os
import queue
import selectors
import socket
import struct
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pstream_peer  # noqa: E402  (the stream encoding, shared with the storage server)


def to_wire(value):
    """JSON form -> the stream peer's values (text as bytes)."""
    if isinstance(value, str):
        return value.encode("utf-8")
    if isinstance(value, bool):
        return int(value)
    if isinstance(value, dict):
        return {k.encode("utf-8"): to_wire(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [to_wire(v) for v in value]
    return value


def from_wire(value):
    """The stream peer's values -> JSON form."""
    if isinstance(value, bytes):
        return value.decode("utf-8", "surrogateescape")
    if isinstance(value, dict):
        return {k.decode("utf-8", "surrogateescape"): from_wire(v) for k, v in value.items()}
    if isinstance(value, list):
        return [from_wire(v) for v in value]
    if isinstance(value, pstream_peer.Buffer):
        return value.data.hex()
    if isinstance(value, (pstream_peer.Binary, pstream_peer.BinaryEx)):
        return {"path": value.path.decode("utf-8", "surrogateescape"), "length": value.length}
    return value


def _connect(target, timeout):
    if isinstance(target, int):
        return socket.create_connection(("127.0.0.1", target), timeout=timeout)
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.settimeout(timeout)
    sock.connect(target)
    return sock


def _read_value(sock):
    """One value from the socket; None when the peer closed before a value."""
    reader = pstream_peer._sock_reader(sock)
    try:
        return pstream_peer.Decoder().value(reader)
    except EOFError:
        return None


def request(target, message, wait_reply=True, timeout=60):
    """Sends one control request to a port (int) or a unix socket (str).

    Returns the reply in JSON form, or None when the engine closed the
    connection without a reply (as it does for "stop" and for refused
    peers). Raises OSError when the connection fails."""
    with _connect(target, timeout) as sock:
        sock.sendall(pstream_peer.encode_bytes(to_wire(message)))
        if not wait_reply:
            # Nothing more comes from this side (a listener that reads a
            # stream of values learns the end); then wait for the peer's
            # close: the request has then been taken.
            try:
                sock.shutdown(socket.SHUT_WR)
                while sock.recv(4096):
                    pass
            except OSError:
                pass
            return None
        value = _read_value(sock)
        return None if value is None else from_wire(value)


class Listener:
    """The desktop application's notification port: 127.0.0.1. A sender
    writes values one after another on a connection (the engine keeps one
    open for its notices, its port report comes on one of its own); each is
    confirmed by count, {"taken": n}, once read, as the desktop application
    confirms what it has taken. Set `confirming` to False to read without
    confirming (a listener that dies before it confirms); crash() ends every
    connection with a reset and stops listening, as a killed process does."""

    def __init__(self, port=0, hand_over=0):
        """hand_over: how many of the first connections are not served but
        put in `handed` as they are accepted, for a test to play a listener
        that misbehaves (its own accept would race this one's thread)."""
        self.hand_over = hand_over
        self.handed = queue.Queue()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(128)
        self.port = self.sock.getsockname()[1]
        self.confirming = True
        self.values = queue.Queue()
        self.lock = threading.Lock()
        self.conns = set()
        self.streams = []
        self.closed = False
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        """One thread serves every connection: a value is read as its bytes
        come, whatever the connection."""
        selector = selectors.DefaultSelector()
        selector.register(self.sock, selectors.EVENT_READ)
        held = {}  # connection -> [bytes not yet a whole value, values taken, its stream]
        while True:
            for key, _ in selector.select():
                if key.fileobj is self.sock:
                    try:
                        conn, _ = self.sock.accept()
                    except OSError:
                        for conn in held:
                            conn.close()
                        return
                    if self.hand_over > 0:
                        self.hand_over -= 1
                        self.handed.put(conn)
                        continue
                    stream = [[], 0]
                    with self.lock:
                        self.conns.add(conn)
                        self.streams.append(stream)
                    held[conn] = [b"", 0, stream]
                    selector.register(conn, selectors.EVENT_READ)
                    continue
                conn = key.fileobj
                if not self._take(conn, held[conn]):
                    selector.unregister(conn)
                    del held[conn]
                    with self.lock:
                        self.conns.discard(conn)
                    conn.close()

    def _take(self, conn, state):
        """Reads what `conn` holds; False when it is done with."""
        try:
            chunk = conn.recv(65536)
        except OSError:
            chunk = b""
        state[0] += chunk
        taken = state[1]
        try:
            while state[0]:
                value, used = pstream_peer.decode_bytes(state[0])
                state[0] = state[0][used:]
                value = from_wire(value)
                with self.lock:
                    state[2][0].append(value)
                self.values.put(value)
                state[1] += 1
        except EOFError:
            pass  # the rest of a value is still to come
        except Exception:  # not our encoding
            chunk = b""
        if state[1] > taken and self.confirming:
            try:
                conn.sendall(pstream_peer.encode_bytes(to_wire({"taken": state[1]})))
                with self.lock:
                    state[2][1] = state[1]
            except OSError:
                chunk = b""
        if not chunk and state[1] == 0:
            self.values.put(None)
        return bool(chunk)

    def receive(self, timeout=60):
        """The next value sent to the port, in JSON form. A connection that
        closes without a value gives None. Raises socket.timeout, and OSError
        once closed with nothing left."""
        try:
            return self.values.get(timeout=timeout)
        except queue.Empty:
            if self.closed:
                raise OSError("listener closed")
            raise socket.timeout("no value within %g s" % timeout)

    def longest_stream(self):
        """A copy of [values, confirmed] of the connection that carried the
        most values (the engine's notices)."""
        with self.lock:
            values, confirmed = max(self.streams, key=lambda s: len(s[0]), default=[[], 0])
            return list(values), confirmed

    def crash(self):
        """Ends every connection with a reset and stops listening."""
        with self.lock:
            self.closed = True
            conns = list(self.conns)
        for conn in conns:
            try:
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        self.close()

    def close(self):
        with self.lock:
            self.closed = True
            conns = list(self.conns)
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        for conn in conns:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _option(args, name, default=None):
    return args[args.index(name) + 1] if name in args else default


def main(argv):
    if len(argv) >= 3 and argv[1] == "send":
        args = argv[2:]
        port = _option(args, "--port")
        if port is not None and not port.isdigit():
            print("bad port %r" % port, file=sys.stderr)
            return 2
        target = int(port) if port is not None else _option(args, "--unix")
        if target is None:
            print(__doc__, file=sys.stderr)
            return 2
        try:
            message = json.loads(args[-1])
        except ValueError as e:
            print("invalid JSON request %r: %s" % (args[-1], e), file=sys.stderr)
            return 2
        try:
            reply = request(target, message, wait_reply="--no-reply" not in args)
        except OSError as e:
            print("connection failed: %s" % e, file=sys.stderr)
            return 1
        print(json.dumps(reply, sort_keys=True), flush=True)
        return 0
    if len(argv) >= 2 and argv[1] == "listen":
        args = argv[2:]
        try:
            port = int(_option(args, "--port", "0"))
            count = int(_option(args, "--count", "0"))
            timeout = float(_option(args, "--timeout", "60"))
        except ValueError as e:
            print("bad number: %s" % e, file=sys.stderr)
            return 2
        with Listener(port) as listener:
            print("READY %d" % listener.port, flush=True)
            received = 0
            while count == 0 or received < count:
                try:
                    value = listener.receive(timeout)
                except socket.timeout:
                    return 0
                received += 1
                print(json.dumps(value, sort_keys=True), flush=True)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
