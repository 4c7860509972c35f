#!/usr/bin/env python3
"""Echo servers of the relay service, for the tests (standard library plus
python3-cryptography).

Answers the 148-byte echo command on UDP, on one port shared by several
loopback addresses, as the relay service's echo servers do: the request's
payload is deciphered (AES-128-CBC, key and IV the ASCII text of the first
8 bytes of MD5("k:<r1>:<r2>:<r3>") and MD5("v:<r1>:<r2>:<r3>") in lowercase
hex, the random fields in decimal), its checksum checked, and the reply
carries the registered address of the requested server with the request's
code and random fields, enciphered the same way. Each valid request is
also passed on to the server's relay end ("CLIENT <ip> <port>" to its
control port) so it can meet the bridge.

Run:
  python3 tests/peers/echo_server.py --ips 127.0.0.1,127.0.0.2 \
      --server ID=IP:PORT --notify CONTROL_PORT [--mode MODE]
      [--reply-address IP]
prints "READY <port>", then "REQUEST <ip> <port> <code> <server id> <ok>"
for every datagram (ok: 1 when it deciphered and its checksum held).

Modes (hostile replies, for the tests): normal, spoof (the reply comes from
another, unlisted address), bad-random (random1 changed), code2 (code 2),
short (147 bytes), bad-checksum, silent (no reply).
"""

import argparse
import hashlib
import os
import select
import socket
import struct
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

HEADER = struct.Struct(">B3xIHHBxHHH")


def key_iv(r1, r2, r3):
    key = hashlib.md5(("k:%d:%d:%d" % (r1, r2, r3)).encode()).hexdigest()[:16].encode()
    iv = hashlib.md5(("v:%d:%d:%d" % (r1, r2, r3)).encode()).hexdigest()[:16].encode()
    return key, iv


def crypt(payload, r1, r2, r3, encipher):
    key, iv = key_iv(r1, r2, r3)
    cipher = Cipher(algorithms.AES(key), modes.CBC(iv))
    op = cipher.encryptor() if encipher else cipher.decryptor()
    return op.update(payload) + op.finalize()


def checksum(version, code, length, option, r1, r2, r3, payload):
    return (version + code + length + option + r1 + r2 + r3 + sum(payload[:length])) & 0xFFFF


def make(code, r1, r2, r3, payload, length, bad_checksum=False):
    payload = payload.ljust(128, b"\0")
    check = checksum(2, code, length, 1, r1, r2, r3, payload)
    if bad_checksum:
        check = (check + 1) & 0xFFFF
    return HEADER.pack(2, code, length, check, 1, r1, r2, r3) + crypt(payload, r1, r2, r3, True)


def main(argv):
    parser = argparse.ArgumentParser(description="echo servers for the tests")
    parser.add_argument("--ips", default="127.0.0.1")
    parser.add_argument("--server", action="append", default=[])
    parser.add_argument("--notify", type=int, default=0)
    parser.add_argument("--mode", default="normal")
    parser.add_argument("--reply-address")
    args = parser.parse_args(argv)
    servers = {}
    for entry in args.server:
        sid, _, where = entry.partition("=")
        ip, _, port = where.rpartition(":")
        servers[sid] = (ip, int(port))

    socks = []
    port = 0
    for ip in args.ips.split(","):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((ip, port))
        port = s.getsockname()[1]
        socks.append(s)
    spoof = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    spoof.bind(("127.0.0.3", 0))
    notify = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    print("READY %d" % port, flush=True)

    while os.getppid() != 1:
        ready, _, _ = select.select(socks, [], [], 0.5)
        for s in ready:
            data, sender = s.recvfrom(4096)
            ok = 0
            sid = ""
            code = 0
            if len(data) == 148:
                version, code, length, check, option, r1, r2, r3 = HEADER.unpack(data[:20])
                payload = data[20:]
                if option & 1:
                    payload = crypt(payload, r1, r2, r3, False)
                if length <= 128 and check == checksum(version, code, length, option, r1, r2, r3, payload):
                    ok = 1
                    sid = payload[:length].decode("utf-8", "replace")
            print("REQUEST %s %d %d %s %d" % (sender[0], sender[1], code, sid or "-", ok), flush=True)
            if not ok or sid not in servers:
                continue
            if args.notify:
                notify.sendto(("CLIENT %s %d" % sender).encode(), ("127.0.0.1", args.notify))
            if args.mode == "silent":
                continue
            ip, sport = servers[sid]
            if args.reply_address:
                ip = args.reply_address
            body = socket.inet_aton(ip) + struct.pack(">H", sport)
            rcode = 2 if args.mode == "code2" else code
            rr1 = (r1 ^ 1) if args.mode == "bad-random" else r1
            reply = make(rcode, rr1, r2, r3, body, 6, args.mode == "bad-checksum")
            if args.mode == "short":
                reply = reply[:147]
            (spoof if args.mode == "spoof" else s).sendto(reply, sender)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
