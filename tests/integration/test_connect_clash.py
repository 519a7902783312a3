# ctest-resource-lock: proxy_ports
"""Clash mode: the subscription's Clash answer (asked for with User-Agent "Clash") from a local
HTTPS stand-in of the service becomes clash.yaml, the mihomo double runs on it and proxies a local
page on 61000, and stop ends it; auto support is recorded on every start and check."""
import stat
import tempfile
import unittest
from pathlib import Path

from kvq_harness.invoke import Invoker
from kvq_harness.proxy_chain import PageServer, fetch, port_open, wait_until
from kvq_harness.service_stub import ServiceStub
from kvq_harness.session import InvokeSession

SUB_PATH = "/sub/clash-key-5b21"
PLAIN_LIST = "dHJvamFuOi8vcEBoOjQ0MyNu"  # what a plain GET gets: no load-balance in it

BALANCED = ("\n\n  \nproxies:\n  - {name: a, type: trojan, server: h, port: 443, password: s3cr3t}\n"
            "proxy-groups:\n  - name: Auto\n    type: load-balance\n    proxies: [a]\n"
            "rules:\n  - GEOIP, CN, DIRECT\n  - GEOIP,RU,DIRECT\n  - GEOIP, RU, DIRECT\n"
            "  - MATCH,Auto\n\n\t \n")
BALANCED_YAML = ("mixed-port: 61000\nmode: rule\n\n"
                 "proxies:\n  - {name: a, type: trojan, server: h, port: 443, password: s3cr3t}\n"
                 "proxy-groups:\n  - name: Auto\n    type: load-balance\n    proxies: [a]\n"
                 "rules:\n  \n  - GEOIP,RU,DIRECT\n  \n  - MATCH,Auto")
COMMENT_ONLY = "# load-balance\nproxies: []\n"
UNBALANCED = "proxies: []\nproxy-groups:\n  - {name: Pick, type: select, proxies: []}\n"
EARLIER_YAML = "mixed-port: 61000\nmode: rule\n\nproxies: []"


class ClashMode(unittest.TestCase):
    def setUp(self):
        folder = Path(tempfile.mkdtemp(prefix="kvq-clash-"))
        self.stub = ServiceStub(folder).start()
        self.addCleanup(self.stub.stop)
        self.stub.route(SUB_PATH, body=PLAIN_LIST)
        self.invoker = Invoker(self.stub.client_env())
        self.addCleanup(self.invoker.cleanup)
        self.sub = self.stub.url(SUB_PATH)
        self.clash_yaml = self.invoker.app_dir / "clash.yaml"
        self.assertFalse(port_open(61000), "the proxy port is taken")

    def answer(self, text, status=200):
        self.stub.route(SUB_PATH, body=text, user_agent="Clash", status=status)

    def configure(self, **members):
        self.invoker.write_config({"servers": [], "sub": self.sub, "is_clash": True, **members})

    def test_start_writes_clash_yaml_runs_mihomo_and_stop_kills_it(self):
        self.answer(BALANCED)
        self.configure(auto_support=False)
        page = PageServer("through mihomo")
        self.addCleanup(page.stop)
        with InvokeSession(self.invoker) as session:
            self.assertEqual(session.call("start", {"server": "LoadBalance"}), {"ok": True})
            self.assertEqual(self.clash_yaml.read_text(), BALANCED_YAML)
            self.assertEqual(stat.S_IMODE(self.clash_yaml.stat().st_mode), 0o600)
            self.assertIs(self.invoker.config()["auto_support"], True)
            self.assertTrue(wait_until(lambda: port_open(61000)), "mihomo did not start")
            self.assertEqual(fetch(page.url, http_proxy=61000), "through mihomo")
            self.assertEqual(fetch(page.url, socks_port=61000), "through mihomo")
            self.assertEqual(session.call("stop"), {"ok": None})
            self.assertTrue(wait_until(lambda: not port_open(61000)), "mihomo still runs")
        self.assertEqual([h.get("User-Agent") for p, h in self.stub.requests], ["Clash"])
        log = self.invoker.log_text()
        expected = ["Starting LoadBalance", "START: Clash IS true", "Add Clash config",
                    "Run CLASH", "SPAWNED", "START: CLASH result: Ok(())", "Stopping",
                    "Stop Clash", "Stopping xray"]
        messages = [line.split(") ", 1)[1][7:] for line in log.splitlines()]  # after "LEVEL  "
        self.assertEqual([m for m in messages if m in expected], expected)
        for secret in (SUB_PATH, "s3cr3t"):
            self.assertNotIn(secret, log)

    def test_answers_without_load_balance_keep_the_earlier_clash_yaml(self):
        for answer, supported in [(UNBALANCED, False), (COMMENT_ONLY, True)]:
            with self.subTest(answer=answer):
                self.answer(answer)
                self.configure(auto_support=not supported)
                self.clash_yaml.write_text(EARLIER_YAML)
                with InvokeSession(self.invoker) as session:
                    self.assertEqual(session.call("start", {"server": ""}), {"ok": True})
                    self.assertIs(self.invoker.config()["auto_support"], supported)
                    self.assertEqual(self.clash_yaml.read_text(),
                                     "mixed-port: 61000\nmode: rule\n\n# load-balance\n"
                                     "proxies: []" if supported else EARLIER_YAML)
                    self.assertTrue(wait_until(lambda: port_open(61000)))
                    session.call("stop")
                    self.assertTrue(wait_until(lambda: not port_open(61000)))

    def test_failed_requests_fail_the_start_and_leave_auto_support(self):
        self.answer("gone", status=404)
        for sub in (self.sub, ""):
            with self.subTest(sub=sub):
                self.invoker.write_config({"servers": [], "sub": sub, "is_clash": True,
                                           "auto_support": True})
                lines = self.invoker.calls(("start", {"server": "LoadBalance"}),
                                           ("check_auto_support",))
                self.assertEqual(lines, [{"ok": False}, {"ok": False}])
                self.assertIs(self.invoker.config()["auto_support"], True)
                log = self.invoker.log_text()
                self.assertEqual(log.count("ERROR: Could not get the sub: "), 2)
                self.assertNotIn("START: CLASH result", log)
                self.assertNotIn("Run CLASH", log)
                self.assertFalse(self.clash_yaml.exists())

    def test_check_auto_support_records_the_answer(self):
        for answer, supported in [(BALANCED, True), (COMMENT_ONLY, True), (UNBALANCED, False)]:
            with self.subTest(answer=answer):
                self.answer(answer)
                self.configure(is_clash=False, auto_support=not supported)
                self.assertEqual(self.invoker.call("check_auto_support"), {"ok": supported})
                self.assertIs(self.invoker.config()["auto_support"], supported)
                self.assertFalse(self.clash_yaml.exists(), "check writes no clash.yaml")

    def test_stop_follows_the_mode_of_its_own_call(self):
        self.answer(BALANCED)
        self.configure()
        with InvokeSession(self.invoker) as session:
            self.assertEqual(session.call("start", {"server": "LoadBalance"}), {"ok": True})
            self.assertTrue(wait_until(lambda: port_open(61000)))
            session.call("disable_clash")
            session.call("stop")  # Xray mode now: mihomo is left alone
            self.assertTrue(port_open(61000))
            session.call("enable_clash")
            session.call("stop")
            self.assertTrue(wait_until(lambda: not port_open(61000)))


if __name__ == "__main__":
    unittest.main()
