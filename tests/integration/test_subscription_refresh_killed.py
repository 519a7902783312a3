"""A refresh killed (SIGKILL) on entering any one of its file-system steps (each rename, folder
exchange and removal it makes, in turn) leaves a data folder from which the next run shows the
old subscription or the new one, whole: every entry has its server file, no file is left that no
entry names, the hand-added servers are kept, and nothing the killed run was writing stays (its
staging folder, the folder set aside, temporary files). Both ways of swapping the servers folder
are swept: one atomic exchange, and three renames where the file system refuses that (ecryptfs,
NFS). The kills and the refusal come from strace's syscall tampering, so a kill lands between two
steps without any timing."""
import json
import re
import shutil
import subprocess
import unittest

from kvq_harness.invoke import Invoker
from kvq_harness.subscription_lists import ServiceStubCase, encoded, entry_names, trojan

OLD = [("old1.example.net", "Old1"), ("old2.example.net", "Old2")]
NEW = [("new1.example.net", "New1"), ("new2.example.net", "New2"), ("new3.example.net", "New3")]
MANUAL = [("mine.example.net", "Mine")]
# The steps whose invocations are counted and, one at a time, turned into a kill.
STEPS = ("rename", "renameat", "renameat2", "unlink", "unlinkat", "rmdir")


def strace_works():
    if not shutil.which("strace"):
        return False
    return subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"],
                          capture_output=True).returncode == 0


def servers_of(names):
    hosts = {name: host for host, name in OLD + NEW + MANUAL}
    return sorted(hosts[name] + ".json" for name in names)


@unittest.skipUnless(strace_works(), "strace cannot trace here")
class RefreshKilledAtEveryStep(ServiceStubCase):
    def subscribed(self):
        """A data folder with the OLD subscription and the MANUAL server; the service then
        answers with NEW."""
        inv = Invoker(extra_env=self.stub.client_env())
        self.addCleanup(inv.cleanup)
        self.stub.route("/account/key", body=encoded(*(trojan(h, n) for h, n in OLD)))
        answers = inv.calls(("replace_sub", {"sub": self.stub.url("/account/key")}),
                            *(("add_server", {"s": trojan(h, n)}) for h, n in MANUAL))
        self.assertEqual(answers, [{"ok": True}] * 2)
        self.stub.route("/account/key", body=encoded(*(trojan(h, n) for h, n in NEW)))
        return inv

    def traced_refresh(self, inv, folders, *strace_options):
        """Runs update_sub under strace; the kvq-invoke's exit status. With `folders` "renames",
        the file system refuses to exchange two folders in one step."""
        no_exchange = ["-e", "inject=renameat2:error=EINVAL"] if folders == "renames" else []
        command = ["strace", "-f", "-qq", *no_exchange, *strace_options, str(inv.program)]
        return subprocess.run(command, input=json.dumps({"cmd": "update_sub", "args": {}}) + "\n",
                              capture_output=True, text=True, env=inv.env, timeout=60).returncode

    def step_counts(self, folders):
        """How many times a whole refresh enters each step, in the thread that enters it most
        (strace counts invocations thread by thread)."""
        inv = self.subscribed()
        trace = inv.root / "trace.txt"
        self.assertEqual(self.traced_refresh(inv, folders, "-o", str(trace), "-e",
                                             "trace=" + ",".join(STEPS)), 0)
        self.assertEqual(entry_names(inv.config()), [n for _, n in NEW + MANUAL])
        by_thread = {}
        for line in trace.read_text().splitlines():
            found = re.match(r"(\d+)\s+(\w+)\(", line)
            if found and found.group(2) in STEPS:
                key = (found.group(2), found.group(1))
                by_thread[key] = by_thread.get(key, 0) + 1
        counts = {}
        for (step, _), count in by_thread.items():
            counts[step] = max(counts.get(step, 0), count)
        return counts

    def assert_whole(self, inv, context):
        answer = inv.call("get_servers")
        self.assertIn("ok", answer, context)
        names = entry_names(inv.config())
        self.assertIn(names, ([n for _, n in OLD + MANUAL], [n for _, n in NEW + MANUAL]),
                      context)
        self.assertEqual(sorted(p.name for p in (inv.app_dir / "servers").iterdir()),
                         servers_of(names), context)
        self.assertEqual(sorted(p.name for p in inv.app_dir.iterdir() if p.suffix != ".log"),
                         [".config.lock", "config.json", "servers"], context)
        return names

    def test_the_next_run_has_the_old_list_or_the_new_one_whole(self):
        # "exchange": the folders swap in one step; "renames": through a third name, in three.
        for folders in ("exchange", "renames"):
            counts = self.step_counts(folders)
            outcomes = set()
            for step, count in sorted(counts.items()):
                if folders == "renames" and step == "renameat2":
                    continue  # refused whatever happens
                for invocation in range(1, count + 1):
                    context = "%s: killed entering %s number %d" % (folders, step, invocation)
                    with self.subTest(context):
                        inv = self.subscribed()
                        status = self.traced_refresh(
                            inv, folders, "-o", "/dev/null",
                            "-e", "inject=%s:signal=SIGKILL:when=%d" % (step, invocation))
                        self.assertNotEqual(status, 0, context + ": the refresh was not killed")
                        outcomes.add(tuple(self.assert_whole(inv, context)))
            # Kills early in the refresh keep the old list and late ones find the new one.
            self.assertEqual(len(outcomes), 2, (folders, outcomes))


if __name__ == "__main__":
    unittest.main()
