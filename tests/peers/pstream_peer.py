#!/usr/bin/env python3
"""An independent peer for the stream encoding of message values, written
from the format description alone (standard library only). The C++ tests
exchange messages with it over real sockets.

Modes:
  selftest                 check the byte vectors and round trips; exit 0/1
  serve --dir D [--unix P] listen on 127.0.0.1 (kernel-chosen port) or a unix
                           socket; print "READY <port-or-path>"; for every
                           connection read one request value and answer:
                             {"op": "echo", "value": V}     -> V re-encoded
                                 (file bodies are stored under D and sent back)
                             {"op": "generate", "seed": S}  -> {"value": R,
                                 "text": debug text of R} for a random R
                             {"op": "stop"}                 -> null, then exit
"""

import hashlib
import itertools
import os
import random
import socket
import struct
import sys

MAX_DEPTH = 64
MAX_BUFFER = 256 * 1024 * 1024
CHUNK = 81920


class ProtocolError(Exception):
    pass


class Buffer:
    def __init__(self, data):
        self.data = bytes(data)


class Binary:
    """A file region: on the wire only its byte count and bytes travel.
    `data`: the region's bytes as well, when a decoder had them in memory
    (a receiver then need not read back the file it just wrote)."""

    def __init__(self, path, offset=0, length=0, data=None):
        self.path, self.offset, self.length, self.data = path, offset, length, data


class BinaryEx:
    def __init__(self, path, offset=0, length=0, send_hash=b"", recv_hash=b"", hash_algo=b""):
        self.path, self.offset, self.length = path, offset, length
        self.send_hash, self.recv_hash, self.hash_algo = send_hash, recv_hash, hash_algo


# ---- writer -------------------------------------------------------------------

def _int_width(v):
    if v < 256:
        return 1
    if v < 65536:
        return 2
    if v >> 32 == 0:
        return 4
    return 8


_string_head = struct.Struct(">BH").pack
# The encoding of each number below 256, the most common ones.
_SMALL_INTS = [bytes([1, 1, v]) for v in range(256)]


def _write_string(out, text):
    if len(text) > 65535:
        raise ValueError("string too long")
    out.write(_string_head(0x10, len(text)) + text)


def _file_digest(path, offset, length, algo):
    h = hashlib.new(algo)
    with open(path, "rb") as f:
        f.seek(offset)
        left = length
        while left:
            chunk = f.read(min(CHUNK, left))
            if not chunk:
                raise IOError("short file")
            h.update(chunk)
            left -= len(chunk)
    return h.hexdigest().encode()


def encode(value, out, hash_algo=None):
    # Strings, maps and numbers first: nearly every value is one of them.
    if isinstance(value, bytes):
        _write_string(out, value)
    elif isinstance(value, int):
        if isinstance(value, bool):
            raise TypeError("bool")
        if 0 <= value < 256:
            out.write(_SMALL_INTS[value])
        elif value < 0:
            # Signed numbers travel sign-extended to 64 bits, as the engine
            # writes them.
            out.write(bytes([1, 8]) + (value & 0xFFFFFFFFFFFFFFFF).to_bytes(8, "big"))
        else:
            w = _int_width(value)
            out.write(bytes([1, w]) + value.to_bytes(w, "big"))
    elif isinstance(value, dict):
        out.write(b"\x42")
        for key in sorted(value):
            wire = key[1:] if key.startswith(b"_") else key
            _write_string(out, wire)
            encode(value[key], out)
        out.write(b"\x40")
    elif value is None:
        out.write(b"\x00\x00")
    elif isinstance(value, list):
        out.write(b"\x41")
        for element in value:
            encode(element, out)
        out.write(b"\x40")
    elif isinstance(value, Buffer):
        out.write(b"\x20" + struct.pack(">I", len(value.data)) + value.data)
    elif isinstance(value, Binary):
        out.write(b"\x30" + struct.pack(">Q", value.length))
        with open(value.path, "rb") as f:
            f.seek(value.offset)
            left = value.length
            while left:
                chunk = f.read(min(CHUNK, left))
                if not chunk:
                    raise IOError("short file")
                out.write(chunk)
                left -= len(chunk)
    elif isinstance(value, BinaryEx):
        out.write(b"\x43")
        _write_string(out, b"binary")
        encode(Binary(value.path, value.offset, value.length), out)
        digest = b""
        if value.hash_algo:
            digest = _file_digest(value.path, value.offset, value.length, value.hash_algo.decode())
        _write_string(out, b"send_hash")
        _write_string(out, digest)
        out.write(b"\x40")
    else:
        raise TypeError(type(value))


class _Bytes:
    def __init__(self):
        self.parts = []
        # encode() writes bytes objects only: kept as they are.
        self.write = self.parts.append

    def value(self):
        return b"".join(self.parts)


def encode_bytes(value):
    out = _Bytes()
    encode(value, out)
    return out.value()


# ---- reader -------------------------------------------------------------------

class Reader:
    """Reads a value's bytes through `read_exact`. With `source` (a
    BufferedSource holding the same stream), a value already received whole
    is decoded from the buffer at once instead of a read per byte."""

    def __init__(self, read_exact, source=None):
        self.read_exact = read_exact
        self.source = source

    def byte(self):
        return self.read_exact(1)[0]

    def num(self, width):
        return int.from_bytes(self.read_exact(width), "big") if width else 0


class BufferedSource:
    """The bytes of a stream received and not yet taken. `recv()` brings
    more (at least one byte, or b"" at the end)."""

    def __init__(self, recv):
        self.recv = recv
        self.data = b""
        self.pos = 0

    def fill(self):
        chunk = self.recv()
        if not chunk:
            raise EOFError("peer closed")
        self.data = self.data[self.pos:] + chunk if self.pos < len(self.data) else chunk
        self.pos = 0

    def read_exact(self, n):
        while len(self.data) - self.pos < n:
            self.fill()
        start = self.pos
        self.pos = start + n
        return self.data[start:self.pos]

    def fill_to(self, n, cap):
        """Receives until `n` bytes not taken yet are held, or more than
        `cap` (at least one more read): the reads are joined once, not
        copied into the buffer one by one."""
        parts = [self.data[self.pos:]]
        held = len(parts[0])
        try:
            while True:
                chunk = self.recv()
                if not chunk:
                    raise EOFError("peer closed")
                parts.append(chunk)
                held += len(chunk)
                if held >= n or held > cap:
                    break
        finally:
            self.data = b"".join(parts)
            self.pos = 0

    def rest(self):
        """What was received and not taken yet."""
        return self.data[self.pos:]


def _write_new(path, data):
    """Creates the file `path` (it must not exist yet) holding `data`, with
    plain descriptor calls: open() adds a stat, a terminal query and a seek,
    each a system call, to every small body."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
    try:
        write_all(fd, data)
    finally:
        os.close(fd)


def write_all(fd, data):
    """Writes the whole of `data` to the descriptor `fd`."""
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


# The most a value may hold for the buffer decoder; a larger one (a big file
# body) is decoded as it arrives.
FAST_MAX = 16 * 1024 * 1024


class _Short(Exception):
    """The buffer ends inside the value; `need`: the length the buffer must
    reach before the value can be parsed further (0: unknown, any more)."""

    def __init__(self, need=0):
        Exception.__init__(self)
        self.need = need


class _Slow(Exception):
    """The value needs the streaming decoder."""


def _parse(data, pos, end, depth, bodies):
    """One value of data[pos:end]: (value, position after it). Binary bodies
    become empty Binary objects listed in `bodies` with their place, filled
    once the whole value is there. Raises what the streaming decoder raises
    for the same bytes, _Short where it would wait for more (with the length
    the buffer must reach, where a length field tells it)."""
    if pos >= end:
        raise _Short(pos + 1)
    tag = data[pos]
    if tag == 0x42:
        return _parse_map(data, pos + 1, end, depth, bodies)
    pos += 1
    if tag == 0x10:
        if pos + 2 > end:
            raise _Short(pos + 2)
        n = (data[pos] << 8) | data[pos + 1]
        pos += 2
        if pos + n > end:
            raise _Short(pos + n)
        text = data[pos:pos + n]
        return (text[:text.index(0)] if 0 in text else text), pos + n
    if tag == 0x01:
        if pos >= end:
            raise _Short(pos + 1)
        w = data[pos]
        if w > 8:
            raise ProtocolError("integer width %d" % w)
        pos += 1
        if pos + w > end:
            raise _Short(pos + w)
        return int.from_bytes(data[pos:pos + w], "big"), pos + w
    if tag == 0x00:
        if pos >= end:
            raise _Short(pos + 1)
        if data[pos] != 0:
            raise ProtocolError("null body not zero")
        return None, pos + 1
    if tag == 0x20:
        if pos + 4 > end:
            raise _Short(pos + 4)
        n = int.from_bytes(data[pos:pos + 4], "big")
        if n > MAX_BUFFER:
            raise ProtocolError("buffer too large")
        pos += 4
        if pos + n > end:
            raise _Short(pos + n)
        return Buffer(data[pos:pos + n]), pos + n
    if tag == 0x30:
        if pos + 8 > end:
            raise _Short(pos + 8)
        n = int.from_bytes(data[pos:pos + 8], "big")
        pos += 8
        if n > FAST_MAX:
            raise _Slow
        if pos + n > end:
            raise _Short(pos + n)
        body = Binary(b"", 0, 0)
        bodies.append((body, pos, n))
        return body, pos + n
    if tag == 0x41:
        if depth >= MAX_DEPTH:
            raise ProtocolError("too deep")
        items = []
        while True:
            if pos >= end:
                raise _Short(pos + 1)
            if data[pos] == 0x40:
                return items, pos + 1
            item, pos = _parse(data, pos, end, depth + 1, bodies)
            items.append(item)
    if tag == 0x43:
        raise _Slow  # its digest is checked on the stored body
    raise ProtocolError("unknown tag 0x%02x" % tag)


def _parse_map(data, pos, end, depth, bodies):
    """_parse of a map from its first member on (its tag at pos - 1): the
    most common value, and the one holding most of the others, so it is
    reached without the tag tests and its plain members are read here."""
    if depth >= MAX_DEPTH:
        raise ProtocolError("too deep")
    members = {}
    while True:
        if pos >= end:
            raise _Short(pos + 1)
        t = data[pos]
        if t != 0x10:
            if t == 0x40:
                return members, pos + 1
            raise ProtocolError("key is not a string")
        # The key read here rather than by a call: half of a map's values
        # are its keys.
        if pos + 3 > end:
            raise _Short(pos + 3)
        n = (data[pos + 1] << 8) | data[pos + 2]
        pos += 3
        if pos + n > end:
            raise _Short(pos + n)
        key = data[pos:pos + n]
        pos += n
        if 0 in key:
            key = key[:key.index(0)]
        # So are most of its values: a string, a number (mostly one byte
        # wide) or a map.
        if pos + 3 <= end:
            t = data[pos]
            if t == 0x10:
                n = (data[pos + 1] << 8) | data[pos + 2]
                if pos + 3 + n <= end:
                    text = data[pos + 3:pos + 3 + n]
                    pos += 3 + n
                    members[key] = text[:text.index(0)] if 0 in text else text
                    continue
            elif t == 0x01:
                w = data[pos + 1]
                if w == 1:
                    members[key] = data[pos + 2]
                    pos += 3
                    continue
                if w <= 8 and pos + 2 + w <= end:
                    members[key] = int.from_bytes(data[pos + 2:pos + 2 + w], "big")
                    pos += 2 + w
                    continue
            elif t == 0x42:
                members[key], pos = _parse_map(data, pos + 1, end, depth + 1, bodies)
                continue
        members[key], pos = _parse(data, pos, end, depth + 1, bodies)


def _read_string(r):
    n = r.num(2)
    data = r.read_exact(n)
    zero = data.find(b"\x00")
    return data if zero < 0 else data[:zero]


# Read once (a system call each time) and again in a forked child, whose
# body names must differ from its parent's.
_pid = os.getpid()


def _forked():
    global _pid
    _pid = os.getpid()


os.register_at_fork(after_in_child=_forked)


class Decoder:
    """Decodes one value; file bodies go to new files in recv_dir."""

    _names = itertools.count(1)

    def __init__(self, recv_dir=None):
        self.recv_dir = recv_dir

    def body_path(self):
        """A new name in recv_dir for a received body."""
        return os.path.join(self.recv_dir, "body-%d-%d" % (_pid, next(Decoder._names)))

    def buffered(self):
        """Whether a value may be decoded from the reader's buffer."""
        return True

    def took(self, n):
        """Called with the byte count of a value decoded from the buffer."""

    def received(self, body):
        """Called with each file body stored from the buffer, its bytes in
        `body.data`."""

    def value(self, r, tag=None, depth=0):
        source = getattr(r, "source", None)
        if tag is None and depth == 0 and source is not None and self.buffered():
            found = self.from_buffer(source)
            if found is not None:
                return found[0]
        if tag is None:
            tag = r.byte()
        if tag == 0x00:
            if r.byte() != 0:
                raise ProtocolError("null body not zero")
            return None
        if tag == 0x01:
            w = r.byte()
            if w > 8:
                raise ProtocolError("integer width %d" % w)
            return r.num(w)
        if tag == 0x10:
            return _read_string(r)
        if tag == 0x20:
            n = r.num(4)
            if n > MAX_BUFFER:
                raise ProtocolError("buffer too large")
            return Buffer(r.read_exact(n))
        if tag == 0x30:
            return self.binary_body(r)
        if tag in (0x41, 0x42, 0x43):
            if depth >= MAX_DEPTH:
                raise ProtocolError("too deep")
            if tag == 0x41:
                items = []
                while True:
                    t = r.byte()
                    if t == 0x40:
                        return items
                    items.append(self.value(r, t, depth + 1))
            members = {}
            while True:
                t = r.byte()
                if t == 0x40:
                    break
                if t != 0x10:
                    raise ProtocolError("key is not a string")
                key = _read_string(r)
                members[key] = self.value(r, None, depth + 1)
            if tag == 0x42:
                return members
            ex = BinaryEx(b"")
            binary = members.get(b"binary")
            if isinstance(binary, Binary):
                ex.path, ex.offset, ex.length = binary.path, binary.offset, binary.length
            ex.send_hash = members.get(b"send_hash", b"") or b""
            if ex.send_hash and ex.path:
                algo = {32: "md5", 40: "sha1", 64: "sha256"}.get(len(ex.send_hash))
                if algo is None or _file_digest(ex.path, 0, ex.length, algo) != ex.send_hash:
                    raise ProtocolError("digest mismatch")
                ex.hash_algo = algo.encode()
                ex.recv_hash = ex.send_hash
            return ex
        raise ProtocolError("unknown tag 0x%02x" % tag)

    def from_buffer(self, source):
        """(value,) decoded from what `source` holds, receiving more while
        the value is incomplete; None when the streaming decoder must take
        it (nothing is taken from `source` then)."""
        while True:
            bodies = []
            try:
                value, end = _parse(source.data, source.pos, len(source.data), 0, bodies)
                break
            except _Slow:
                return None
            except _Short as short:
                held = len(source.data) - source.pos
                if held > FAST_MAX:
                    return None
                # Parsed again only once it can get further: a body that
                # arrives in many reads is not parsed again after each.
                source.fill_to(max(short.need - source.pos, held + 1), FAST_MAX)
        if self.recv_dir is not None:
            for body, start, n in bodies:
                self.keep(body, source.data[start:start + n])
        self.took(end - source.pos)
        source.pos = end
        return (value,)

    def keep(self, body, data):
        """Keeps the bytes of a body that arrived whole in the buffer as a
        new file in recv_dir, which `body` then names."""
        path = self.body_path()
        _write_new(path, data)
        body.path, body.length, body.data = path.encode(), len(data), data
        self.received(body)

    def binary_body(self, r):
        n = r.num(8)
        if self.recv_dir is None:
            left = n
            while left:
                left -= len(r.read_exact(min(CHUNK, left)))
            return Binary(b"", 0, 0)
        path = self.body_path()
        with open(path, "xb") as f:
            left = n
            while left:
                chunk = r.read_exact(min(CHUNK, left))
                f.write(chunk)
                left -= len(chunk)
        return Binary(path.encode(), 0, n)


def decode_bytes(data, recv_dir=None, chunk=None):
    """(value, bytes used) of the value at the start of `data`, decoded from
    a buffer that receives `chunk` bytes at a time (all at once by default)."""
    pieces = [data[i:i + chunk] for i in range(0, len(data), chunk)] if chunk else [data]
    pieces.reverse()
    source = BufferedSource(lambda: pieces.pop() if pieces else b"")
    value = Decoder(recv_dir).value(Reader(source.read_exact, source))
    return value, len(data) - sum(map(len, pieces)) - len(source.rest())


def decode_stream(data, recv_dir=None):
    """decode_bytes with a read per byte: the decoder that takes a value as
    it arrives, against which the buffer decoder is checked."""
    pos = [0]

    def read_exact(n):
        if pos[0] + n > len(data):
            raise EOFError("truncated")
        chunk = data[pos[0]:pos[0] + n]
        pos[0] += n
        return chunk

    value = Decoder(recv_dir).value(Reader(read_exact))
    return value, pos[0]


# ---- debug text, as the C++ value prints itself --------------------------------

def to_text(v):
    if v is None:
        return "null"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, bytes):
        return '"' + v.decode("utf-8", "surrogateescape") + '"'
    if isinstance(v, Buffer):
        return "{data_length: %d, }" % len(v.data)
    if isinstance(v, list):
        return "[" + ", ".join(to_text(e) for e in v) + "]"
    if isinstance(v, dict):
        return "{" + ", ".join('"%s": %s' % (k.decode("utf-8", "surrogateescape"), to_text(v[k]))
                               for k in sorted(v)) + "}"
    raise TypeError(type(v))


def random_value(rng, depth=0):
    kinds = ["null", "int", "str", "buf"] + (["list", "map"] if depth < 6 else [])
    kind = rng.choice(kinds)
    if kind == "null":
        return None
    if kind == "int":
        return rng.choice([0, 1, 255, 256, 65535, 65536, 2 ** 32 - 1, 2 ** 32, 2 ** 64 - 1,
                           rng.getrandbits(rng.choice([8, 16, 32, 64]))])
    if kind == "str":
        return bytes(rng.choice(b"abcXYZ09 .-/\xc3\xa9") for _ in range(rng.randrange(0, 40)))
    if kind == "buf":
        return Buffer(bytes(rng.getrandbits(8) for _ in range(rng.randrange(0, 300))))
    if kind == "list":
        return [random_value(rng, depth + 1) for _ in range(rng.randrange(0, 6))]
    members = {}
    for _ in range(rng.randrange(0, 6)):
        # Keys never start with "_": the writer strips one, by design.
        key = bytes(rng.choice(b"abcdefgXYZ019.") for _ in range(rng.randrange(1, 12)))
        members[key] = random_value(rng, depth + 1)
    return members


# ---- socket peer ----------------------------------------------------------------

def _sock_reader(conn):
    source = BufferedSource(lambda: conn.recv(65536))
    return Reader(source.read_exact, source)


class _SockWriter:
    """Collects the whole answer and sends it at once."""

    def __init__(self, conn):
        self.conn = conn
        self.parts = []

    def write(self, b):
        self.parts.append(bytes(b))

    def flush(self):
        self.conn.sendall(b"".join(self.parts))


def serve(recv_dir, unix_path=None):
    if unix_path:
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(unix_path)
        where = unix_path
    else:
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        where = str(listener.getsockname()[1])
    listener.listen(8)
    print("READY " + where, flush=True)
    while True:
        conn, _ = listener.accept()
        with conn:
            try:
                request = Decoder(recv_dir).value(_sock_reader(conn))
            except (ProtocolError, EOFError) as e:
                print("REFUSED %s" % e, file=sys.stderr, flush=True)
                continue
            op = request.get(b"op") if isinstance(request, dict) else None
            writer = _SockWriter(conn)
            if op == b"echo":
                encode(request.get(b"value"), writer)
            elif op == b"generate":
                rng = random.Random(request.get(b"seed", 0))
                value = random_value(rng)
                encode({b"value": value, b"text": to_text(value).encode("utf-8", "surrogateescape")}, writer)
            elif op == b"stop":
                encode(None, writer)
                writer.flush()
                return 0
            else:
                print("unknown request", file=sys.stderr, flush=True)
            writer.flush()


# ---- self test --------------------------------------------------------------------

def selftest():
    vectors = [
        (None, "00 00"),
        (300, "01 02 01 2C"),
        (b"ab", "10 00 02 61 62"),
        ({b"_x": 1}, "42 10 00 01 78 01 01 01 40"),
        ([], "41 40"),
        (Buffer(b"\x01"), "20 00 00 00 01 01"),
        (2 ** 32, "01 08 00 00 00 01 00 00 00 00"),
    ]
    failures = 0
    for value, hexed in vectors:
        got = encode_bytes(value).hex(" ").upper()
        if got != hexed:
            print("encode %r: %s != %s" % (value, got, hexed))
            failures += 1
    # Both decoders: the buffer one (whole, and a byte at a time) and the
    # one reading per field must refuse the same bad input.
    decoders = [("buffer", decode_bytes), ("buffer by bytes", lambda d: decode_bytes(d, chunk=1)),
                ("stream", decode_stream)]
    for data, why in [(b"\x00\x01", "null"), (b"\x40", "end tag"), (b"\x01\x09" + b"\x00" * 9, "width"),
                      (b"\x41" * 65 + b"\x40" * 65, "depth"),
                      (b"\x42" + b"\x10\x00\x01k\x42" * 64 + b"\x40" * 65, "map depth"), (b"\x42\x01\x00\x40", "key"),
                      (b"\x20\x10\x00\x00\x01", "buffer size"), (b"\x42\x10\x00\x01k\x07\x40", "tag")]:
        for name, decode in decoders:
            try:
                decode(data)
                print("%s accepted bad input: %s" % (name, why))
                failures += 1
            except ProtocolError:
                pass
    # Odd but valid input reads the same through every decoder: a string
    # ends at a NUL (a map key too), widths may be wider than needed, maps
    # nest as deep as allowed.
    for data, want in [(b"\x10\x00\x03a\x00b", "\"a\""), (b"\x42\x10\x00\x02k\x00\x00\x00\x40", '{"k": null}'),
                       (b"\x01\x08" + b"\x00" * 7 + b"\x05", "5"), (b"\x01\x00", "0"),
                       (b"\x42" + b"\x10\x00\x01k\x42" * 63 + b"\x40" * 64, '{"k": ' * 63 + "{}" + "}" * 63)]:
        for name, decode in decoders:
            back, used = decode(data)
            if to_text(back) != want or used != len(data):
                print("%s read %s as %s" % (name, data.hex(" "), to_text(back)))
                failures += 1
    rng = random.Random(7)
    for i in range(200):
        value = random_value(rng)
        data = encode_bytes(value)
        for name, decode in decoders:
            # A second value behind the first must stay where it is.
            back, used = decode(data + b"\x00\x00")
            if used != len(data) or to_text(back) != to_text(value):
                print("%s round trip failed: %s" % (name, to_text(value)))
                failures += 1
        cut = rng.randrange(len(data))
        for name, decode in decoders:
            try:
                decode(data[:cut])
                print("%s took a value cut at %d of %d" % (name, cut, len(data)))
                failures += 1
            except EOFError:
                pass
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        Decoder._names = itertools.count(1)
        body = os.path.join(tmp, "source")
        with open(body, "wb") as f:
            f.write(bytes(range(256)) * 40)
        value = {b"a": Binary(body, 10, 5000), b"b": [Binary(body, 0, 0), 7]}
        data = encode_bytes(value)
        for name, decode in [("buffer", lambda d: decode_bytes(d, tmp)),
                             ("buffer by bytes", lambda d: decode_bytes(d, tmp, chunk=1)),
                             ("stream", lambda d: decode_stream(d, tmp))]:
            back, used = decode(data)
            a, empty = back[b"a"], back[b"b"][0]
            with open(a.path, "rb") as f, open(empty.path, "rb") as g:
                ok = (used == len(data) and a.length == 5000 and f.read() == (bytes(range(256)) * 40)[10:5010]
                      and empty.length == 0 and g.read() == b"" and back[b"b"][1] == 7)
            if not ok:
                print("%s: file bodies not stored whole" % name)
                failures += 1
        # A cut body leaves no file behind in the buffer decoder.
        before = set(os.listdir(tmp))
        try:
            decode_bytes(data[:-3], tmp)
        except EOFError:
            pass
        if set(os.listdir(tmp)) != before:
            print("buffer decoder stored a body of a cut value")
            failures += 1
    print("selftest: %d failure(s)" % failures)
    return 1 if failures else 0


def main(argv):
    if len(argv) >= 2 and argv[1] == "selftest":
        return selftest()
    if len(argv) >= 2 and argv[1] == "serve":
        args = argv[2:]
        recv_dir = args[args.index("--dir") + 1] if "--dir" in args else None
        unix_path = args[args.index("--unix") + 1] if "--unix" in args else None
        return serve(recv_dir, unix_path)
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
