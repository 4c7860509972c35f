#!/usr/bin/env python3
"""The connection bridge's control port, for the tests (standard library
only; the message codec is pstream_peer.py beside this file).

Listens on 127.0.0.1 and answers one request message value per connection
with one message value, as the bridge does: actions "Connect", "GetStatus"
and "Disconnect", with the bridge's parameter checks, return codes and
status codes. The "punch" itself is simulated: a punched task offers the
local port given by the scenario.

Run:
  python3 tests/peers/bridge_peer.py --scenario FILE --log FILE
prints "READY <port>", then serves until killed or its parent ends.

Scenario (JSON object; every key optional):
  "offer_port": N          port offered once a task is punched
  "punch_after": K         GetStatus polls answered 1/2 before status 3 (0)
  "punch_fails": true      the task ends with status 4 instead of 3
  "existing": {"server_id": S, "port": N}
                           a task that exists at start, already punched
  "start_fails": true      Connect answers -4 "punch_task.Start() failed"

Log records (JSON lines): {"request": {...}, "reply": {...}}.
"""

import argparse
import json
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pstream_peer as codec  # noqa: E402

STATUS_TEXT = {
    0: "Disconnected (or not connected ever)",
    1: "Waiting to be punched",
    2: "Punching",
    3: "Punched",
    4: "Punch failed",
}


def wire(value):
    """Plain Python values to the codec's: text to bytes, negative numbers
    as 64-bit two's complement."""
    if isinstance(value, dict):
        return {k.encode(): wire(v) for k, v in value.items()}
    if isinstance(value, str):
        return value.encode()
    if isinstance(value, int) and value < 0:
        return value + (1 << 64)
    return value


def plain(value):
    if isinstance(value, dict):
        return {k.decode("utf-8", "replace"): plain(v) for k, v in value.items()}
    if isinstance(value, bytes):
        return value.decode("utf-8", "replace")
    if isinstance(value, list):
        return [plain(v) for v in value]
    return value


class Bridge:
    def __init__(self, scenario, log_path):
        self.s = scenario
        self.log_path = log_path
        self.lock = threading.Lock()
        self.tasks = {}  # server id -> {"status", "port", "polls"}
        existing = scenario.get("existing")
        if existing:
            self.tasks[existing["server_id"]] = {"status": 3, "port": existing["port"], "polls": 0}

    def answer(self, req):
        action = req.get("action")
        if action == "Connect":
            for key in ("serverId", "hbExternalIp", "udpPunchPort"):
                if key not in req:
                    return {"ret": -1, "msg": "Missing parameter: " + key}
            sid = req["serverId"]
            if sid in self.tasks:
                return {"ret": -2, "msg": "Connection exists; please disconnect first."}
            if self.s.get("start_fails"):
                return {"ret": -4, "msg": "punch_task.Start() failed"}
            self.tasks[sid] = {"status": 1, "port": -1, "polls": 0}
            return {"ret": 0}
        if action in ("GetStatus", "Disconnect"):
            if "server_id" not in req:
                return {"ret": -1, "msg": "Missing parameter: server_id"}
            sid = req["server_id"]
            task = self.tasks.get(sid)
            if action == "Disconnect":
                if task is None:
                    return {"ret": -3, "msg": "Connection not found"}
                del self.tasks[sid]
                return {"ret": 0}
            if task is None:
                return {"ret": 0, "status_code": 0, "status_msg": STATUS_TEXT[0]}
            if task["status"] in (1, 2):
                task["polls"] += 1
                if task["polls"] > self.s.get("punch_after", 0):
                    if self.s.get("punch_fails"):
                        task["status"] = 4
                    else:
                        task["status"] = 3
                        task["port"] = self.s.get("offer_port", 0)
                else:
                    task["status"] = 2
            return {"ret": 0, "status_code": task["status"], "status_msg": STATUS_TEXT[task["status"]],
                    "port": task["port"]}
        return {"ret": -1, "msg": "Unknown action"}

    def serve_one(self, conn):
        stream = conn.makefile("rb")

        def read_exact(n):
            data = stream.read(n)
            if len(data) != n:
                raise EOFError("peer closed")
            return data

        try:
            raw = codec.Decoder().value(codec.Reader(read_exact))
        except (codec.ProtocolError, EOFError):
            return
        req = plain(raw) if isinstance(raw, dict) else {}
        with self.lock:
            reply = self.answer(req)
            with open(self.log_path, "a") as f:
                f.write(json.dumps({"request": req, "reply": reply}, sort_keys=True) + "\n")
        conn.sendall(codec.encode_bytes(wire(reply)))


def main(argv):
    parser = argparse.ArgumentParser(description="connection bridge control port for the tests")
    parser.add_argument("--scenario", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args(argv)
    with open(args.scenario) as f:
        bridge = Bridge(json.load(f), args.log)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("READY %d" % listener.getsockname()[1], flush=True)

    def accept_loop():
        while True:
            conn, _ = listener.accept()
            with conn:
                bridge.serve_one(conn)

    threading.Thread(target=accept_loop, daemon=True).start()
    while os.getppid() != 1:
        time.sleep(0.5)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
