"""Real delays through kvq-invoke: one extra core (the xray stand-in, v2ray) for the whole list,
one HTTPS request through each server to the connection check's address (a local stand-in on
127.0.0.2). A server whose trojan peer is up answers; one whose peer refuses the password, and a
silent one, do not, while the first still looks fine to the TCP test. The test core's running
file is gone afterwards and the server files are untouched."""
import hashlib
import socket
import tempfile
import unittest
from pathlib import Path
from urllib.parse import urlsplit

from kvq_harness.invoke import Invoker
from kvq_harness.listeners import SilentListener
from kvq_harness.proxy_chain import PageServer, TrojanServer
from kvq_harness.service_address import compiled_in_address
from kvq_harness.service_stub import ServiceStub
from kvq_harness.session import InvokeSession
from kvq_harness.tls import make_tls

CHECK = urlsplit(compiled_in_address("tunnelCheckAddress") or "https://check.kvq.test/generate_204")
PASSWORD = "delay-secret-51c2"
TIMEOUT = 2


def read_events(session, count_answers=1):
    """Lines until `count_answers` answers came: (events, answers)."""
    events, answers = [], []
    while len(answers) < count_answers:
        line = session._read()
        (events if "event" in line else answers).append(line)
    return events, answers


class RealDelay(unittest.TestCase):
    def setUp(self):
        folder = Path(tempfile.mkdtemp(prefix="kvq-real-delay-"))
        tls = make_tls(folder / "tls")
        self.check = ServiceStub(folder / "check", port=CHECK.port or 443,
                                 dns_names=(CHECK.hostname,), address="127.0.0.2").start()
        self.addCleanup(self.check.stop)
        self.check.route(CHECK.path, status=204)
        bundle = folder / "ca-bundle.pem"
        bundle.write_text(tls.ca_cert.read_text() + self.check.tls.ca_cert.read_text())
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
        self.assertEqual(session.call("add_server", {"s": link}), {"ok": True})

    def test_each_server_is_measured_through_itself(self):
        with InvokeSession(self.invoker, events=True) as session:
            for port, name in ((self.good.port, "Good"), (self.refusing.port, "Refusing"),
                               (self.silent.port, "Silent")):
                self.add(session, port, name)
            servers = self.invoker.app_dir / "servers"
            before = {f.name: hashlib.sha256(f.read_bytes()).hexdigest()
                      for f in servers.iterdir()}
            session._write({"cmd": "test_real_delays", "args": {}})
            events, answers = read_events(session)
            records = {r["name"]: r for r in answers[0]["ok"]}
            listed = {r["name"]: r for r in session.call("get_servers")["ok"]}
            tcp = {r["name"]: r for r in session.call("test_servers", {"timeout": 2})["ok"]}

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
