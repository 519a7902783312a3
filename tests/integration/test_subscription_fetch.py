"""Subscription import over HTTPS against a local stand-in for the service, through kvq-invoke."""
import unittest

from kvq_harness.invoke import Invoker
from kvq_harness.subscription_lists import ServiceStubCase, encoded

PASSWORDS = ["pw-alpha-7f3k", "pw-beta-9q2m"]
VLESS_ID = "0b1c2d3e-aaaa-4bbb-8ccc-123456789abc"
LINKS = [
    f"trojan://{PASSWORDS[0]}@alpha.example.net:443?security=tls&type=tcp#Alpha",
    f"trojan://{PASSWORDS[1]}@beta.example.net:8443?security=tls&type=ws&path=%2Fws#Beta%20Two",
    f"vless://{VLESS_ID}@gamma.example.net:443?security=reality&fp=chrome&pbk=KEY&sni=www.example.org&sid=ab#Gamma",
]
SUB_BODY = encoded(*LINKS)


class SubscriptionFetch(ServiceStubCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.stub.route("/account/key-ok", body=SUB_BODY)
        cls.stub.route("/account/key-ok", body="proxies: []\n", user_agent="Clash")
        cls.stub.route("/account/missing", status=404, body="no such account")
        cls.stub.route("/account/huge", body_size=10 * 1024 * 1024 + 1)
        cls.stub.redirect_chain("/hop5", 5, final="/account/key-ok")
        cls.stub.redirect_chain("/hop6", 6, final="/account/key-ok")

    def setUp(self):
        self.inv = Invoker(extra_env=self.stub.client_env())

    def tearDown(self):
        self.inv.cleanup()

    def server_files(self):
        return self.server_files_of(self.inv)

    @staticmethod
    def server_files_of(inv):
        folder = inv.app_dir / "servers"
        return sorted(p.name for p in folder.iterdir()) if folder.exists() else []

    def assert_imported(self, address):
        config = self.inv.config()
        self.assertEqual(config["sub"], address)
        self.assertEqual([list(e)[0] for e in config["servers"]], ["Alpha", "Beta Two", "Gamma"])
        self.assertEqual(self.server_files(),
                         ["alpha.example.net.json", "beta.example.net.json", "gamma.example.net.json"])

    def assert_no_secrets_in_log(self, address):
        log = self.inv.log_text()
        for secret in PASSWORDS + [VLESS_ID, address, SUB_BODY, "/account/"]:
            self.assertNotIn(secret, log)

    def test_base64_list_is_fetched_and_imported(self):
        address = self.stub.url("/account/key-ok")
        self.assertEqual(self.inv.call("add_sub", {"sub": address}), {"ok": True})
        self.assert_imported(address)
        log = self.inv.log_text()
        for line in ["Adding sub: ", "sub starrts with https", "Got sub: ", "decoded sub",
                     "Parsed sub: ", "Got 3 servers", "Updated sub"]:
            self.assertIn(line, log)
        self.assert_no_secrets_in_log(address)
        plain = [h for path, h in self.stub.requests if path == "/account/key-ok"][-1]
        self.assertTrue(plain.get("User-Agent", "").startswith("curl/"))
        self.assertEqual(plain.get("Accept"), "*/*")

    def test_update_sub_fetches_again(self):
        address = self.stub.url("/account/key-ok")
        answers = self.inv.calls(("add_sub", {"sub": address}), ("update_sub",))
        self.assertEqual(answers, [{"ok": True}, {"ok": True}])
        self.assert_imported(address)
        self.assert_no_secrets_in_log(address)

    def test_five_redirects_are_followed(self):
        address = self.stub.url("/hop5")
        self.assertEqual(self.inv.call("add_sub", {"sub": address}), {"ok": True})
        self.assert_imported(address)

    def test_failed_fetches_change_nothing(self):
        for path in ["/account/missing", "/account/huge", "/hop6"]:
            with self.subTest(path=path):
                inv = Invoker(extra_env=self.stub.client_env())
                try:
                    address = self.stub.url(path)
                    self.assertEqual(inv.call("add_sub", {"sub": address}), {"err": False})
                    self.assertFalse(inv.config_path.exists())  # nothing read or wrote it
                    self.assertEqual(self.server_files_of(inv), [])
                    log = inv.log_text()
                    self.assertIn("ERROR: Could not get the sub: ", log)
                    self.assertNotIn(address, log)
                finally:
                    inv.cleanup()

    def test_untrusted_certificate_fails(self):
        inv = Invoker(extra_env={"SSL_CERT_FILE": "/nonexistent-ca.pem",
                                 "CURL_CA_BUNDLE": "/nonexistent-ca.pem"})
        try:
            self.assertEqual(inv.call("add_sub", {"sub": self.stub.url("/account/key-ok")}),
                             {"err": False})
        finally:
            inv.cleanup()


if __name__ == "__main__":
    unittest.main()
