# ctest-resource-lock: proxy_ports
"""The subscription refreshed by itself (the step the desktop program's timer runs, called here
as refresh_if_due through kvq-invoke) against the HTTPS stand-in of the service: due a day after
the last success or after the service's profile-update-interval, stored in config.json; a failed
refresh changes nothing and is tried again; a connected server is kept, restarted on its new file,
or ended cleanly when it left the list."""
import tempfile
import threading
import time
import unittest
from pathlib import Path

from kvq_harness.invoke import Invoker
from kvq_harness.proxy_chain import PageServer, TrojanServer, fetch, port_open, wait_until
from kvq_harness.service_stub import ServiceStub
from kvq_harness.subscription_lists import ServiceStubCase, encoded, entry_names, trojan
from kvq_harness.session import InvokeSession

HOUR = 3600


OLD_LIST = encoded(trojan("old.example.net", "Old"))
NEW_LIST = encoded(trojan("new.example.net", "New"))


class AutomaticRefresh(ServiceStubCase):
    def setUp(self):
        self.inv = Invoker(extra_env=self.stub.client_env())
        self.addCleanup(self.inv.cleanup)
        self.path = "/account/%s" % self.id().rsplit(".", 1)[-1]
        self.url = self.stub.url(self.path)

    def subscribed(self, updated_ago_hours, hours=None):
        """Subscribed to OLD_LIST, the last refresh `updated_ago_hours` ago."""
        self.stub.route(self.path, body=OLD_LIST)
        self.assertEqual(self.inv.call("replace_sub", {"sub": self.url}), {"ok": True})
        config = self.inv.config()
        config["sub_updated_at"] = int(time.time() - updated_ago_hours * HOUR)
        if hours is not None:
            config["sub_update_hours"] = hours
        self.inv.write_config(config)

    def requests_made(self):
        return sum(1 for path, _ in self.stub.requests if path == self.path)

    def test_due_a_day_after_the_last_refresh_or_at_once_when_never_recorded(self):
        cases = [  # (label, hours since the last refresh or None for never, refreshed)
            ("overdue", 25, True),
            ("never recorded: due at once", None, True),
            ("refreshed an hour ago", 1, False),
            ("recorded a year ahead: counted from now", -365 * 24, False),
        ]
        for label, ago, refreshed in cases:
            with self.subTest(label):
                self.subscribed(ago if ago is not None else 0)
                if ago is None:
                    config = self.inv.config()
                    del config["sub_updated_at"]
                    self.inv.write_config(config)
                self.stub.route(self.path, body=NEW_LIST)
                asked = self.requests_made()
                answer = self.inv.call("refresh_if_due")
                config = self.inv.config()
                if refreshed:
                    self.assertEqual(answer, {"ok": "refreshed"})
                    self.assertEqual(entry_names(config), ["New"])
                    self.assertAlmostEqual(config["sub_updated_at"], time.time(), delta=60)
                    self.assertEqual(config["sub_update_hours"], 24)
                else:
                    self.assertEqual(answer, {"ok": "not_due"})
                    self.assertEqual(self.requests_made(), asked)
                    self.assertEqual(entry_names(config), ["Old"])
                    if ago < 0:  # stored back as now, so that the count starts
                        self.assertAlmostEqual(config["sub_updated_at"], time.time(), delta=60)

    def test_the_interval_header_is_honoured_within_a_week(self):
        cases = [("6", 6), (" 12 ", 12), ("0", 1), ("500", 168), ("soon", 24), (None, 24)]
        for header, hours in cases:
            with self.subTest(header=header):
                self.subscribed(25)
                headers = {"profile-update-interval": header} if header is not None else None
                self.stub.route(self.path, body=NEW_LIST, headers=headers)
                self.assertEqual(self.inv.call("refresh_if_due"), {"ok": "refreshed"})
                self.assertEqual(self.inv.config()["sub_update_hours"], hours)
        # Six hours asked: due after six, not after five.
        for ago, answer in [(5, "not_due"), (7, "refreshed")]:
            self.subscribed(ago, hours=6)
            self.assertEqual(self.inv.call("refresh_if_due"), {"ok": answer})

    def test_a_refresh_while_the_service_is_down_changes_nothing_and_is_tried_again(self):
        self.subscribed(25)
        before = {p: p.read_bytes() for p in self.inv.app_dir.rglob("*")
                  if p.is_file() and p.suffix != ".log"}
        self.stub.route(self.path, status=503, body="maintenance")
        self.assertEqual(self.inv.call("refresh_if_due"), {"ok": "failed"})
        after = {p: p.read_bytes() for p in self.inv.app_dir.rglob("*")
                 if p.is_file() and p.suffix != ".log"}
        self.assertEqual(after, before)
        self.stub.route(self.path, body=NEW_LIST)
        self.assertEqual(self.inv.call("refresh_if_due"), {"ok": "refreshed"})
        self.assertEqual(entry_names(self.inv.config()), ["New"])

    def test_the_page_hears_why_a_refresh_failed_until_one_succeeds(self):
        def refresh(session):
            """refresh_if_due's answer and the subscription_refresh events that came with it."""
            session._write({"cmd": "refresh_if_due", "args": {}})
            told = []
            while "event" in (line := session._read()):
                if line["event"] == "subscription_refresh":
                    told.append(line["payload"])
            return line, told

        refused = ("Could not reach the service: the connection was refused. Check your "
                   "connection and try again.")
        steps = [  # (label, stored address, answer, what the page is told)
            ("not a list", None, "failed", {"ok": False, "error": False}),
            ("unreachable", "https://127.0.0.1:9/account/x", "failed",
             {"ok": False, "error": {"kind": "unreachable", "sentence": refused}}),
            ("refreshed", None, "refreshed", {"ok": True}),
        ]
        self.subscribed(25)
        self.stub.route(self.path, status=404)
        with InvokeSession(self.inv, events=True) as session:
            for label, address, answer, told in steps:
                with self.subTest(label):
                    if label == "refreshed":
                        self.stub.route(self.path, body=NEW_LIST)
                    self.inv.write_config({**self.inv.config(), "sub": address or self.url})
                    self.assertEqual(refresh(session), ({"ok": answer}, [told]))

    def test_a_refresh_by_hand_under_way_leaves_the_due_one_nothing_to_do(self):
        self.subscribed(25)
        held = threading.Event()
        self.addCleanup(held.set)
        self.stub.route(self.path, body=NEW_LIST, hold=held)
        asked = self.requests_made()
        with InvokeSession(self.inv) as session:
            by_hand = session.send("update_sub")
            self.assertTrue(wait_until(lambda: self.requests_made() == asked + 1))
            due = session.send("refresh_if_due")
            time.sleep(0.3)  # the due refresh gets going while the one by hand downloads
            held.set()
            answers = session.answers(2)
        self.assertEqual((answers[by_hand]["ok"], answers[due]["ok"]), (True, "not_due"))
        self.assertEqual(self.requests_made(), asked + 1)
        self.assertEqual(entry_names(self.inv.config()), ["New"])

    def test_a_manual_subscription_has_nothing_to_fetch(self):
        self.assertEqual(self.inv.call("add_sub", {"sub": OLD_LIST}), {"ok": True})
        self.assertEqual(self.inv.call("refresh_if_due"), {"ok": "nothing_to_fetch"})


class RefreshWhileConnected(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="kvq-refresh-conn-"))
        self.stub = ServiceStub(self.folder / "stub").start()
        self.addCleanup(self.stub.stop)
        self.page = PageServer("through the refreshed server")
        self.addCleanup(self.page.stop)
        self.peers = []
        for number in range(2):
            (self.folder / str(number)).mkdir()
            peer = TrojanServer(self.folder / str(number), self.stub.tls, "refresh-secret", self.page.port)
            self.addCleanup(peer.stop)
            self.peers.append(peer)
        self.inv = Invoker(extra_env=self.stub.client_env())
        self.addCleanup(self.inv.cleanup)
        self.assertFalse(port_open(61000) or port_open(61001), "the proxy ports are taken")

    def test_the_connection_is_kept_restarted_on_a_new_file_or_ended_when_the_server_left(self):
        url = self.stub.url("/account/connected")
        other = trojan("other.example.net", "Other")
        self.stub.route("/account/connected", body=encoded(self.peers[0].link("Local")))
        with InvokeSession(self.inv) as session:
            self.assertEqual(session.call("replace_sub", {"sub": url}), {"ok": True})
            self.assertEqual(session.call("start", {"server": "localhost"}), {"ok": True})
            steps = [  # (label, new list, still serving, restarted)
                ("same file", encoded(self.peers[0].link("Local"), other), True, False),
                ("new file", encoded(self.peers[1].link("Local")), True, True),
                ("server left", encoded(other), False, False),
            ]
            for label, body, serving, restarted in steps:
                with self.subTest(label):
                    restarts = self.inv.log_text().count("Restarting the connection")
                    self.stub.route("/account/connected", body=body)
                    self.inv.write_config({**self.inv.config(), "sub_updated_at": 0})
                    self.assertEqual(session.call("refresh_if_due"), {"ok": "refreshed"})
                    state = session.call("get_connection")["ok"]
                    self.assertEqual(state["serving"], serving, state)
                    self.assertEqual(self.inv.log_text().count("Restarting the connection"),
                                     restarts + restarted)
                    if serving:
                        self.assertEqual(state["server"], "localhost")
                        self.assertEqual(fetch(self.page.url, http_proxy=61001),
                                         "through the refreshed server")
                    else:
                        self.assertIn("no longer in the subscription", state["problem"])
                        self.assertTrue(wait_until(lambda: not port_open(61001)))

    def test_a_disconnect_during_a_refresh_does_not_wait_for_the_download(self):
        path = "/account/held"
        url = self.stub.url(path)
        for command, args, answer in [("refresh_if_due", {}, "refreshed"),  # by itself
                                      ("update_sub", {}, True),  # the user's refresh
                                      ("replace_sub", {"sub": url}, True)]:  # a new address
            with self.subTest(command), InvokeSession(self.inv) as session:
                self.stub.route(path, body=encoded(self.peers[0].link("Local")))
                self.assertEqual(session.call("replace_sub", {"sub": url}), {"ok": True})
                self.assertEqual(session.call("start", {"server": "localhost"}), {"ok": True})
                held = threading.Event()
                self.addCleanup(held.set)
                self.stub.route(path, body=encoded(self.peers[1].link("Local")), hold=held)
                self.inv.write_config({**self.inv.config(), "sub_updated_at": 0})
                asked = sum(1 for asked, _ in self.stub.requests if asked == path)
                refresh = session.send(command, args)
                self.assertTrue(wait_until(
                    lambda: sum(1 for asked, _ in self.stub.requests if asked == path) > asked))
                stop = session.send("stop")
                self.assertEqual(list(session.answers(1)), [stop], "the stop waited for the download")
                self.assertTrue(wait_until(lambda: not port_open(61001)))
                held.set()
                self.assertEqual(session.answers(1)[refresh]["ok"], answer)
                self.assertFalse(session.call("get_connection")["ok"]["serving"])
        self.assertNotIn("Restarting the connection", self.inv.log_text())

if __name__ == "__main__":
    unittest.main()
