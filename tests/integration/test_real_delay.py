# ctest-resource-lock: proxy_ports
"""Real delays through kvq-invoke: one extra core (the xray stand-in, v2ray) for the whole list,
one HTTPS request through each server to the connection check's address (a local stand-in on
127.0.0.2). A server whose trojan peer is up answers; one whose peer refuses the password, and a
silent one, do not, while the first still looks fine to the TCP test, and while the program is
connected through the good one (whose core stays connected throughout). The test core's running
file is gone afterwards and the server files are untouched."""
import hashlib
import socket
import tempfile
import unittest
from pathlib import Path

from kvq_harness.check_standin import start_check_standin
from kvq_harness.invoke import Invoker
from kvq_harness.listeners import SilentListener
from kvq_harness.proxy_chain import PageServer, TrojanServer
from kvq_harness.session import InvokeSession
from kvq_harness.tls import make_tls

PASSWORD = "delay-secret-51c2"
TIMEOUT = 2


def call(session, name, args=None):
    """One call's answer and the events printed before it: (answer, events)."""
    session._write({"cmd": name, "args": args or {}})
    events = []
    while True:
        line = session._read()
        if "event" not in line:
            return line, events
        events.append(line)


class RealDelay(unittest.TestCase):
    def setUp(self):
        folder = Path(tempfile.mkdtemp(prefix="kvq-real-delay-"))
        tls = make_tls(folder / "tls")
        self.check, bundle = start_check_standin(self, folder, tls)
        self.page = PageServer("not a trojan answer")
        self.addCleanup(self.page.stop)
        self.good = TrojanServer(folder, tls, PASSWORD, self.page.port)
        self.addCleanup(self.good.stop)
        # Another password: the peer takes the connection as no trojan and hands it to its page.
        (folder / "other").mkdir()
        self.refusing = TrojanServer(folder / "other", tls, "another-password", self.page.port)
        self.addCleanup(self.refusing.stop)
        self.silent = SilentListener()
        self.addCleanup(self.silent.close)
        self.invoker = Invoker({"SSL_CERT_FILE": str(bundle), "CURL_CA_BUNDLE": str(bundle)})
        self.addCleanup(self.invoker.cleanup)
        self.invoker.write_config({"servers": [], "real_delay_timeout": TIMEOUT})

    def add(self, session, port, name):
        link = "trojan://%s@localhost:%d?security=tls&type=tcp#%s" % (PASSWORD, port, name)
        self.assertEqual(call(session, "add_server", {"s": link})[0], {"ok": True})

    def test_each_server_is_measured_through_itself(self):
        with InvokeSession(self.invoker, events=True) as session:
            for port, name in ((self.good.port, "Good"), (self.refusing.port, "Refusing"),
                               (self.silent.port, "Silent")):
                self.add(session, port, name)
            servers = self.invoker.app_dir / "servers"
            before = {f.name: hashlib.sha256(f.read_bytes()).hexdigest()
                      for f in servers.iterdir()}
            # Connected through the good server meanwhile: the others must still fail.
            self.assertEqual(call(session, "start", {"server": "localhost"})[0], {"ok": True})
            answer, events = call(session, "test_real_delays")
            records = {r["name"]: r for r in answer["ok"]}
            listed = {r["name"]: r for r in call(session, "get_servers")[0]["ok"]}
            tcp = {r["name"]: r for r in call(session, "test_servers", {"timeout": 2})[0]["ok"]}
            state = call(session, "get_connection")[0]["ok"]
            self.assertEqual((state["serving"], state["server"]), (True, "localhost"), state)

        self.assertGreater(records["Good"]["real_delay"], 0, records)
        self.assertIsNone(records["Refusing"]["real_delay"], records)
        self.assertIsNone(records["Silent"]["real_delay"], records)
        self.assertGreater(tcp["Refusing"]["speed"], 0, "its TCP delay should look fine")
        for name in records:  # kept for the list's later answers, the TCP test's included
            self.assertEqual(listed[name]["real_delay"], records[name]["real_delay"])
            self.assertEqual(tcp[name]["real_delay"], records[name]["real_delay"])

        payloads = [e["payload"] for e in events if e["event"] == "real_delay"]
        self.assertEqual(payloads[0], {"running": True, "done": 0, "total": 3})
        self.assertEqual(payloads[-1], {"running": False, "done": 3, "total": 3})
        results = {p["server"]: p["delay_ms"] for p in payloads[1:-1]}
        names = {r["name"]: r.get("server", r["domain"]) for r in records.values()}
        self.assertEqual(results, {names[n]: records[n]["real_delay"] for n in records})
        self.assertEqual([p["done"] for p in payloads[1:-1]], [1, 2, 3])

        self.assertEqual(list((self.invoker.app_dir / "real-delay").iterdir()), [],
                         "the running file outlived the test")
        self.assertEqual(before, {f.name: hashlib.sha256(f.read_bytes()).hexdigest()
                                  for f in servers.iterdir()})
        self.assertNotIn(PASSWORD, self.invoker.log_text())


if __name__ == "__main__":
    unittest.main()
