"""Refreshing (update_sub) and replacing (replace_sub) the subscription through kvq-invoke against
a local stand-in for the service: a failure leaves every file as it was, a success swaps only the
subscription's servers and keeps the ones added by hand."""
import unittest

from kvq_harness.invoke import Invoker
from kvq_harness.subscription_lists import ServiceStubCase, encoded, entry_names, trojan


OLD_LIST = encoded(trojan("old1.example.net", "Old1"), trojan("shared.example.net", "Shared"))
NEW_LIST = encoded(trojan("new1.example.net", "New1"), trojan("new2.example.net", "New2"))
# The second hand-added server shares its host with a server of the old subscription.
MANUAL = [trojan("mine.example.net", "Mine"), trojan("shared.example.net", "MyShared")]

# What the service answers in place of the list: (case, route arguments or None for no service).
FAILURES = [
    ("unreachable", None),
    ("404", {"status": 404, "body": "no such account"}),
    ("500", {"status": 500, "body": "internal error"}),
    ("garbage body", {"body": "<html>maintenance</html>"}),
    ("empty list", {"body": ""}),
    ("no importable link", {"body": encoded("hello", "", "vmess://something")}),
]
ANSWER_UNREACHABLE = {"err": {"kind": "unreachable", "sentence": (
    "Could not reach the service: the connection was refused. Check your connection and try "
    "again.")}}


class SubscriptionReplace(ServiceStubCase):
    def setUp(self):
        self.start_afresh()

    def start_afresh(self):
        self.inv = Invoker(extra_env=self.stub.client_env())
        self.addCleanup(self.inv.cleanup)

    def snapshot(self):
        """Every file of the data folder but the log, with its bytes."""
        return {str(p.relative_to(self.inv.app_dir)): p.read_bytes()
                for p in sorted(self.inv.app_dir.rglob("*"))
                if p.is_file() and p.suffix != ".log"}

    def subscribe_with_manual_servers(self, path):
        self.stub.route(path, body=OLD_LIST)
        answers = self.inv.calls(("replace_sub", {"sub": self.stub.url(path)}),
                                 *(("add_server", {"s": link}) for link in MANUAL))
        self.assertEqual(answers, [{"ok": True}] * 3)
        self.assertEqual(entry_names(self.inv.config()), ["Old1", "Shared", "Mine", "MyShared"])

    def test_a_failure_changes_nothing_on_disk(self):
        for number, (case, route) in enumerate(FAILURES):
            with self.subTest(case):
                self.start_afresh()
                path = f"/account/fail-{number}"
                self.subscribe_with_manual_servers(path)
                failing = self.stub.url(path)
                if route is None:  # the stored address leads nowhere
                    failing = "https://127.0.0.1:1/account/none"
                    config = self.inv.config()
                    config["sub"] = failing
                    self.inv.write_config(config)
                else:
                    self.stub.route(path, **route)
                before = self.snapshot()
                answers = self.inv.calls(("update_sub",), ("replace_sub", {"sub": failing}))
                self.assertEqual(answers, [ANSWER_UNREACHABLE if route is None else {"err": False}] * 2)
                self.assertEqual(self.snapshot(), before)
                self.assertNotIn(failing, self.inv.log_text())

    def test_a_success_swaps_the_subscription_and_keeps_the_hand_added_servers(self):
        self.subscribe_with_manual_servers("/account/key")
        self.stub.route("/account/key", body=NEW_LIST)
        self.assertEqual(self.inv.call("update_sub"), {"ok": True})

        config = self.inv.config()
        self.assertEqual(entry_names(config), ["New1", "New2", "Mine", "MyShared"])
        self.assertEqual(config["manual_servers"], MANUAL)
        self.assertEqual(config["sub"], self.stub.url("/account/key"))
        # MyShared was added beside the subscription's Shared, so it has a name of its own, and
        # keeps it once Shared has left.
        self.assertEqual(sorted(p.name for p in (self.inv.app_dir / "servers").iterdir()),
                         ["mine.example.net.json", "new1.example.net.json",
                          "new2.example.net.json", "shared.example.net:443.json"])
        # No staging folder is left behind (the lock file of config updates stays).
        self.assertEqual(sorted(p.name for p in self.inv.app_dir.iterdir()
                                if p.suffix != ".log"), [".config.lock", "config.json", "servers"])

        # Saving another subscription in settings works the same way.
        self.stub.route("/account/other", body=OLD_LIST)
        self.assertEqual(self.inv.call("replace_sub", {"sub": self.stub.url("/account/other")}),
                         {"ok": True})
        config = self.inv.config()
        self.assertEqual(entry_names(config), ["Old1", "Shared", "Mine", "MyShared"])
        self.assertEqual(config["sub"], self.stub.url("/account/other"))


if __name__ == "__main__":
    unittest.main()
