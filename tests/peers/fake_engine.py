#!/usr/bin/env python3
"""A stand-in for loftra-engine in the desktop application's tests (standard
library only): started as the engine is, it reports a control port to the
desktop application and answers control requests from a script.

    fake_engine.py OPTIONS_FILE [UI_PORT]

OPTIONS_FILE is read as the engine reads its options file (key = "value"
lines): it reports to the desktop application's port "ui_port" (1024 when
absent; the UI_PORT argument, like the engine's, is not read) and writes
its pid to "pid_file_path" (removed when it exits). The
script is the JSON file named by the environment variable
LOFTRA_FAKE_ENGINE_SCRIPT (none: every request answered {"ack": "ok"}):

    {
      "report_port": 0,            report this value instead of its own
                                   control port (any integer, 0 included)
      "request_log": "PATH",       each request appended as one JSON line
      "argv_log": "PATH",          its arguments (after its own name) as
                                   one JSON list, written at its start
      "status_file": "PATH",       get_status answers this file's JSON,
                                   read again at every request
      "replies": {                 by action; default {"ack": "ok"}
        "pause": {"reply": {...}}  answer this value
               | {"error": "T"}    answer {"ack": "ok", "error": "T"}
               | {"none": true}    close without an answer
               | {"garbage": true} answer bytes that are no value
        (each may add "delay": seconds before answering, and
         "hold_until": "PATH": no answer before that file exists)
        "add_session": [{"match": {"session_id": 2}, "error": "T"},
                        {"reply": {...}}]
                                   a list: the first whose "match" (keys
                                   and values of the request) holds, or
                                   that has none, answers; one with
                                   "times": N answers only the first N
                                   requests it matches
      },
      "notices": [{...}, ...],     sent to ui_port after the port report,
                                   each on a connection of its own
      "stop": "exit" | "ignore"    "stop" ends the process at once (the
                                   default) or is logged and ignored
    }

It prints "READY <control port>" once it listens, and ends on "stop", on
SIGTERM, when the process that started it ends, or when the port report
cannot be delivered (exit status 1).
"""

import json
import os
import signal
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import control_client  # noqa: E402
import pstream_peer  # noqa: E402

GARBAGE = b"\x07garbage"


def read_options(path):
    options = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#") or "=" not in line:
                continue
            key, _, value = line.partition("=")
            options[key.strip()] = value.strip().strip('"')
    return options


def send_to_desk(ui_port, message):
    """One message on a connection of its own; waits for the desk to take it
    (an orderly close). A desk that refuses it resets the connection, which
    raises OSError, as does a desk that does not close within the wait."""
    with socket.create_connection(("127.0.0.1", ui_port), timeout=10) as sock:
        sock.sendall(pstream_peer.encode_bytes(control_client.to_wire(message)))
        sock.shutdown(socket.SHUT_WR)
        while sock.recv(4096):
            pass


def report_port(ui_port, port, attempts=5, pause=1.0):
    """The port report, sent again as the engine does when the desk did not
    take it; the last failure is raised."""
    for attempt in range(1, attempts + 1):
        try:
            send_to_desk(ui_port, {"daemon_port": port})
            return
        except OSError as e:
            if attempt == attempts:
                raise
            print("port report attempt %d failed (%s); sent again in %g s" % (attempt, e, pause),
                  file=sys.stderr, flush=True)
            time.sleep(pause)
            pause *= 2


def log_request(script, request):
    path = script.get("request_log")
    if path:
        with open(path, "a") as f:
            f.write(json.dumps(request, sort_keys=True) + "\n")
            f.flush()


def spec_for(script, action, request):
    spec = script.get("replies", {}).get(action, {})
    if isinstance(spec, list):
        used = script.setdefault("_used", {})
        for index, candidate in enumerate(spec):
            match = candidate.get("match", {})
            if not all(request.get(k) == v for k, v in match.items()):
                continue
            if "times" in candidate:
                key = "%s/%d" % (action, index)
                if used.get(key, 0) >= candidate["times"]:
                    continue
                used[key] = used.get(key, 0) + 1
            return candidate
        return {}
    return spec


def reply_for(script, action, request):
    """(bytes to send or None for no answer, delay in seconds)."""
    if action == "get_status" and script.get("status_file"):
        with open(script["status_file"]) as f:
            status = json.load(f)
        return pstream_peer.encode_bytes(control_client.to_wire(status)), 0
    spec = spec_for(script, action, request if isinstance(request, dict) else {})
    if spec.get("hold_until"):
        # The test's own signal that the answer may go; its parent's end
        # still ends the wait.
        parent = os.getppid()
        while not os.path.exists(spec["hold_until"]) and os.getppid() == parent:
            time.sleep(0.01)
    delay = float(spec.get("delay", 0))
    if spec.get("none"):
        return None, delay
    if spec.get("garbage"):
        return GARBAGE, delay
    if "error" in spec:
        value = {"ack": "ok", "error": spec["error"]}
    else:
        value = spec.get("reply", {"ack": "ok"})
    return pstream_peer.encode_bytes(control_client.to_wire(value)), delay


def serve(listener, script):
    parent = os.getppid()
    # A test that dies leaves no engine behind: it ends with its parent.
    listener.settimeout(1.0)
    while True:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            if os.getppid() != parent:
                return 0
            continue
        with conn:
            conn.settimeout(10)
            try:
                value = control_client._read_value(conn)
            except (pstream_peer.ProtocolError, OSError) as e:
                print("refused a request: %s" % e, file=sys.stderr, flush=True)
                continue
            if value is None:
                continue
            request = control_client.from_wire(value)
            log_request(script, request)
            action = request.get("action") if isinstance(request, dict) else None
            if action == "stop":
                if script.get("stop", "exit") == "ignore":
                    continue
                return 0
            data, delay = reply_for(script, action, request)
            if delay:
                time.sleep(delay)
            if data is not None:
                try:
                    conn.sendall(data)
                except OSError:
                    pass


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    options = read_options(argv[1])
    try:
        ui_port = int(options.get("ui_port", "1024"))
    except ValueError:
        print("ui_port %r is no number" % options["ui_port"], file=sys.stderr)
        return 1
    script_path = os.environ.get("LOFTRA_FAKE_ENGINE_SCRIPT")
    script = {}
    if script_path:
        with open(script_path) as f:
            script = json.load(f)
    if script.get("argv_log"):
        with open(script["argv_log"], "w") as f:
            json.dump(argv[1:], f)
    pid_file = options.get("pid_file_path")
    if pid_file:
        with open(pid_file, "w") as f:
            f.write("%d\n" % os.getpid())
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        listener.bind(("127.0.0.1", 0))
        listener.listen(64)
        port = listener.getsockname()[1]
        print("READY %d" % port, flush=True)
        try:
            report_port(ui_port, script.get("report_port", port))
            for notice in script.get("notices", []):
                send_to_desk(ui_port, notice)
        except OSError as e:
            # As the engine does: no desk to report to, no reason to run.
            print("cannot report to port %d: %s" % (ui_port, e), file=sys.stderr, flush=True)
            return 1
        return serve(listener, script)
    finally:
        listener.close()
        if pid_file:
            try:
                os.unlink(pid_file)
            except OSError:
                pass


if __name__ == "__main__":
    sys.exit(main(sys.argv))
