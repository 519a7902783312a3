"""Subscription import over HTTPS against a local stand-in for the service, through kvq-invoke."""
import tempfile
import unittest
from pathlib import Path

from kvq_harness.invoke import Invoker
from kvq_harness.service_stub import ServiceStub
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
        cls.stub.route("/account/not-a-list", body="<html>no such page</html>")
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

    def stopped_stub_url(self, path):
        """An address of a stand-in that has stopped: its port refuses connections."""
        with tempfile.TemporaryDirectory(prefix="kvq-stub-") as folder:
            stub = ServiceStub(Path(folder)).start()
            address = stub.url(path)
            stub.stop()
        return address

    def test_unreachable_service_is_told_apart_from_an_unknown_address(self):
        cases = [
            ("refused", self.stopped_stub_url("/account/key-ok"), None, "the connection was refused"),
            ("name not found", "https://nowhere.invalid/account/key-ok", None, "its name was not found"),
            # The tests' network has only loopback: no route leads anywhere else.
            ("no network", "https://192.0.2.1/account/key-ok", None, "there is no network connection"),
            # The system's store does not know the stand-in's own authority.
            ("certificate", self.stub.url("/account/key-ok"), {}, "its certificate could not be verified"),
        ]
        for label, address, env, reason in cases:
            with self.subTest(label):
                inv = Invoker(extra_env=self.stub.client_env() if env is None else env)
                try:
                    sentence = (f"Could not reach the service: {reason}. "
                                "Check your connection and try again.")
                    expected = {"err": {"kind": "unreachable", "sentence": sentence}}
                    for command in (("add_sub", {"sub": address}), ("replace_sub", {"sub": address})):
                        self.assertEqual(inv.call(*command), expected)
                    inv.write_config({"sub": address})
                    self.assertEqual(inv.call("update_sub"), expected)
                    self.assertNotIn(address, inv.log_text())
                finally:
                    inv.cleanup()

    def test_an_address_the_service_does_not_know_stays_a_plain_failure(self):
        for path in ["/account/missing", "/account/not-a-list"]:
            with self.subTest(path=path):
                inv = Invoker(extra_env=self.stub.client_env())
                try:
                    address = self.stub.url(path)
                    self.assertEqual(inv.call("add_sub", {"sub": address}), {"err": False})
                    inv.write_config({"sub": address})
                    self.assertEqual(inv.call("update_sub"), {"err": False})
                finally:
                    inv.cleanup()


if __name__ == "__main__":
    unittest.main()
