# ctest-resource-lock: proxy_ports
"""Connecting in Xray mode through a real chain: kvq-invoke starts the xray stand-in (v2ray) on a
server file imported from a trojan link; curl reaches a local page through the core's HTTP
(61001) and SOCKS (61000) ports and a real trojan peer; stop closes both ports. kvq-invoke's
session watches its core as the desktop program does: one that exits or stops listening is
lost."""
import os
import shutil
import signal
import tempfile
import time
import unittest
from pathlib import Path

from kvq_harness.invoke import BIN_DIR, Invoker
from kvq_harness.proxy_chain import (PageServer, TrojanServer, TrojanWsServer, fetch, port_open,
                                     wait_until)
from kvq_harness.session import InvokeSession
from kvq_harness.tls import make_tls

PASSWORD = "chain-secret-7f3a"
# An xray that serves both ports until a file `stop-listening` appears beside it, then closes them
# and goes on running.
DEAF_XRAY = """#!/usr/bin/python3
import os, socket, sys, time
if sys.argv[1:] == ["version"]:
    print("Xray 1.8.24 (deaf test core)")
    sys.exit(0)
listeners = []
for port in (61000, 61001):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen()
    listeners.append(s)
marker = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stop-listening")
while not os.path.exists(marker):
    time.sleep(0.05)
for s in listeners:
    s.close()
time.sleep(600)
"""
PAGE_TEXT = "kvq proxy chain page"


class ConnectThroughXray(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="kvq-chain-"))
        self.tls = make_tls(self.folder / "tls")
        self.page = PageServer(PAGE_TEXT)
        self.addCleanup(self.page.stop)
        self.invoker = Invoker({"SSL_CERT_FILE": str(self.tls.ca_cert)})
        self.addCleanup(self.invoker.cleanup)
        self.assertFalse(port_open(61000) or port_open(61001), "the proxy ports are taken")

    def connect_fetch_disconnect(self, peer):
        with InvokeSession(self.invoker) as session:
            self.assertEqual(session.call("add_server", {"s": peer.link("Local peer")}),
                             {"ok": True})
            self.assertEqual(session.call("start", {"server": "localhost"}), {"ok": True})
            self.assertTrue(wait_until(lambda: port_open(61000) and port_open(61001)),
                            "the core did not open its ports")
            self.assertEqual(fetch(self.page.url, http_proxy=61001), PAGE_TEXT)
            self.assertEqual(fetch(self.page.url, socks_port=61000), PAGE_TEXT)
            self.assertEqual(session.call("stop"), {"ok": None})
            self.assertTrue(wait_until(lambda: not port_open(61000) and not port_open(61001)),
                            "the core still listens after stop")
        log = self.invoker.log_text()
        for line in ["Starting localhost", "START: Clash IS null", "Run Xray: localhost",
                     "SPAWNED", "Stopping\n", "Stopping xray"]:
            self.assertIn(line, log)
        self.assertNotIn(PASSWORD, log)

    def test_trojan_over_tls(self):
        peer = TrojanServer(self.folder, self.tls, PASSWORD, self.page.port)
        self.addCleanup(peer.stop)
        self.connect_fetch_disconnect(peer)

    def test_trojan_over_websocket(self):
        peer = TrojanWsServer(self.folder, self.tls, PASSWORD, "/ws")
        self.addCleanup(peer.stop)
        self.connect_fetch_disconnect(peer)

    def test_the_core_dies_with_the_program(self):
        peer = TrojanServer(self.folder, self.tls, PASSWORD, self.page.port)
        self.addCleanup(peer.stop)
        session = InvokeSession(self.invoker)
        self.assertEqual(session.call("add_server", {"s": peer.link("Local peer")}), {"ok": True})
        self.assertEqual(session.call("start", {"server": "localhost"}), {"ok": True})
        self.assertTrue(wait_until(lambda: port_open(61001)))
        session.proc.kill()  # no stop, no exit routine: the kernel must end the core
        session.close()
        self.assertTrue(wait_until(lambda: not port_open(61000) and not port_open(61001)),
                        "the core outlived the program")

    def test_a_second_start_is_answered_by_the_serving_core_and_another_server_switches(self):
        peer = TrojanServer(self.folder, self.tls, PASSWORD, self.page.port)
        self.addCleanup(peer.stop)
        other = "trojan://%s@other.example.net:443?security=tls&type=tcp#Other" % PASSWORD
        with InvokeSession(self.invoker) as session:
            for link in (peer.link("Local peer"), other):
                self.assertEqual(session.call("add_server", {"s": link}), {"ok": True})
            # Two starts at once (the tray and the page, a double click): one core, both true.
            first = session.send("start", {"server": "localhost"})
            time.sleep(0.3)
            second = session.send("start", {"server": "localhost"})
            answers = session.answers(2)
            self.assertEqual({n: answers[n]["ok"] for n in (first, second)},
                             {first: True, second: True})
            steps = [("another server: switched", "other.example.net"),
                     ("back again", "localhost")]
            for label, server in steps:
                with self.subTest(label):
                    self.assertEqual(session.call("start", {"server": server}), {"ok": True})
                    state = session.call("get_connection")["ok"]
                    self.assertEqual((state["serving"], state["server"]), (True, server), state)
            self.assertEqual(fetch(self.page.url, http_proxy=61001), PAGE_TEXT)
            self.assertEqual(session.call("stop"), {"ok": None})
            self.assertTrue(wait_until(lambda: not port_open(61000) and not port_open(61001)),
                            "a core still listens after stop")
        log = self.invoker.log_text()
        self.assertNotIn("used by another program", log)
        self.assertEqual(log.count("SPAWNED"), 3)


class WatchedInASession(unittest.TestCase):
    """The core kvq-invoke serves through is watched: one that exits by itself, or stops
    listening while it runs, is lost and no longer reported serving."""

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="kvq-watch-"))
        self.addCleanup(shutil.rmtree, self.folder, True)
        alone = self.folder / "alone"  # no core beside it: the data folder's cores decide
        alone.mkdir()
        program = shutil.copy2(BIN_DIR / "kvq-invoke", alone / "kvq-invoke")
        self.invoker = Invoker(program=program)
        self.addCleanup(self.invoker.cleanup)
        self.cores = self.invoker.app_dir / "cores"
        self.cores.mkdir(parents=True)
        (self.cores / "xray").write_text(DEAF_XRAY)
        (self.cores / "xray").chmod(0o755)
        self.assertFalse(port_open(61000) or port_open(61001), "the proxy ports are taken")

    def core_pid(self):
        for entry in Path("/proc").iterdir():
            try:
                if entry.name.isdigit() and str(self.cores / "xray") in \
                        (entry / "cmdline").read_bytes().decode(errors="replace"):
                    return int(entry.name)
            except OSError:
                continue
        return None

    def test_a_core_that_exits_or_stops_listening_is_lost(self):
        cases = [("stops listening", lambda: (self.cores / "stop-listening").touch(),
                  "stopped serving on its ports"),
                 ("exits", lambda: os.kill(self.core_pid(), signal.SIGKILL), "stopped.")]
        link = "trojan://pw@localhost:9?security=tls&type=tcp#Local"
        for label, make_it_so, problem in cases:
            with self.subTest(label), InvokeSession(self.invoker) as session:
                (self.cores / "stop-listening").unlink(missing_ok=True)
                self.assertEqual(session.call("add_server", {"s": link}), {"ok": True})
                self.assertEqual(session.call("start", {"server": "localhost"}), {"ok": True})
                self.assertTrue(session.call("get_connection")["ok"]["serving"])
                make_it_so()
                self.assertTrue(wait_until(
                    lambda: not session.call("get_connection")["ok"]["serving"]),
                    "still reported serving")
                self.assertIn(problem, session.call("get_connection")["ok"]["problem"])
                self.assertEqual(session.call("stop"), {"ok": None})
                pid = self.core_pid()
                if pid:
                    os.kill(pid, signal.SIGKILL)
                self.assertTrue(wait_until(lambda: not port_open(61000) and not port_open(61001)))


class XrayStartEdges(unittest.TestCase):
    def setUp(self):
        self.invoker = Invoker()
        self.addCleanup(self.invoker.cleanup)

    def test_names_and_modes(self):
        self.invoker.write_config({"is_clash": "true", "servers": []})  # a string: Xray mode
        lines = self.invoker.calls(
            ("start", {"server": "no-such-server"}),  # no server file: nothing to start
            ("get_connection",),
            ("stop",),
            ("start", {"server": "../outside"}),
            ("start", {"server": ""}),
            ("start", {}),
            ("stop",))
        self.assertEqual(lines[0], {"ok": False})
        self.assertEqual(lines[1]["ok"]["serving"], False)
        self.assertIn("configuration is missing", lines[1]["ok"]["problem"])
        self.assertEqual(lines[2:5], [{"ok": None}, {"ok": False}, {"ok": False}])
        self.assertEqual(lines[5], {"err": "invalid args `server` for command `start`: command "
                                           "start missing required key server"})
        log = self.invoker.log_text()
        self.assertIn('START: Clash IS "true"', log)
        self.assertIn("Run Xray: no-such-server", log)
        self.assertNotIn("Run Xray: ../outside", log)
        self.assertNotIn("Stop Clash", log)
        self.assertNotIn("ERROR: Failed to kill", log)
        self.assertEqual(log.count("Stopping xray"), 2)


if __name__ == "__main__":
    unittest.main()
