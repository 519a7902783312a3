# ctest-resource-lock: proxy_ports
"""A connected server that stops answering is replaced by itself (kvq-invoke, the test build's
one-second check period): after two failed end-to-end checks the other servers are measured
through the tunnel and the fastest that answered is connected on the same ports, stored as the
selected server, and told in the state's "switched". Never after the user's Disconnect, at most
once within the hold (two servers failing in turn), never in Clash mode."""
import os
import signal
import tempfile
import time
import unittest
from pathlib import Path

from kvq_harness.check_standin import start_check_standin
from kvq_harness.invoke import Invoker
from kvq_harness.proxy_chain import PageServer, TrojanServer, fetch
from kvq_harness.session import InvokeSession
from kvq_harness.tls import make_tls

PASSWORD = "failover-secret-7d1e"
PAGE_TEXT = "through the second server"
# Long enough for two failed checks, the measuring (its 2 s timeout) and a switch, many times over.
SETTLE = 25
# The subscription's Clash answer, served beside the check (the mihomo double goes straight to
# every address it is asked for, the check's included).
CLASH_PATH = "/sub/failover-clash"
CLASH_ANSWER = ("proxies: []\nproxy-groups:\n  - {name: Auto, type: load-balance, proxies: []}\n"
                "rules:\n  - MATCH,Auto\n")


class Failover(unittest.TestCase):
    def setUp(self):
        folder = Path(tempfile.mkdtemp(prefix="kvq-failover-"))
        tls = make_tls(folder / "tls")
        self.check, bundle = start_check_standin(self, folder, tls)
        self.page = PageServer(PAGE_TEXT)
        self.addCleanup(self.page.stop)
        self.peers = []
        for name in ("first", "second"):
            (folder / name).mkdir()
            peer = TrojanServer(folder / name, tls, PASSWORD, self.page.port)
            self.addCleanup(lambda p=peer: p.proc.poll() is not None or p.stop())
            self.peers.append(peer)
        self.invoker = Invoker({"SSL_CERT_FILE": str(bundle), "CURL_CA_BUNDLE": str(bundle),
                                "KVQ_CHECK_PERIOD_SECONDS": "1",
                                "KVQ_FAILOVER_HOLD_SECONDS": "600"})
        self.addCleanup(self.invoker.cleanup)
        self.invoker.write_config({"servers": [], "real_delay_timeout": 2})
        self.session = InvokeSession(self.invoker)
        self.session.__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        for peer, name in zip(self.peers, ("First", "Second")):
            self.assertEqual(self.session.call("add_server", {"s": peer.link(name)}), {"ok": True})
        records = {r["name"]: r for r in self.session.call("get_servers")["ok"]}
        self.first, self.second = (records[n].get("server", records[n]["domain"])
                                   for n in ("First", "Second"))

    def state(self):
        return self.session.call("get_connection")["ok"]

    def wait_state(self, predicate, timeout=SETTLE):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            state = self.state()
            if predicate(state):
                return state
            time.sleep(0.2)
        self.fail("the connection never came to that: %s" % self.state())

    def connect_first(self):
        self.assertEqual(self.session.call("start", {"server": self.first}), {"ok": True})
        self.wait_state(lambda s: s["reachable"] is True)

    def cores(self):
        """{configuration file name: pid} of the cores running on this test's data folder."""
        found = {}
        for entry in Path("/proc").iterdir():
            try:
                args = (entry / "cmdline").read_bytes().decode(errors="replace").split("\0")
                flag = next(a for a in args if a in ("-c", "-config", "-f"))  # xray, v2ray, mihomo
                path = Path(os.readlink(entry / "cwd")) / args[args.index(flag) + 1]
            except (OSError, IndexError, StopIteration):
                continue
            if str(self.invoker.app_dir) in str(path):
                found[path.name] = int(entry.name)
        return found

    def core_files(self):
        return list(self.cores())

    def test_a_silent_server_is_replaced_by_one_that_answers(self):
        self.connect_first()
        self.peers[0].stop()
        state = self.wait_state(lambda s: s["switched"] is not None)
        self.assertEqual(state["switched"], {"from": self.first, "to": self.second})
        self.assertEqual((state["serving"], state["server"]), (True, self.second), state)
        self.assertEqual(self.invoker.config()["selected_server"], self.second)
        self.assertEqual(self.core_files(), [self.second + ".json"])
        self.assertEqual(fetch(self.page.url, http_proxy=61001), PAGE_TEXT)
        self.wait_state(lambda s: s["reachable"] is True)  # and the checks go on, green again
        # The user's own start ends the line.
        self.assertEqual(self.session.call("start", {"server": self.first}), {"ok": True})
        self.assertIsNone(self.state()["switched"])

    def test_no_switch_after_the_users_disconnect(self):
        self.connect_first()
        self.peers[0].stop()
        self.wait_state(lambda s: s["reachable"] is False)
        self.assertEqual(self.session.call("stop"), {"ok": None})
        time.sleep(5)  # checks and a measuring would have switched by now
        state = self.state()
        self.assertEqual((state["serving"], state["server"], state["switched"]),
                         (False, None, None), state)
        self.assertEqual(self.core_files(), [])

    def test_two_servers_failing_in_turn_switch_once_within_the_hold(self):
        self.connect_first()
        self.peers[0].stop()
        self.wait_state(lambda s: s["switched"] is not None)
        self.peers[0].restart()  # the first answers again, the second goes silent
        self.peers[1].stop()
        self.wait_state(lambda s: s["reachable"] is False)
        time.sleep(5)  # several failed checks of the second within the hold
        state = self.state()
        self.assertEqual((state["server"], state["reachable"]), (self.second, False), state)
        self.assertEqual(state["switched"], {"from": self.first, "to": self.second})

    def test_clash_mode_is_left_to_choose_by_itself(self):
        # Both Xray servers answer through the tunnel, so a measuring would find one to switch to.
        self.check.route(CLASH_PATH, body=CLASH_ANSWER, user_agent="Clash")
        config = self.invoker.config()
        config.update(sub=self.check.url(CLASH_PATH), selected_server=self.first)
        self.invoker.write_config(config)
        self.assertEqual(self.session.call("enable_clash"), {"ok": None})
        self.assertEqual(self.session.call("start", {"server": "LoadBalance"}), {"ok": True})
        self.assertEqual(self.wait_state(lambda s: s["reachable"] is True)["mode"], "clash")
        cores = self.cores()
        # mihomo stopped, not ended: its ports take connections and nothing answers them.
        os.kill(cores["clash.yaml"], signal.SIGSTOP)
        self.addCleanup(os.kill, cores["clash.yaml"], signal.SIGCONT)
        self.wait_state(lambda s: s["reachable"] is False)
        time.sleep(5)  # checks and a measuring would have switched by now
        state = self.state()
        self.assertEqual((state["mode"], state["serving"], state["switched"]),
                         ("clash", True, None), state)
        self.assertEqual(self.invoker.config()["selected_server"], self.first)
        self.assertEqual(self.cores(), cores)  # no Xray core started meanwhile

    def test_the_switch_off_leaves_a_silent_server(self):
        self.assertEqual(self.session.call("get_failover"), {"ok": True})
        self.assertEqual(self.session.call("disable_failover"), {"ok": None})
        self.assertIs(self.invoker.config()["switch_when_silent"], False)
        self.connect_first()
        self.peers[0].stop()
        self.wait_state(lambda s: s["reachable"] is False)
        time.sleep(5)
        state = self.state()
        self.assertEqual((state["server"], state["switched"]), (self.first, None), state)


if __name__ == "__main__":
    unittest.main()
