"""The server list and its delay tests through kvq-invoke, against real loopback endpoints."""
import json
import unittest

from kvq_harness.invoke import Invoker
from kvq_harness.listeners import AcceptingListener, RefusingPort, SilentListener
from kvq_harness.service_address import compiled_in_address

INFO_DOMAIN = compiled_in_address("infoEntryDomain") or "info.example.com"
RECORD_KEYS = ["country_code", "domain", "id", "is_running", "name", "port", "speed"]


def entry(name, domain, port):
    return {name: {"domain": domain, "port": port}}


def by_id(records):
    return {record["id"]: record for record in records}


class ServerList(unittest.TestCase):
    def setUp(self):
        self.inv = Invoker()

    def tearDown(self):
        self.inv.cleanup()

    def with_servers(self, servers):
        self.inv.write_config({"servers": servers})

    def test_get_servers_reads_every_usable_entry(self):
        self.with_servers([
            entry("DE Berlin", "de.example.net", 443),
            5,
            {"b": {"domain": "b.net", "port": 2}, "a": {"domain": "a.net", "port": 1}},
            {},
            {"NL": {"port": -1}},
            entry("X", "x.net", "443"),
        ])
        answer = self.inv.call("get_servers")["ok"]
        self.assertEqual(by_id(answer), {
            0: {"id": 0, "name": "DE Berlin", "domain": "de.example.net", "port": 443,
                "speed": 0, "is_running": False, "country_code": "DE"},
            2: {"id": 2, "name": "a", "domain": "a.net", "port": 1, "speed": 0,
                "is_running": False, "country_code": "a"},
            4: {"id": 4, "name": "NL", "domain": "null", "port": 0, "speed": 0,
                "is_running": False, "country_code": "NL"},
            5: {"id": 5, "name": "X", "domain": "x.net", "port": 0, "speed": 0,
                "is_running": False, "country_code": "X"},
        })
        self.assertIn("Getting servers", self.inv.log_text())

    def test_only_the_subscriptions_information_entry_is_answered(self):
        # A link added by hand may use the information domain; its name is no expiry text.
        forged = f"trojan://pw@{INFO_DOMAIN}:443?security=tls#Expires%2001.01.2099"
        own = entry("Till 31.12.2025", INFO_DOMAIN, 443)
        for servers, expected in (
                ([entry("Expires 01.01.2099", INFO_DOMAIN, 443), own], [1]),
                ([own, entry("Expires 01.01.2099", INFO_DOMAIN, 443)], [0]),
                ([entry("Expires 01.01.2099", INFO_DOMAIN, 443)], [])):
            with self.subTest(servers=servers):
                self.inv.write_config({"servers": servers, "manual_servers": [forged]})
                answer = self.inv.call("get_servers")["ok"]
                self.assertEqual([r["id"] for r in answer], expected)

    def test_records_are_written_in_key_order(self):
        self.with_servers([entry("DE 1", "d.net", 1)])
        lines = self.inv.run_lines([json.dumps({"cmd": "get_servers"})])
        record = lines[0]["ok"][0]
        self.assertEqual(list(record), RECORD_KEYS)

    def test_missing_unparsable_and_empty_server_lists(self):
        # An unparsable file is moved aside: the default text has an empty list.
        for config, logged in ((json.dumps({"sub": ""}), True), ("{not json", False),
                               (json.dumps({"servers": {"a": 1}}), True),
                               (json.dumps({"servers": []}), False)):
            with self.subTest(config=config):
                inv = Invoker()
                try:
                    inv.write_config(config)
                    lines = inv.calls(("get_servers",), ("test_servers", {"timeout": 1}))
                    self.assertEqual(lines, [{"ok": []}, {"ok": []}])
                    self.assertEqual("No servers in config found" in inv.log_text(), logged)
                finally:
                    inv.cleanup()

    def test_timeout_argument(self):
        self.with_servers([])
        cases = [({"timeout": 3000000000}, "invalid args `timeout` for command `test_servers`: "),
                 ({"timeout": "1"}, "invalid args `timeout` for command `test_servers`: "),
                 ({}, "invalid args `timeout` for command `test_servers`: command test_servers "
                      "missing required key timeout")]
        for args, prefix in cases:
            with self.subTest(args=args):
                err = self.inv.call("test_servers", args)["err"]
                self.assertTrue(err.startswith(prefix), err)


class DelayTests(unittest.TestCase):
    def setUp(self):
        self.inv = Invoker()
        self.accepting = AcceptingListener()
        self.refusing = RefusingPort()
        self.silent = SilentListener()

    def tearDown(self):
        for endpoint in (self.accepting, self.refusing, self.silent):
            endpoint.close()
        self.inv.cleanup()

    def test_each_kind_of_server(self):
        servers = [
            entry("DE accepting", "127.0.0.1", self.accepting.port),
            entry("NL by name", "localhost", self.accepting.port),
            "not an entry",
            entry("FR refusing", "127.0.0.1", self.refusing.port),
            entry("US silent", "127.0.0.1", self.silent.port),
            entry("XX unresolvable", "kvq-unresolvable.invalid", self.accepting.port),
            entry("Expires 2030-01-01", INFO_DOMAIN, self.accepting.port),
            entry("port -1", "127.0.0.1", -1),
            entry("port text", "127.0.0.1", str(self.accepting.port)),
        ]
        self.with_servers(servers)
        lines = self.inv.calls(("test_servers", {"timeout": 1}), ("get_servers",))
        tested = lines[0]["ok"]
        speeds = {record["id"]: record["speed"] for record in tested}
        self.assertEqual(set(speeds), {0, 1, 3, 4, 5, 6, 7, 8})
        self.assertGreaterEqual(speeds[0], 1)
        self.assertGreaterEqual(speeds[1], 1)
        for failed in (3, 4, 5, 6, 7, 8):
            self.assertEqual(speeds[failed], -1, failed)
        self.assertTrue(all(record["is_running"] is False for record in tested))
        ids_in_order = [record["id"] for record in tested]
        self.assertLess(ids_in_order.index(0), ids_in_order.index(4),
                        "servers that answer come before those that ran out of time")
        self.assertIn("Testing servers", self.inv.log_text())

        # Nothing is remembered: the plain list reports 0 again.
        self.assertEqual({record["speed"] for record in lines[1]["ok"]}, {0})

    def test_no_time_allowed_fails_every_test(self):
        self.with_servers([entry("A", "127.0.0.1", self.accepting.port)])
        for timeout in (0, -1, -2147483648):
            with self.subTest(timeout=timeout):
                answer = self.inv.call("test_servers", {"timeout": timeout})["ok"]
                self.assertEqual([record["speed"] for record in answer], [-1])

    def test_a_running_test_does_not_hold_up_other_commands(self):
        self.with_servers([entry("US silent", "127.0.0.1", self.silent.port)])
        lines = self.inv.run_lines([
            json.dumps({"cmd": "test_servers", "args": {"timeout": 5}, "async": True}),
            json.dumps({"cmd": "is_clash"}),
        ])
        self.assertEqual(lines[0], {"ok": False})
        self.assertEqual(lines[1]["id"], 1)
        self.assertEqual(lines[1]["ok"][0]["speed"], -1)

    def with_servers(self, servers):
        self.inv.write_config({"servers": servers})


if __name__ == "__main__":
    unittest.main()
