#!/usr/bin/env python3
"""The engine's relay service options: a connection named by a relay ID is
found through the relay service the options file names (a test service on
its own port, https with its own certificate), and the engine then serves
its session over the route the service gave.

Usage: relay_route_test.py --engine PATH [unittest options]
"""

import json
import os
import subprocess
import sys
import unittest

import harness
from harness import PEERS, SESSION_KEY, LinkedEngine

RELAY_ID = "relay-e2e"


class RelayService:
    """tests/peers/relay_service.py over https with a fresh certificate."""

    def __init__(self, folder, replies):
        self.cert = os.path.join(folder, "relay.crt")
        key = os.path.join(folder, "relay.key")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", self.cert], check=True, capture_output=True, timeout=120)
        scenario = os.path.join(folder, "relay.json")
        with open(scenario, "w") as f:
            json.dump({"replies": replies}, f)
        self.log_path = os.path.join(folder, "relay.log")
        self.proc = subprocess.Popen([sys.executable, "-B", os.path.join(PEERS, "relay_service.py"),
                                      "--scenario", scenario, "--log", self.log_path,
                                      "--cert", self.cert, "--key", key],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ready = self.proc.stdout.readline().split()
        assert ready and ready[0] == "READY", ready
        self.port = int(ready[1])

    def requests(self):
        try:
            with open(self.log_path) as f:
                # Only whole lines: the relay service may be writing one as we read.
                return [json.loads(line) for line in f if line.endswith("\n") and line.strip()]
        except FileNotFoundError:
            return []

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.communicate()


def free_port():
    """A loopback port nothing listens on (bound, then released)."""
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class RelayRouteTest(unittest.TestCase):
    def test_a_relay_id_is_found_through_the_configured_service(self):
        linked = LinkedEngine(self, self.addCleanup)
        answer = {"errno": 0, "server": {"serverID": "server-id",
                                         "interface": [{"name": "eth0", "ip": "127.0.0.1"}]},
                  "service": {"port": linked.server.port}}
        relay = RelayService(linked.dir, {"get_server_info": {"json": answer}})
        self.addCleanup(relay.close)

        # The engine again, now with the test's relay service; the other
        # relay host is one where nothing listens, so a request there fails.
        template = os.path.join(linked.dir, "relay.conf")
        with open(template, "w") as f:
            f.write("relay_service_global_host = 127.0.0.1:%d\n"
                    "relay_service_host = 127.0.0.1:%d\n"
                    "relay_service_ca_file = %s\n" % (relay.port, free_port(), relay.cert))
        rc, output = linked.stop()
        self.assertEqual(rc, 0, output)
        linked.engine_template = template
        linked.start_engine()

        # The application's record names the server by its relay ID and an
        # old address where it no longer is.
        linked.expect_ok({"action": "reload_connection", "connection_id": linked.CONNECTION_ID,
                          "connection_mode": 1, "server_ip": "127.0.0.1", "server_port": free_port(),
                          "session": SESSION_KEY, "use_ssl": True, "ssl_allow_untrust": True,
                          "protocol_version": 70, "hb_id": harness.HB_ID, "server_name": RELAY_ID,
                          "find_connection": True, **linked.server_version})
        session = linked.add_session(11, "session")  # waits for the server's first long poll

        asked = [r for r in relay.requests() if r["command"] == "get_server_info"]
        self.assertTrue(asked, linked.diagnostics())
        self.assertEqual(asked[0]["path"], "/Serv.php")
        self.assertEqual(json.loads(asked[0]["body"])["serverID"], RELAY_ID)
        # And the route it gave carries the session's work.
        with open(session.local("/from-relay.txt"), "w") as f:
            f.write("over the relayed route\n")
        session.add_event("upload", "/from-relay.txt")
        self.assertTrue(session.wait_done("/from-relay.txt"), linked.diagnostics())
        with open(session.stored("/from-relay.txt")) as f:
            self.assertEqual(f.read(), "over the relayed route\n")


if __name__ == "__main__":
    sys.exit(harness.main(__doc__))
