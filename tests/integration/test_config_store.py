"""The configuration store through kvq-invoke: a hand-broken config.json is moved aside (never
written over) and the user is told once; updates from two processes at once lose nothing; an
edit made outside a running process is seen by its next command."""
import json
import re
import stat
import subprocess
import threading
import unittest

from kvq_harness.invoke import BIN_DIR, Invoker
from kvq_harness.session import InvokeSession

SECRET = "k-7f3a9"
SUB = f"https://svc.example/account/{SECRET}"
MOVED_NAME = re.compile(r"config\.json\.broken-\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}(-\d+)?")
FRESH_AFTER_GET_NEW = ('{"auto_support":false,"clash":false,"manual_servers":[],"new":false,'
                       '"selected_server":"","servers":[],"sub":"","tun":false}')

# Name, bytes of config.json: none is a document the program can use.
BROKEN_CONFIGS = [
    ("stray comma", f'{{"sub":"{SUB}","selected_server":"a.example",}}'.encode()),
    ("cut off", f'{{"sub":"{SUB}","manual_servers":["trojan://pw@'.encode()),
    ("not UTF-8", f'{{"sub":"{SUB}","note":"'.encode() + b'\xe9t\xe9"}'),
    ("empty file", b""),
    ("a JSON array", f'[{{"sub":"{SUB}"}}]'.encode()),
    ("null", b"null"),
]


def moved_aside(inv):
    return sorted(p for p in inv.app_dir.iterdir() if p.name.startswith("config.json.broken-"))


class BrokenConfig(unittest.TestCase):
    def test_moved_aside_told_once_and_started_afresh(self):
        for name, text in BROKEN_CONFIGS:
            with self.subTest(name):
                inv = Invoker()
                try:
                    inv.write_config(text)
                    answers = inv.calls(("take_config_notice",), ("get_sub",),
                                        ("take_config_notice",), ("get_new",))
                    [moved] = moved_aside(inv)
                    self.assertRegex(moved.name, MOVED_NAME)
                    self.assertEqual(moved.read_bytes(), text)
                    self.assertEqual(stat.S_IMODE(moved.stat().st_mode), 0o600)
                    self.assertEqual(answers, [{"ok": str(moved)}, {"err": False}, {"ok": None},
                                               {"ok": True}])
                    self.assertEqual(inv.config_path.read_text(), FRESH_AFTER_GET_NEW)
                    log = inv.log_text()
                    self.assertIn(f'Moved the config that could not be used to "{moved}"', log)
                    self.assertNotIn(SECRET, log)
                    # A later start has nothing to tell.
                    self.assertEqual(inv.call("take_config_notice"), {"ok": None})
                finally:
                    inv.cleanup()

    def test_a_usable_file_is_left_where_it_is(self):
        # A folder, link or FIFO in its place is moved aside: see test_hostile_input.
        inv = Invoker()
        try:
            inv.write_config({"sub": SUB})
            answers = inv.calls(("take_config_notice",), ("get_sub",),
                                ("set_selected_server", {"server": "b.example"}))
            self.assertEqual(answers, [{"ok": None}, {"ok": SUB}, {"ok": None}])
            self.assertEqual(moved_aside(inv), [])
            self.assertEqual(inv.config(), {"sub": SUB, "selected_server": "b.example"})
        finally:
            inv.cleanup()


class TwoProcesses(unittest.TestCase):
    def setUp(self):
        self.inv = Invoker()
        self.addCleanup(self.inv.cleanup)

    def test_concurrent_updates_lose_nothing(self):
        per_process = 60
        links = [[f"trojan://pw@h{p}-{i}.example:443?security=tls#S{p}-{i}"
                  for i in range(per_process)] for p in range(2)]
        results = [None, None]

        def add_all(p):
            results[p] = self.inv.calls(*[("add_server", {"s": link}) for link in links[p]],
                                        timeout=300)

        self.inv.call("get_new")  # the file exists before both start
        runners = [threading.Thread(target=add_all, args=(p,)) for p in range(2)]
        for runner in runners:
            runner.start()
        for runner in runners:
            runner.join()
        for answers in results:
            self.assertEqual(answers, [{"ok": True}] * per_process)
        config = self.inv.config()
        self.assertCountEqual(config["manual_servers"], links[0] + links[1])
        names = [next(iter(entry)) for entry in config["servers"]]
        self.assertCountEqual(names, [f"S{p}-{i}" for p in range(2) for i in range(per_process)])

    def test_a_running_process_sees_changes_made_outside_it(self):
        with InvokeSession(self.inv) as session:
            self.assertEqual(session.call("get_selected_server"), {"ok": ""})
            self.assertEqual(self.inv.call("set_selected_server", {"server": "other.example"}),
                             {"ok": None})
            self.assertEqual(session.call("get_selected_server"), {"ok": "other.example"})
            config = self.inv.config()
            config["selected_server"] = "by-hand.example"
            self.inv.write_config(config)
            self.assertEqual(session.call("get_selected_server"), {"ok": "by-hand.example"})
            self.assertEqual(session.call("set_selected_server", {"server": "s.example"}),
                             {"ok": None})
        self.assertEqual(self.inv.config()["selected_server"], "s.example")


if __name__ == "__main__":
    unittest.main()
