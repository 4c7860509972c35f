#!/usr/bin/env python3
"""Control client of the engine for the tests (standard library only).

The engine takes one control request per connection: a message value in the
stream encoding (pstream_peer) with an "action", answered by one reply value
(none for "stop"). It reports its control port, and later its notices, by
connecting to the desktop application's listening port and sending one value
per connection; Listener stands in for that port.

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
import socket
import sys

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
            # Wait for the engine to close: the request has then been taken.
            try:
                while sock.recv(4096):
                    pass
            except OSError:
                pass
            return None
        value = _read_value(sock)
        return None if value is None else from_wire(value)


class Listener:
    """The desktop application's notification port: 127.0.0.1, one value
    per connection."""

    def __init__(self, port=0):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", port))
        # A burst of notices (each on its own connection) must not overflow
        # the queue: a refused or delayed connect reorders or drops them.
        self.sock.listen(128)
        self.port = self.sock.getsockname()[1]

    def receive(self, timeout=60):
        """The next value sent to the port, in JSON form. A connection that
        closes without a value gives None. Raises socket.timeout."""
        self.sock.settimeout(timeout)
        conn, _ = self.sock.accept()
        with conn:
            conn.settimeout(timeout)
            value = _read_value(conn)
        return None if value is None else from_wire(value)

    def close(self):
        self.sock.close()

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
