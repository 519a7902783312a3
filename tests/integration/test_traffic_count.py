# ctest-resource-lock: proxy_ports
"""The traffic count: known amounts moved through a real chain (kvq-invoke's core, the xray
stand-in v2ray, a trojan peer, a local server answering N bytes) through both proxy ports, in
connections that open and close between two of the counter's looks, are counted within 5 %; a
new connection counts from nothing, and none is counted while off."""
import shutil
import tempfile
import time
import unittest
from pathlib import Path

from kvq_harness.invoke import Invoker
from kvq_harness.proxy_chain import BulkServer, TrojanServer, move, port_open, wait_until
from kvq_harness.session import InvokeSession
from kvq_harness.tls import make_tls

MiB = 1 << 20


def traffic(session):
    return session.call("get_traffic")["ok"]


def wait_counted(session, down, up, timeout=5.0):
    """The figures once they reach 95 % of what moved (the news of a closed socket comes a moment
    after it closed), or as they are when the time is up."""
    deadline = time.monotonic() + timeout
    figures = traffic(session)
    while time.monotonic() < deadline and (figures["down_total"] < 0.95 * down
                                           or figures["up_total"] < 0.95 * up):
        time.sleep(0.1)
        figures = traffic(session)
    return figures


class TrafficCount(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="kvq-traffic-"))
        tls = make_tls(cls.folder / "tls")
        cls.bulk = BulkServer()
        cls.peer = TrojanServer(cls.folder, tls, "traffic-secret", cls.bulk.port)
        cls.invoker = Invoker({"SSL_CERT_FILE": str(tls.ca_cert)})

    @classmethod
    def tearDownClass(cls):
        cls.peer.stop()
        cls.bulk.stop()
        cls.invoker.cleanup()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def connect(self, session):
        self.assertEqual(session.call("start", {"server": "localhost"}), {"ok": True})
        self.assertTrue(wait_until(lambda: port_open(61000) and port_open(61001)))

    def test_what_moves_through_both_ports_is_counted_within_five_percent(self):
        with InvokeSession(self.invoker) as session:
            self.assertEqual(session.call("add_server", {"s": self.peer.link("Local")}),
                             {"ok": True})
            self.assertIsNone(traffic(session), "nothing is counted while off")
            self.connect(session)
            self.assertIsInstance(session.call("get_connection")["ok"]["since"], int)
            before = traffic(session)
            moved = [move(self.bulk.url, http_proxy=61001, download=12 * MiB),
                     move(self.bulk.url, socks_port=61000, download=8 * MiB),
                     move(self.bulk.url, http_proxy=61001, upload=5 * MiB)]
            down, up = sum(d for d, _ in moved), sum(u for _, u in moved)
            self.assertGreaterEqual(down, 20 * MiB)
            self.assertEqual(up, 5 * MiB)
            figures = wait_counted(session, down, up)
            counted_down = figures["down_total"] - before["down_total"]
            counted_up = figures["up_total"] - before["up_total"]
            self.assertLess(abs(counted_down - down) / down, 0.05, figures)
            self.assertLess(abs(counted_up - up) / up, 0.05, figures)

            # A new connection starts from nothing.
            self.assertEqual(session.call("stop"), {"ok": None})
            self.assertIsNone(traffic(session))
            self.connect(session)
            self.assertLess(traffic(session)["down_total"], 64 * 1024)
