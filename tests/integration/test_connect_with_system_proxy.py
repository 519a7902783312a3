# ctest-resource-lock: proxy_ports
"""The home screen's connect and disconnect, end to end: start a core, point the desktop proxy at
it (real gsettings on a keyfile), fetch a local page through the proxy the settings name, then stop
and switch the proxy off again."""
import tempfile
import unittest
from pathlib import Path

from kvq_harness.gsettings import KeyfileGsettings
from kvq_harness.invoke import Invoker
from kvq_harness.proxy_chain import PageServer, TrojanServer, fetch, port_open, wait_until
from kvq_harness.service_stub import ServiceStub
from kvq_harness.session import InvokeSession
from kvq_harness.tls import make_tls

PAGE_TEXT = "reached through the system proxy"
CLASH_ANSWER = ("proxies: []\nproxy-groups:\n  - {name: Auto, type: load-balance, proxies: []}\n"
                "rules:\n  - MATCH,Auto\n")


class ConnectWithSystemProxy(unittest.TestCase):
    def setUp(self):
        self.gsettings = KeyfileGsettings()
        self.addCleanup(self.gsettings.cleanup)
        if not self.gsettings.available():
            self.skipTest("gsettings or the GNOME proxy schemas are missing")
        self.folder = Path(tempfile.mkdtemp(prefix="kvq-connect-"))
        self.page = PageServer(PAGE_TEXT)
        self.addCleanup(self.page.stop)
        self.assertFalse(port_open(61000) or port_open(61001), "the proxy ports are taken")

    def invoker(self, extra_env):
        invoker = Invoker({**self.gsettings.env, **extra_env})
        self.addCleanup(invoker.cleanup)
        return invoker

    def fetch_through_settings(self):
        http_host, http_port = self.gsettings.proxy("http")
        socks_host, socks_port = self.gsettings.proxy("socks")
        self.assertEqual((http_host, socks_host), ("127.0.0.1", "127.0.0.1"))
        self.assertEqual(fetch(self.page.url, http_proxy=http_port), PAGE_TEXT)
        self.assertEqual(fetch(self.page.url, socks_port=socks_port), PAGE_TEXT)
        return http_port, self.gsettings.proxy("https")[1], socks_port

    def disconnect(self, session, ports):
        self.assertEqual(session.call("stop"), {"ok": None})
        self.assertEqual(session.call("unset_proxy"), {"ok": None})
        self.assertEqual(self.gsettings.mode(), "'none'")
        self.assertTrue(wait_until(lambda: not any(port_open(p) for p in ports)),
                        "the core still listens after stop")

    def test_xray_mode(self):
        tls = make_tls(self.folder / "tls")
        peer = TrojanServer(self.folder, tls, "system-proxy-secret", self.page.port)
        self.addCleanup(peer.stop)
        invoker = self.invoker({"SSL_CERT_FILE": str(tls.ca_cert)})
        with InvokeSession(invoker) as session:
            self.assertEqual(session.call("add_server", {"s": peer.link("Peer")}), {"ok": True})
            self.assertEqual(session.call("start", {"server": "localhost"}), {"ok": True})
            self.assertTrue(wait_until(lambda: port_open(61000) and port_open(61001)))
            self.assertEqual(session.call("set_proxy"), {"ok": None})
            self.assertEqual(self.gsettings.mode(), "'manual'")
            self.assertEqual(self.fetch_through_settings(), (61001, 61001, 61000))
            self.disconnect(session, (61000, 61001))

    def test_clash_mode(self):
        stub = ServiceStub(self.folder).start()
        self.addCleanup(stub.stop)
        stub.route("/sub/key", body=CLASH_ANSWER, user_agent="Clash")
        invoker = self.invoker(stub.client_env())
        invoker.write_config({"servers": [], "sub": stub.url("/sub/key"), "is_clash": True})
        with InvokeSession(invoker) as session:
            self.assertEqual(session.call("start", {"server": "LoadBalance"}), {"ok": True})
            self.assertTrue(wait_until(lambda: port_open(61000)), "mihomo did not start")
            self.assertEqual(session.call("set_proxy"), {"ok": None})
            self.assertEqual(self.fetch_through_settings(), (61000, 61000, 61000))
            self.disconnect(session, (61000,))


if __name__ == "__main__":
    unittest.main()
