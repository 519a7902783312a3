"""Start-up and the small commands through kvq-invoke, as the UI would call them."""
import json
import os
import re
import subprocess
import time
import unittest
from datetime import date

from kvq_harness.invoke import BIN_DIR, Invoker

LOG_LINE = re.compile(r"\[\d{2,}:\d{2}:\d{2}\.\d{3}\] \([0-9a-f]+\) (INFO  |ERROR |WARN  ) .*")


class StartUp(unittest.TestCase):
    def setUp(self):
        self.inv = Invoker()

    def tearDown(self):
        self.inv.cleanup()

    def test_first_start_creates_folders_and_log_but_no_config(self):
        self.assertEqual(self.inv.run_lines([]), [])
        app = self.inv.app_dir
        self.assertTrue((app / "servers").is_dir())
        self.assertTrue((app / f"{date.today():%Y-%m-%d}.log").is_file())
        self.assertFalse((app / "config.json").exists())
        self.assertEqual(oct(app.stat().st_mode & 0o777), "0o700")

    def test_second_start_empties_todays_log_only(self):
        self.inv.calls(("get_manual_servers",))
        old = self.inv.app_dir / "2001-01-01.log"
        old.write_text("an older day\n")
        self.assertIn("Getting manual servers", self.inv.log_text())
        self.inv.run_lines([])
        self.assertEqual(self.inv.log_text(), "")
        self.assertEqual(old.read_text(), "an older day\n")

    def test_relative_xdg_data_home_falls_back_to_home(self):
        self.inv.env["XDG_DATA_HOME"] = "relative/path"
        self.inv.run_lines([])
        self.assertTrue((self.inv.root / ".local/share/com.kvq.dev/servers").is_dir())

    def test_log_that_cannot_be_created_ends_start_up(self):
        (self.inv.app_dir / f"{date.today():%Y-%m-%d}.log").mkdir(parents=True)
        proc = subprocess.run([str(BIN_DIR / "kvq-invoke")], input="", capture_output=True,
                              text=True, env=self.inv.env, timeout=30)
        self.assertNotEqual(proc.returncode, 0)
        self.assertTrue(proc.stderr.startswith("ERROR: Could not create logger"), proc.stderr)


class Commands(unittest.TestCase):
    def setUp(self):
        self.inv = Invoker()

    def tearDown(self):
        self.inv.cleanup()

    def test_answers_to_the_letter(self):
        table = [
            (("get_new", {"anything": [1]}), {"ok": True}),
            (("get_new",), {"ok": False}),
            (("is_clash",), {"ok": False}),
            (("enable_clash",), {"ok": None}),
            (("is_clash",), {"ok": True}),
            (("is_tun",), {"ok": False}),
            (("check_permissions",), {"ok": True}),
            (("get_sub",), {"err": False}),
            (("get_selected_server",), {"ok": ""}),
            (("set_selected_server", {"server": "a\\b"}), {"ok": None}),
            (("get_selected_server",), {"ok": "a\\\\b"}),
            (("set_selected_server", {"server": 7}),
             {"err": "invalid args `server` for command `set_selected_server`: "
                     "invalid type: integer `7`, expected a string"}),
            (("start", {}), {"err": "invalid args `server` for command `start`: "
                                    "command start missing required key server"}),
            (("Stop",), {"err": "command Stop not found"}),
            (("get_manual_servers",), {"ok": []}),
            (("delete_manual_server", {"server": 0}), {"ok": None}),
            (("clear",), {"ok": None}),
            (("get_new",), {"ok": True}),
        ]
        answers = self.inv.calls(*[call for call, _ in table])
        for (call, expected), got in zip(table, answers):
            self.assertEqual(got, expected, call)

    def test_async_calls_carry_their_line_number(self):
        lines = [json.dumps({"cmd": "is_clash", "async": True}),
                 "",
                 json.dumps({"cmd": "get_new", "args": {}, "async": True}),
                 "not json",
                 json.dumps({"cmd": "is_tun"})]
        out = self.inv.run_lines(lines)
        by_id = {line.get("id"): line for line in out if "id" in line}
        self.assertEqual(by_id[1], {"id": 1, "ok": False})
        self.assertEqual(by_id[3], {"id": 3, "ok": True})
        self.assertIn("err", by_id[4])
        self.assertIn({"ok": False}, out)
        self.assertEqual(len(out), 4)

    def test_logs_hold_formatted_lines_of_the_calls(self):
        out = self.inv.calls(("get_manual_servers",), ("get_logs",))
        text = out[1]["ok"]
        lines = text.split("\n")
        self.assertEqual(lines[-1], "")
        for line in lines[:-1]:
            self.assertRegex(line, LOG_LINE)
        self.assertTrue(lines[0].startswith("[00:00:00."), lines[0])
        self.assertIn("INFO   Getting manual servers", text)

    def test_config_file_is_private_and_compact(self):
        self.inv.calls(("get_new",))
        path = self.inv.config_path
        self.assertEqual(oct(path.stat().st_mode & 0o777), "0o600")
        self.assertEqual(path.read_text(),
                         '{"auto_support":false,"clash":false,"manual_servers":[],"new":false,'
                         '"selected_server":"","servers":[],"sub":"","tun":false}')

    def test_unknown_keys_survive_updates(self):
        self.inv.write_config('{"zeta": {"b": 1, "a": "/é"}, "sub": "https://x.example/account/k"}')
        self.inv.calls(("enable_clash",), ("set_selected_server", {"server": "s"}))
        self.assertEqual(self.inv.config_path.read_text(),
                         '{"is_clash":true,"selected_server":"s",'
                         '"sub":"https://x.example/account/k","zeta":{"a":"/é","b":1}}')
        self.assertNotIn("x.example/account/k", self.inv.log_text())


if __name__ == "__main__":
    unittest.main()
