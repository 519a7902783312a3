"""A latency test of many silent servers under a low open-files limit leaves descriptors for the
rest of the program: other commands answer right meanwhile and config.json is kept."""
import json
import os
import resource
import subprocess
import time
import unittest

from kvq_harness.invoke import BIN_DIR, Invoker
from kvq_harness.listeners import SilentListener

OPEN_FILES = 256       # soft and hard: start-up cannot raise it
SERVERS = 1500         # far more than the limit
TEST_SECONDS = 4


def low_open_files_limit():
    resource.setrlimit(resource.RLIMIT_NOFILE, (OPEN_FILES, OPEN_FILES))


class DescriptorReserve(unittest.TestCase):
    def setUp(self):
        self.silent = SilentListener()
        self.addCleanup(self.silent.close)
        self.inv = Invoker()
        self.addCleanup(self.inv.cleanup)
        self.config = {
            "new": False, "is_clash": False, "manual_servers": ["trojan://pw@a.example:443#A"],
            "selected_server": "", "sub": "https://svc.example/account/key-1234",
            "servers": [{f"S{i}": {"domain": "127.0.0.1", "port": self.silent.port}}
                        for i in range(SERVERS)],
        }
        self.inv.write_config(json.dumps(self.config))
        self.proc = subprocess.Popen([str(BIN_DIR / "kvq-invoke")], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                     env=self.inv.env, preexec_fn=low_open_files_limit)
        self.addCleanup(self.finish)
        self.async_answers = []

    def finish(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            stream.close()

    def send(self, name, args=None, is_async=False):
        line = {"cmd": name, "args": args or {}, "async": is_async}
        self.proc.stdin.write(json.dumps(line) + "\n")
        self.proc.stdin.flush()

    def next_sync_answer(self):
        while True:
            line = self.proc.stdout.readline()
            self.assertTrue(line, "kvq-invoke ended")
            answer = json.loads(line)
            if "id" not in answer:
                return answer
            self.async_answers.append(answer)

    def call(self, name, args=None):
        self.send(name, args)
        return self.next_sync_answer()

    def open_descriptors(self):
        return len(os.listdir(f"/proc/{self.proc.pid}/fd"))

    def wait_for_probes_to_hold_descriptors(self):
        deadline = time.monotonic() + TEST_SECONDS - 1
        while time.monotonic() < deadline:
            if self.open_descriptors() >= OPEN_FILES // 2:
                return
            time.sleep(0.02)
        self.fail("the latency test never held many descriptors")

    def test_other_commands_work_while_the_probes_wait(self):
        self.assertEqual(self.call("is_tun"), {"ok": False})  # start-up is done
        self.send("test_servers", {"timeout": TEST_SECONDS}, is_async=True)
        self.wait_for_probes_to_hold_descriptors()
        during = [
            self.call("get_sub"),
            self.call("set_selected_server", {"server": "127.0.0.1"}),
            self.call("get_selected_server"),
            self.call("get_new"),
            self.call("get_manual_servers"),
            self.call("is_clash"),
        ]
        still_testing = not self.async_answers
        self.proc.stdin.close()
        self.async_answers += [json.loads(line) for line in self.proc.stdout]
        self.proc.wait(timeout=30)

        self.assertTrue(still_testing, "the calls came after the latency test ended")
        self.assertEqual(during, [
            {"ok": self.config["sub"]}, {"ok": None}, {"ok": "127.0.0.1"}, {"ok": False},
            {"ok": self.config["manual_servers"]}, {"ok": False},
        ])
        self.assertEqual(self.proc.returncode, 0)
        [tested] = self.async_answers
        self.assertEqual(len(tested["ok"]), SERVERS)
        self.assertEqual({record["speed"] for record in tested["ok"]}, {-1})
        self.assertEqual(self.inv.config(), {**self.config, "selected_server": "127.0.0.1"})
        log = self.inv.log_text()
        for line in ("Could not read config", "Wrote all to config file", "Could not write"):
            self.assertNotIn(line, log)


if __name__ == "__main__":
    unittest.main()
