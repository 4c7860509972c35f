#!/usr/bin/env python3
"""Relay service for the tests (standard library only, plus the jq tool).

Answers POSTs to /Serv.php on 127.0.0.1 (or --host) over http, or https when given a
certificate, from a scenario, and writes every request it receives to a log
of JSON lines.

Run:
  python3 tests/peers/relay_service.py --scenario FILE --log FILE \
      [--cert CERT --key KEY] [--host ADDRESS]
prints "READY <port>" once it listens, then serves until it is killed or its
parent process ends.

Scenario (JSON object):
  "replies": {"<command>" or "*": STEP or [STEP, ...]}
      The n-th request of a command takes the n-th STEP (the last repeats).
      STEP keys: "json": V (the answer, written as JSON), "raw": "text"
      (the body as it is, instead), "status": N (HTTP status, 200),
      "delay": s (before answering), "headers": {name: value} (added to
      the answer's headers).
  A command without a step is answered {"errno": 3} (invalid command).

Log records (one JSON object per line, flushed as they happen):
  {"method", "path", "user_agent", "headers": {...}, "body": text,
   "command": the body's "command" or null,
   "canonical": whether the body equals `jq -cS .` of itself byte for byte
                (null when jq is missing)}
"""

import argparse
import http.server
import json
import os
import shutil
import ssl
import subprocess
import sys
import threading
import time


def canonical(body):
    jq = shutil.which("jq")
    if jq is None:
        return None
    try:
        out = subprocess.run([jq, "-cS", "."], input=body, capture_output=True, timeout=30)
    except (OSError, subprocess.SubprocessError):
        return False
    return out.returncode == 0 and out.stdout == body


class Service:
    def __init__(self, scenario, log_path):
        self.scenario = scenario
        self.log_path = log_path
        self.lock = threading.Lock()
        self.counts = {}

    def step(self, command):
        replies = self.scenario.get("replies", {})
        steps = replies.get(command, replies.get("*"))
        if steps is None:
            return {"json": {"errno": 3}}
        if isinstance(steps, dict):
            return steps
        with self.lock:
            n = self.counts.get(command, 0)
            self.counts[command] = n + 1
        return steps[min(n, len(steps) - 1)]

    def log(self, record):
        with self.lock:
            with open(self.log_path, "a") as f:
                f.write(json.dumps(record, sort_keys=True) + "\n")
                f.flush()


def make_handler(service):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            command = None
            try:
                parsed = json.loads(body.decode("utf-8"))
                if isinstance(parsed, dict):
                    command = parsed.get("command")
            except ValueError:
                parsed = None
            service.log({
                "method": "POST",
                "path": self.path,
                "user_agent": self.headers.get("User-Agent"),
                "headers": {k: v for k, v in self.headers.items()},
                "body": body.decode("utf-8", "replace"),
                "command": command,
                "canonical": canonical(body),
            })
            step = service.step(command if command is not None else "")
            if step.get("delay"):
                time.sleep(step["delay"])
            if "raw" in step:
                out = step["raw"].encode("utf-8")
            else:
                out = json.dumps(step.get("json", {})).encode("utf-8")
            self.send_response(step.get("status", 200))
            self.send_header("Content-Type", "application/json")
            for name, value in step.get("headers", {}).items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(out)))
            self.end_headers()
            self.wfile.write(out)

        def do_GET(self):
            self.send_response(405)
            self.send_header("Content-Length", "0")
            self.end_headers()

    return Handler


def main(argv):
    parser = argparse.ArgumentParser(description="relay service for the tests")
    parser.add_argument("--scenario", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--host", default="127.0.0.1")
    args = parser.parse_args(argv)
    with open(args.scenario) as f:
        scenario = json.load(f)
    service = Service(scenario, args.log)
    server = http.server.ThreadingHTTPServer((args.host, 0), make_handler(service))
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("READY %d" % server.server_address[1], flush=True)
    # Ends with the parent: stdin is a pipe the parent holds open.
    threading.Thread(target=server.serve_forever, daemon=True).start()
    while os.getppid() != 1:
        time.sleep(0.5)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
