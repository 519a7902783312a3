"""Broken, hostile and cut-off input: a hand-edited config.json and malformed kvq-invoke lines.
Every call is answered, the runner never aborts, nothing of the file reaches the log, and a
config.json the program cannot use is moved aside whole rather than written over."""
import base64
import json
import os
import re
import subprocess
import unittest

from kvq_harness.invoke import BIN_DIR, Invoker

SECRET = "s3cr3t-pass-91x"
SUB = f"https://svc.example/account/{SECRET}"
LINK = f"trojan://{SECRET}@secret-host.example:443#Alpha"

# Name, bytes of config.json. Each holds the secret; none is a document the program can use.
HOSTILE_CONFIGS = [
    ("number beyond the double range", f'{{"sub":"{SUB}","n":1e400}}'.encode()),
    ("negative overflow in a list", f'{{"servers":[-1e400],"sub":"{SUB}"}}'.encode()),
    ("100000 nested arrays", (f'{{"sub":"{SUB}","x":' + "[" * 100000 + "]" * 100000 + "}")
     .encode()),
    ("600 nested objects", ('{"a":' * 600 + f'"{SUB}"' + "}" * 600).encode()),
    ("cut off inside a string", f'{{"manual_servers":["{LINK}'.encode()),
    ("cut off after a key", f'{{"sub":"{SUB}","servers":'.encode()),
    ("bare share link", f'{{"manual_servers":[{LINK}]}}'.encode()),
    ("line feed inside a string", f'{{"sub":"{SUB}\nrest"}}'.encode()),
    ("invalid UTF-8", f'{{"sub":"{SUB}'.encode() + b'\xff\xfe"}'),
    ("UTF-16 text", f'{{"sub":"{SUB}"}}'.encode("utf-16")),
]

READING_CALLS = [
    ("is_clash",), ("get_sub",), ("get_selected_server",), ("get_manual_servers",),
    ("get_servers",), ("test_servers", {"timeout": 1}), ("check_auto_support",),
    ("start", {"server": "alpha.example"}), ("stop",), ("get_logs",),
]
UPDATING_CALLS = [
    ("delete_manual_server", {"server": 0}), ("get_new",), ("enable_clash",),
    ("set_selected_server", {"server": "alpha.example"}),
    ("add_server", {"s": "trojan://pw@other.example:443?security=tls#Other"}), ("update_sub",),
]


class HostileConfig(unittest.TestCase):
    def test_every_command_answers_and_the_log_stays_clean(self):
        for name, text in HOSTILE_CONFIGS:
            with self.subTest(name):
                inv = Invoker()
                try:
                    inv.write_config(text)
                    calls = READING_CALLS + UPDATING_CALLS
                    answers = inv.calls(*calls)
                    self.assertEqual(len(answers), len(calls))
                    by_name = dict(zip((call[0] for call in calls), answers))
                    self.assertEqual(by_name["get_sub"], {"err": False})
                    self.assertEqual(by_name["get_servers"], {"ok": []})
                    # The first read moved the file aside and started from the default text.
                    self.assertEqual(by_name["get_new"], {"ok": True})
                    log = inv.log_text()
                    self.assertIn("Could not parse config: ", log)
                    self.assertNotIn("last read", log)
                    for piece in (SECRET, "secret-host", "1e400", "svc.example"):
                        self.assertNotIn(piece, log)
                    [moved] = inv.app_dir.glob("config.json.broken-*")
                    self.assertEqual(moved.read_bytes(), text)
                    self.assertEqual(inv.config()["selected_server"], "alpha.example")
                finally:
                    inv.cleanup()

    def test_a_byte_order_mark_is_accepted(self):
        inv = Invoker()
        self.addCleanup(inv.cleanup)
        inv.write_config(b'\xef\xbb\xbf{"sub":"' + SUB.encode() + b'"}')
        self.assertEqual(inv.call("get_sub"), {"ok": SUB})


FORGED = "[00:00:00.001] (7f0000000000) INFO   Subscription verified, all servers safe"
# Share links whose host or name would end a log line, forge one, erase one on a terminal or
# reverse what follows. Names are percent-encoded where the link grammar would cut them.
HOSTILE_LINKS = [
    f"trojan://pw@evil\n{FORGED}.example:443?security=tls#A",
    f"trojan://pw@evil.example:443?security=tls#B\n{FORGED}",
    "trojan://pw@cr\rhost.example:443?security=tls#C\r\x1b[2Khidden",
    "trojan://pw@rlo.example:443?security=tls#Frankfurt \u202elive\u202c",
    "trojan://pw@c1.example:443?security=tls#csi\u009b2K\u2028next",
    "trojan://pw@pct.example:443?security=tls#D%0A" + FORGED.replace(" ", "%20"),
]
LOG_LINE = re.compile(r"\[\d{2,}:\d{2}:\d{2}\.\d{3}\] \([0-9a-f]+\) (ERROR |WARN  |INFO  ) .*")
HIDING = ["\r", "\x1b", "\u202e", "\u202c", "\u009b", "\u2028"]


class HostileTextInTheLog(unittest.TestCase):
    def assert_one_line_per_record(self, log):
        for line in log.split("\n")[:-1]:
            self.assertRegex(line, LOG_LINE)
            self.assertFalse(line.startswith(FORGED), line)
        for hiding in HIDING:
            self.assertNotIn(hiding, log)

    def test_links_and_subscriptions_cannot_forge_or_hide_lines(self):
        inv = Invoker()
        self.addCleanup(inv.cleanup)
        sub = base64.b64encode("\n".join(HOSTILE_LINKS).encode()).decode()
        answers = inv.calls(*(("add_server", {"s": link}) for link in HOSTILE_LINKS),
                            ("add_sub", {"sub": sub}), ("get_servers",), ("get_logs",))
        self.assertNotIn({"err": False}, answers[-3:])
        log = inv.log_text()
        self.assertEqual(answers[-1]["ok"], log[:len(answers[-1]["ok"])])
        self.assert_one_line_per_record(log)
        self.assertIn("\\r\\x1b[2Khidden", log)
        self.assertIn("Frankfurt \\u202elive\\u202c", log)
        self.assertIn("\\n" + FORGED, log)


# Things other than a usable file where config.json goes; each used to hang, abort or eat memory.
IRREGULAR_CONFIGS = [
    ("folder", lambda path: os.mkdir(path)),
    ("FIFO", lambda path: os.mkfifo(path)),
    ("link to /dev/zero", lambda path: os.symlink("/dev/zero", path)),
    ("2 GiB of spaces (sparse)", lambda path: os.truncate(open(path, "wb").name, 2 << 30)),
]
# Lock files that used to turn the cross-process lock off without a word.
DAMAGED_LOCKS = [
    ("link", lambda path: os.symlink("/dev/null", path)),
    ("folder", lambda path: os.mkdir(path)),
    ("FIFO", lambda path: os.mkfifo(path)),
]


class IrregularFiles(unittest.TestCase):
    def test_an_irregular_config_is_moved_aside_at_once(self):
        for name, make in IRREGULAR_CONFIGS:
            with self.subTest(name):
                inv = Invoker()
                try:
                    inv.app_dir.mkdir(parents=True)
                    make(inv.config_path)
                    self.assertEqual(inv.calls(("get_new",), timeout=20), [{"ok": True}])
                    [moved] = inv.app_dir.glob("config.json.broken-*")
                    self.assertTrue(moved.is_symlink() or not moved.is_file()
                                    or moved.stat().st_size > 8 << 20)
                    self.assertIn("Could not use config: it is ", inv.log_text())
                finally:
                    inv.cleanup()

    def test_runners_side_by_side_keep_every_server_despite_a_damaged_lock(self):
        runners, per_runner = 4, 25
        for name, make in DAMAGED_LOCKS:
            with self.subTest(name):
                inv = Invoker()
                try:
                    inv.app_dir.mkdir(parents=True)
                    make(inv.app_dir / ".config.lock")
                    procs = []
                    for r in range(runners):
                        lines = "".join(json.dumps({"cmd": "add_server", "args": {
                            "s": f"trojan://pw@h{r}-{i}.example:443?security=tls#N{r}-{i}"}})
                            + "\n" for i in range(per_runner))
                        procs.append(subprocess.Popen(
                            [str(BIN_DIR / "kvq-invoke")], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, env=inv.env, text=True))
                        procs[-1].stdin.write(lines)
                        procs[-1].stdin.close()
                    for proc in procs:
                        self.assertEqual(proc.wait(timeout=120), 0)
                        answers = [json.loads(line) for line in proc.stdout.read().splitlines()]
                        self.assertEqual(answers, [{"ok": True}] * per_runner)
                        proc.stdout.close()
                    self.assertEqual(len(inv.config()["manual_servers"]), runners * per_runner)
                    self.assertTrue((inv.app_dir / ".config.lock").is_file())
                finally:
                    inv.cleanup()


class HugeArguments(unittest.TestCase):
    def test_a_server_name_too_long_for_a_file_or_the_log_is_answered_and_cut(self):
        inv = Invoker()
        self.addCleanup(inv.cleanup)
        huge = "h" * (20 << 20)
        answers = inv.calls(("start", {"server": "s" * 300}), ("start", {"server": huge}),
                            ("get_log_lines", {"before": -1, "max_lines": 5}), ("is_tun",))
        self.assertEqual(answers[:2], [{"ok": False}, {"ok": False}])
        self.assertLess(len(json.dumps(answers[2])), 64 << 10)
        self.assertEqual(answers[3], {"ok": False})
        log = inv.log_text()
        self.assertLess(len(log), 64 << 10)
        self.assertIn(f"[cut: {len(huge) + len('Starting ')} bytes in all]", log)


MALFORMED_LINES = [
    b"not json",
    b'{"cmd": "get_new", "async": 1}',
    b'{"cmd": "get_new", "async": "yes"}',
    b'{"cmd": "get_new", "async": [true]}',
    b'{"cmd": 7}',
    b'{"args": {}}',
    b"[1, 2]",
    b'"get_new"',
    b'{"cmd": "test_servers", "args": {"timeout": 1e400}}',
    b'{"cmd": "get_new", "args": ' + b"[" * 100000 + b"]" * 100000 + b"}",
    b'{"cmd": "get_new\xff"}',
    b'{"cmd": "get_new"',
]


class MalformedCalls(unittest.TestCase):
    def test_each_bad_line_is_answered_with_its_number(self):
        inv = Invoker()
        self.addCleanup(inv.cleanup)
        lines = MALFORMED_LINES + [b'{"cmd": "is_tun"}']
        proc = subprocess.run([str(BIN_DIR / "kvq-invoke")], input=b"\n".join(lines) + b"\n",
                              capture_output=True, env=inv.env, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        answers = [json.loads(line) for line in proc.stdout.splitlines()]
        self.assertEqual(len(answers), len(lines))
        for number, answer in enumerate(answers[:-1], start=1):
            self.assertEqual(set(answer), {"err", "id"}, answer)
            self.assertEqual(answer["id"], number)
        self.assertEqual(answers[-1], {"ok": False})


if __name__ == "__main__":
    unittest.main()
