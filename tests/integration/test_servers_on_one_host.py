# ctest-resource-lock: proxy_ports
"""Servers that share a host are servers of their own: a subscription with a VLESS and two
trojan servers on one host gives three files, three records with their own delays and three
names to pick, start and keep through a refresh that reorders the list; each trojan one connects
through its own peer. Data written before servers had names is read as it is and stays
byte-exact; a link added by hand on a subscription's host is another server beside it."""
import json
import shutil
import tempfile
import unittest
from pathlib import Path

from kvq_harness.invoke import FIXTURES_DIR, Invoker
from kvq_harness.listeners import AcceptingListener
from kvq_harness.proxy_chain import PageServer, TrojanServer, fetch, port_open, wait_until
from kvq_harness.session import InvokeSession
from kvq_harness.subscription_lists import ServiceStubCase, encoded, entry_names
from kvq_harness.tls import make_tls

PAGE_TEXT = "kvq one host page"
EARLIER_LAYOUT = FIXTURES_DIR / "earlier_layout"


def vless(port, name):
    return ("vless://0b6f0b6e-5c1c-4f8e-9a55-1d2f3a4b5c6d@localhost:%d?security=reality&fp=chrome"
            "&pbk=KEY&sni=www.example.org&sid=ab&type=tcp#%s" % (port, name))


def outbound_server(file):
    """(port, password or user id) that a server file connects with."""
    settings = json.loads(file.read_text())["outbounds"][0]["settings"]
    if "vnext" in settings:
        server = settings["vnext"][0]
        return server["port"], server["users"][0]["id"]
    server = settings["servers"][0]
    return server["port"], server["password"]


class ServersOnOneHost(ServiceStubCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="kvq-one-host-"))
        self.addCleanup(shutil.rmtree, self.folder, True)
        tls = make_tls(self.folder / "tls")
        self.page = PageServer(PAGE_TEXT)
        self.addCleanup(self.page.stop)
        self.vless_port = AcceptingListener()
        self.addCleanup(self.vless_port.close)
        self.peers = [TrojanServer(self.folder, tls, "pw-%d" % n, self.page.port) for n in (2, 3)]
        for peer in self.peers:
            self.addCleanup(peer.stop)
        self.links = [vless(self.vless_port.port, "VLESS"), self.peers[0].link("Trojan%202"),
                      self.peers[1].link("Trojan%203")]
        env = dict(self.stub.client_env(), SSL_CERT_FILE=str(tls.ca_cert))
        self.inv = Invoker(extra_env=env)
        self.addCleanup(self.inv.cleanup)
        self.address = self.stub.url("/account/one-host")
        self.assertFalse(port_open(61000) or port_open(61001), "the proxy ports are taken")

    def subscribe(self, links):
        self.stub.route("/account/one-host", body=encoded(*links))
        self.assertEqual(self.inv.call("replace_sub", {"sub": self.address}), {"ok": True})

    def names(self):
        """{entry name: server name} as get_servers answers them."""
        return {r["name"]: r.get("server", r["domain"]) for r in self.inv.call("get_servers")["ok"]}

    def test_three_servers_on_one_host_are_listed_measured_and_connected_each_by_its_own(self):
        self.subscribe(self.links)
        ports = [self.vless_port.port, self.peers[0].port, self.peers[1].port]
        expected = {"VLESS": "localhost", "Trojan 2": "localhost:%d" % ports[1],
                    "Trojan 3": "localhost:%d" % ports[2]}
        self.assertEqual(self.names(), expected)
        servers = self.inv.app_dir / "servers"
        self.assertEqual({p.name for p in servers.iterdir()},
                         {name + ".json" for name in expected.values()})
        self.assertEqual([outbound_server(servers / (expected[n] + ".json"))[0]
                          for n in ("VLESS", "Trojan 2", "Trojan 3")], ports)
        self.assertEqual(outbound_server(servers / (expected["Trojan 3"] + ".json"))[1], "pw-3")
        # The first keeps the entry it always had; the others say their own names.
        self.assertEqual(self.inv.config()["servers"][:2], [
            {"VLESS": {"domain": "localhost", "port": ports[0]}},
            {"Trojan 2": {"domain": "localhost", "port": ports[1], "server": expected["Trojan 2"]}}])

        self.peers[1].stop()
        speeds = {r["name"]: r["speed"] for r in self.inv.call("test_servers", {"timeout": 2})["ok"]}
        self.assertGreater(speeds["VLESS"], 0)
        self.assertGreater(speeds["Trojan 2"], 0)
        self.assertEqual(speeds["Trojan 3"], -1)

        # Each trojan server connects through its own peer, with the other one down: the second
        # while the third's peer is still down, then the third with the second's stopped.
        for name, down, up in (("Trojan 2", None, None), ("Trojan 3", 0, 1)):
            with self.subTest(name), InvokeSession(self.inv) as session:
                if down is not None:
                    self.peers[down].stop()
                    self.peers[up].restart()
                self.assertEqual(session.call("start", {"server": expected[name]}), {"ok": True})
                self.assertEqual(session.call("get_connection")["ok"]["server"], expected[name])
                self.assertEqual(fetch(self.page.url, http_proxy=61001), PAGE_TEXT)
                self.assertEqual(session.call("stop"), {"ok": None})
                self.assertTrue(wait_until(lambda: not port_open(61000) and not port_open(61001)))

    def test_a_refresh_that_reorders_the_list_keeps_each_pick(self):
        self.subscribe(self.links)
        before = self.names()
        files = {name: (self.inv.app_dir / "servers" / (server + ".json")).read_bytes()
                 for name, server in before.items()}
        order = list(before)
        for name in before:
            with self.subTest(name):
                self.assertEqual(self.inv.call("set_selected_server", {"server": before[name]}),
                                 {"ok": None})
                self.links.reverse()
                order.reverse()
                self.stub.route("/account/one-host", body=encoded(*self.links))
                self.assertEqual(self.inv.call("update_sub"), {"ok": True})
                self.assertEqual(entry_names(self.inv.config()), order)
                self.assertEqual(self.names(), before)
                picked = self.inv.call("get_selected_server")["ok"]
                self.assertEqual(picked, before[name])
                self.assertEqual((self.inv.app_dir / "servers" / (picked + ".json")).read_bytes(),
                                 files[name])

    def test_a_link_added_on_a_subscriptions_host_is_its_own_server(self):
        self.subscribe(self.links[:2])
        mine = self.peers[1].link("Mine")
        again = self.peers[0].link("Trojan%202")  # the subscription's own link, once more
        self.assertEqual(self.inv.calls(("add_server", {"s": mine}), ("add_server", {"s": again})),
                         [{"ok": True}] * 2)
        port = self.peers[1].port
        expected = {"VLESS": "localhost", "Trojan 2": "localhost:%d" % self.peers[0].port,
                    "Mine": "localhost:%d" % port}
        self.assertEqual(self.names(), expected)
        self.assertEqual(len(self.inv.config()["servers"]), 4)  # the same link twice: one file
        servers = self.inv.app_dir / "servers"
        self.assertEqual(len(list(servers.iterdir())), 3)
        self.assertEqual(outbound_server(servers / (expected["Mine"] + ".json")), (port, "pw-3"))
        # A refresh imports the hand-added link again beside the subscription's, under its name.
        self.assertEqual(self.inv.call("update_sub"), {"ok": True})
        self.assertEqual(self.names(), expected)
        self.assertEqual(outbound_server(servers / (expected["Mine"] + ".json")), (port, "pw-3"))


class EarlierLayout(unittest.TestCase):
    """A data folder as the program wrote it before servers had names of their own."""

    def setUp(self):
        self.inv = Invoker()
        self.addCleanup(self.inv.cleanup)
        shutil.copytree(EARLIER_LAYOUT, self.inv.app_dir)

    def snapshot(self):
        """Every file but the log and the lock file that updates take, with its bytes."""
        return {str(p.relative_to(self.inv.app_dir)): p.read_bytes()
                for p in sorted(self.inv.app_dir.rglob("*"))
                if p.is_file() and p.suffix != ".log" and p.name != ".config.lock"}

    def test_is_read_unchanged_and_stays_byte_exact(self):
        before = self.snapshot()
        answers = self.inv.calls(("get_servers",), ("test_servers", {"timeout": 1}),
                                 ("get_selected_server",), ("get_manual_servers",))
        self.assertEqual(sorted((r["name"], r["domain"]) for r in answers[0]["ok"]),
                         [("DE Frankfurt", "127.0.0.1"), ("NL Amsterdam", "localhost")])
        for record in answers[0]["ok"] + answers[1]["ok"]:
            self.assertNotIn("server", record)
        self.assertEqual(answers[2], {"ok": "localhost"})
        self.assertEqual(self.snapshot(), before)
        # A refresh of the same list writes the same files and entries.
        self.assertEqual(self.inv.call("update_sub"), {"ok": True})
        after = self.snapshot()
        self.assertEqual({k: v for k, v in after.items() if k.startswith("servers/")},
                         {k: v for k, v in before.items() if k.startswith("servers/")})
        config, earlier = json.loads(after["config.json"]), json.loads(before["config.json"])
        for key in ("servers", "selected_server", "sub", "manual_servers"):
            self.assertEqual(config[key], earlier[key], key)


if __name__ == "__main__":
    unittest.main()
