"""A relay service for the tests: TLS with the client, the Upgrade request
checked (token decrypted and compared with the target), one reply, then raw
bytes forwarded between the client's TCP connection and the target.

Usage: relay.py CERT KEY [--status N] [--lower] [--no-status] [--close]
       [--silent] [--cut] [--echo] [--marker HEX --version HEX --mult HEX --add HEX --ivh HEX --ivl HEX]
Prints "PORT <n>" once listening on 127.0.0.1 and serves until killed. A
request whose token does not match its target is answered with status 97.
--silent never answers the request; --cut sends the reply without its empty
line and closes.
"""
import argparse
import hashlib
import select
import socket
import ssl
import struct
import sys
import threading

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, modes

try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
except ImportError:
    from cryptography.hazmat.primitives.ciphers.algorithms import TripleDES


def decrypt_token(env, args):
    if len(env) <= 26:
        return None
    marker, version = struct.unpack(">HH", env[:4])
    if marker != args.marker or version not in (args.version, 0):
        return None
    (salt,) = struct.unpack(">I", env[10:14])
    (n,) = struct.unpack(">I", env[20:24])
    if n + 26 > len(env):
        return None
    derived = struct.pack(">I", (salt * args.mult + args.add) & 0xFFFFFFFF)
    key = (hashlib.sha1(derived).digest() + hashlib.md5(derived).digest())[:24]
    iv = struct.pack(">II", args.ivh, args.ivl)
    dec = Cipher(TripleDES(key), modes.CBC(iv)).decryptor()
    padded = dec.update(env[24:24 + n]) + dec.finalize()
    unpad = padding.PKCS7(64).unpadder()
    return unpad.update(padded) + unpad.finalize()


def pump(a, b):
    socks = [a, b]
    try:
        while True:
            ready, _, _ = select.select(socks, [], [], 60)
            if not ready:
                return
            for s in ready:
                data = s.recv(65536)
                if not data:
                    return
                (b if s is a else a).sendall(data)
    except OSError:
        return
    finally:
        a.close()
        b.close()


def serve(conn, ctx, args):
    try:
        conn.settimeout(30)
        incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        tls = ctx.wrap_bio(incoming, outgoing, server_side=True)

        def flush():
            data = outgoing.read()
            if data:
                conn.sendall(data)

        def tls_call(fn, *a):
            while True:
                try:
                    r = fn(*a)
                    flush()
                    return r
                except ssl.SSLWantReadError:
                    flush()
                    data = conn.recv(16384)
                    if not data:
                        raise EOFError
                    incoming.write(data)

        tls_call(tls.do_handshake)
        request = b""
        while b"\r\n\r\n" not in request:
            request += tls_call(tls.read, 4096)
        head = request.split(b"\r\n\r\n")[0].decode("latin1").split("\r\n")
        headers = {}
        for line in head[1:]:
            name, _, value = line.partition(": ")
            headers[name] = value
        status = args.status
        host, port = headers.get("X-Target-Host", ""), headers.get("X-Target-Port", "0")
        ok = (head[0] == "GET /vant-tunnel HTTP/1.1" and headers.get("Upgrade") == "VantrelTunnel"
              and "Host" in headers)
        try:
            token = decrypt_token(ssl_b64decode(headers.get("X-AuthToken", "")), args)
        except Exception:
            token = None
        if not ok or token != ("%s:%s" % (host, port)).encode() + b"\x00":
            status = 97
        if args.close:
            conn.close()
            return
        if args.silent:
            while conn.recv(4096):
                pass
            conn.close()
            return
        reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: VantrelTunnel\r\n"
        if not args.no_status:
            reply += ("x-target-status: %d\r\n" if args.lower else "X-Target-Status: %d\r\n") % status
        if args.cut:
            tls_call(tls.write, reply.encode())
            conn.close()
            return
        reply += "\r\n"
        tls_call(tls.write, reply.encode())
        if status != 0 or args.no_status:
            conn.close()
            return
        # From here on the TLS session is dropped: raw bytes only.
        leftover = incoming.read() if incoming.pending else b""
        if args.echo:
            if leftover:
                conn.sendall(leftover)
            while True:
                data = conn.recv(65536)
                if not data:
                    break
                conn.sendall(data)
            conn.close()
            return
        if host not in ("127.0.0.1", "::1"):
            conn.close()  # the tests reach only this machine
            return
        target = socket.create_connection((host, int(port)), timeout=30)
        if leftover:
            target.sendall(leftover)
        conn.settimeout(None)
        target.settimeout(None)
        pump(conn, target)
    except Exception as e:  # a broken client only ends its own connection
        sys.stderr.write("relay: %r\n" % (e,))
        conn.close()


def ssl_b64decode(text):
    import base64
    return base64.b64decode(text.encode("ascii"), validate=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("cert")
    p.add_argument("key")
    p.add_argument("--status", type=int, default=0)
    p.add_argument("--lower", action="store_true")
    p.add_argument("--no-status", action="store_true")
    p.add_argument("--close", action="store_true")
    p.add_argument("--silent", action="store_true")
    p.add_argument("--cut", action="store_true")
    p.add_argument("--echo", action="store_true")
    p.add_argument("--marker", type=lambda s: int(s, 16), default=0x5654)
    p.add_argument("--version", type=lambda s: int(s, 16), default=0x0001)
    p.add_argument("--mult", type=lambda s: int(s, 16), default=0x41C64E6D)
    p.add_argument("--add", type=lambda s: int(s, 16), default=0x00003039)
    p.add_argument("--ivh", type=lambda s: int(s, 16), default=0x4C6F6674)
    p.add_argument("--ivl", type=lambda s: int(s, 16), default=0x72615456)
    args = p.parse_args()
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(16)
    print("PORT %d" % srv.getsockname()[1], flush=True)
    while True:
        conn, _ = srv.accept()
        threading.Thread(target=serve, args=(conn, ctx, args), daemon=True).start()


if __name__ == "__main__":
    main()
