"""The subscription address is the account's secret: text that is not an http(s) address never
becomes a request, no failure line quotes the address, an https fetch is never redirected down to
plain http, and the CA bundle variables are read in curl's order."""
import base64
import tempfile
import unittest
from pathlib import Path

from kvq_harness.invoke import Invoker
from kvq_harness.listeners import AcceptingListener, RefusingPort
from kvq_harness.service_stub import ServiceStub

LINKS = "trojan://s3cr3t-pass@secret-host.example:443?security=tls&type=tcp#Alpha"
BASE64_SUB = base64.b64encode(LINKS.encode()).decode()
BALANCED = "proxy-groups:\n  - {name: Auto, type: load-balance, proxies: []}\n"
PLAIN_LIST = base64.b64encode(b"trojan://pw@alpha.example.net:443?security=tls#Alpha").decode()
PROXY_VARIABLES = ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                   "ALL_PROXY")


def pieces(text, size=8):
    """Every run of `size` characters of `text`."""
    return {text[i:i + size] for i in range(len(text) - size + 1)}


class ClashRequestOfAManualSubscription(unittest.TestCase):
    """A pasted base64 subscription sits in `sub`; Clash mode and the auto-support check must not
    send it anywhere. Every proxy variable points at a listener that counts connections: any
    request libcurl made would arrive there (and a name lookup would have come before it)."""

    def setUp(self):
        self.recorder = AcceptingListener()
        self.addCleanup(self.recorder.close)
        proxy = f"http://127.0.0.1:{self.recorder.port}"
        env = {name: proxy for name in PROXY_VARIABLES}
        env.update({"no_proxy": "", "NO_PROXY": ""})
        self.inv = Invoker(env)
        self.addCleanup(self.inv.cleanup)

    def test_base64_sub_makes_no_request_and_stays_out_of_the_log(self):
        self.inv.write_config({"sub": BASE64_SUB, "is_clash": True, "auto_support": True})
        lines = self.inv.calls(("check_auto_support",), ("start", {"server": "LoadBalance"}))
        self.assertEqual(lines, [{"ok": False}, {"ok": False}])
        self.assertEqual(self.recorder.accepted, 0, "a request left the program")
        log = self.inv.log_text()
        self.assertEqual(log.count("ERROR: Could not get the sub: "), 2)
        leaked = [piece for piece in pieces(BASE64_SUB) if piece in log]
        self.assertEqual(leaked, [])
        self.assertIs(self.inv.config()["auto_support"], True)

    def test_the_recorder_sees_a_real_request(self):
        self.inv.write_config({"sub": "http://secret-host.example/account/key-secret"})
        self.assertEqual(self.inv.call("check_auto_support"), {"ok": False})
        self.assertEqual(self.recorder.accepted, 1)
        log = self.inv.log_text()
        self.assertIn("ERROR: Could not get the sub: ", log)
        for piece in ("secret-host", "key-secret", "/account/"):
            self.assertNotIn(piece, log)


class RequestFailuresInTheLog(unittest.TestCase):
    def test_a_refused_connection_names_neither_host_nor_path(self):
        refusing = RefusingPort()
        self.addCleanup(refusing.close)
        inv = Invoker()
        self.addCleanup(inv.cleanup)
        inv.write_config({"sub": f"http://127.0.0.1:{refusing.port}/account/key-secret"})
        self.assertEqual(inv.call("check_auto_support"), {"ok": False})
        log = inv.log_text()
        self.assertIn("ERROR: Could not get the sub: ", log)
        for piece in ("127.0.0.1", str(refusing.port), "key-secret", "/account/"):
            self.assertNotIn(piece, log)


class Redirects(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="kvq-redirect-")
        cls.https = ServiceStub(Path(cls.folder.name)).start()
        cls.plain = ServiceStub(Path(cls.folder.name), tls=False).start()
        for stub in (cls.https, cls.plain):
            stub.route("/account/key", body=PLAIN_LIST)
            stub.route("/account/key", body=BALANCED, user_agent="Clash")
        cls.https.route("/down", status=302, location=cls.plain.url("/account/key"))
        cls.plain.route("/up", status=302, location=cls.https.url("/account/key"))

    @classmethod
    def tearDownClass(cls):
        cls.https.stop()
        cls.plain.stop()
        cls.folder.cleanup()

    def setUp(self):
        self.inv = Invoker(self.https.client_env())
        self.addCleanup(self.inv.cleanup)

    def plain_requests(self):
        return [path for path, _ in self.plain.requests]

    def test_https_to_http_is_refused(self):
        before = self.plain_requests()
        address = self.https.url("/down")
        self.inv.write_config({"sub": address})
        for call, refused in ((("add_sub", {"sub": address}), {"err": False}),
                              (("check_auto_support",), {"ok": False})):
            with self.subTest(call[0]):
                self.assertEqual(self.inv.calls(call), [refused])
                self.assertIn("ERROR: Could not get the sub: refused a redirect away from https",
                              self.inv.log_text())
        self.assertEqual(self.plain_requests(), before, "the plain listener was asked")

    def test_plain_http_subscription_still_serves_clash_mode(self):
        for path in ("/account/key", "/up"):
            with self.subTest(path=path):
                self.inv.write_config({"sub": self.plain.url(path), "auto_support": False})
                self.assertEqual(self.inv.call("check_auto_support"), {"ok": True})


class CaBundleVariables(unittest.TestCase):
    def test_curl_ca_bundle_comes_before_ssl_cert_file(self):
        with tempfile.TemporaryDirectory(prefix="kvq-ca-") as folder:
            with ServiceStub(Path(folder)) as stub:
                stub.route("/account/key", body=PLAIN_LIST)
                ca, missing = str(stub.tls.ca_cert), str(Path(folder) / "missing.pem")
                for curl_ca, ssl_cert, imported in ((ca, missing, True), (missing, ca, False),
                                                    ("", ca, True)):
                    with self.subTest(CURL_CA_BUNDLE=curl_ca, SSL_CERT_FILE=ssl_cert):
                        inv = Invoker({"CURL_CA_BUNDLE": curl_ca, "SSL_CERT_FILE": ssl_cert})
                        try:
                            answer = inv.call("add_sub", {"sub": stub.url("/account/key")})
                            self.assertEqual(answer, {"ok": True} if imported else {"err": False})
                        finally:
                            inv.cleanup()


if __name__ == "__main__":
    unittest.main()
