"""A refresh killed (SIGKILL) on entering any one of its file-system steps (each rename, folder
exchange and removal it makes, in turn), or one whose step fails there (EIO), leaves a data
folder from which the next run shows the old subscription or the new one, whole: every entry has
its server file, no file is left that no entry names, the hand-added servers are kept, and
nothing the refresh was writing stays (its staging folder, the folder set aside, temporary
files). A refresh that answers success has the new list, one that answers failure the old one.
Both ways of swapping the servers folder are swept: one atomic exchange, and three renames where
the file system refuses that. A share link or subscription added (add_server, add_sub) whose
server file, entries or stored text fail to be written answers failure. The kills, failures and
refusal come from strace's syscall tampering, so each lands between two steps without any
timing."""
import json
import re
import unittest

from kvq_harness.invoke import Invoker
from kvq_harness.subscription_lists import ServiceStubCase, encoded, entry_names, trojan
from kvq_harness.tampering import strace_works, tampered_run

OLD = [("old1.example.net", "Old1"), ("old2.example.net", "Old2")]
NEW = [("new1.example.net", "New1"), ("new2.example.net", "New2"), ("new3.example.net", "New3")]
MANUAL = [("mine.example.net", "Mine")]
# The steps whose invocations are counted and, one at a time, turned into a kill or a failure.
STEPS = ("rename", "renameat", "renameat2", "unlink", "unlinkat", "rmdir")
# "exchange": the folders swap in one step; "renames": through a third name, in three, as where
# the file system refuses the exchange (ecryptfs, NFS).
FOLDERS = ("exchange", "renames")
REFRESH = {"cmd": "update_sub", "args": {}}


def servers_of(names):
    hosts = {name: host for host, name in OLD + NEW + MANUAL}
    return sorted(hosts[name] + ".json" for name in names)


@unittest.skipUnless(strace_works(), "strace cannot trace here")
class RefreshInterruptedAtEveryStep(ServiceStubCase):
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

    def traced(self, inv, folders, *strace_options, call=REFRESH, trace="/dev/null"):
        """Runs `call` under strace. With `folders` "renames", the file system refuses to
        exchange two folders in one step."""
        no_exchange = ["-e", "inject=renameat2:error=EINVAL"] if folders == "renames" else []
        return tampered_run(inv.program, [json.dumps(call)], inv.env, *no_exchange,
                            *strace_options, trace=trace)

    def each_step(self, folders, call=REFRESH):
        """(step, invocation) for every step the whole `call` enters, counted in the thread that
        enters it most (strace counts invocations thread by thread)."""
        inv = self.subscribed()
        trace = inv.root / "trace.txt"
        run = self.traced(inv, folders, "-e", "trace=" + ",".join(STEPS), call=call, trace=trace)
        self.assertEqual(json.loads(run.stdout.split("\n")[0]), {"ok": True}, run.stderr)
        by_thread = {}
        for line in trace.read_text().splitlines():
            found = re.match(r"(\d+)\s+(\w+)\(", line)
            if found and found.group(2) in STEPS:
                key = (found.group(2), found.group(1))
                by_thread[key] = by_thread.get(key, 0) + 1
        counts = {}
        for (step, _), count in by_thread.items():
            counts[step] = max(counts.get(step, 0), count)
        for step, count in sorted(counts.items()):
            if folders == "renames" and step == "renameat2":
                continue  # refused whatever happens
            for invocation in range(1, count + 1):
                yield step, invocation

    def assert_whole(self, inv, context):
        """The list the next run finds (its names), checked to be one of the two, whole."""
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

    def sweep(self, tampering, check, in_a_row=1):
        """For each way of swapping: the refresh tampered with (strace's `tampering`) at each step
        in turn, and at the next `in_a_row` - 1 of its kind, on a folder of its own; yields
        (folders, the set of what `check` found)."""
        for folders in FOLDERS:
            found = set()
            for step, invocation in self.each_step(folders):
                when = "%d..%d" % (invocation, invocation + in_a_row - 1)
                context = "%s: %s entering %s %s" % (folders, tampering, step, when)
                with self.subTest(context):
                    inv = self.subscribed()
                    run = self.traced(inv, folders, "-e",
                                      "inject=%s:%s:when=%s" % (step, tampering, when))
                    found.add(check(inv, run, context))
            yield folders, found

    def test_the_next_run_has_the_old_list_or_the_new_one_whole(self):
        def killed(inv, run, context):
            self.assertNotEqual(run.returncode, 0, context + ": the refresh was not killed")
            return tuple(self.assert_whole(inv, context))

        for folders, outcomes in self.sweep("signal=SIGKILL", killed):
            # Kills early in the refresh keep the old list and late ones find the new one.
            self.assertEqual(len(outcomes), 2, (folders, outcomes))

    def test_a_step_that_fails_leaves_the_list_the_answer_names(self):
        def failed(inv, run, context):
            answer = json.loads(run.stdout.split("\n")[0])
            self.assertIn(answer, ({"ok": True}, {"err": False}), context)
            expected = NEW if answer == {"ok": True} else OLD
            self.assertEqual(self.assert_whole(inv, context), [n for _, n in expected + MANUAL],
                             context)
            return json.dumps(answer)

        # One step failing, and two of a kind in a row (a step, then the one undoing it).
        for in_a_row in (1, 2):
            for folders, answers in self.sweep("error=EIO", failed, in_a_row):
                # A removal that fails after the swap is tidied later; a failed write is an error.
                self.assertEqual(answers, {'{"ok": true}', '{"err": false}'}, folders)


    def test_an_import_that_could_not_write_a_file_or_its_entries_answers_failure(self):
        added = trojan("mine2.example.net", "Mine2")
        sub = self.stub.url("/account/key")
        # (the call, what config.json holds once the call is complete)
        cases = [({"cmd": "add_server", "args": {"s": added}},
                  lambda config: (entry_names(config) == [n for _, n in OLD + MANUAL] + ["Mine2"]
                                  and config["manual_servers"][-1] == added)),
                 # add_sub stores the text, then appends the list and the hand-added servers
                 ({"cmd": "add_sub", "args": {"sub": sub}},
                  lambda config: (entry_names(config) == [n for _, n in OLD + MANUAL + NEW + MANUAL]
                                  and config["sub"] == sub))]
        for call, complete in cases:
            for step, invocation in self.each_step("exchange", call):
                if step != "rename":
                    continue  # every file and entry is written through a rename
                context = "%s: rename number %d fails" % (call["cmd"], invocation)
                with self.subTest(context):
                    inv = self.subscribed()
                    run = self.traced(inv, "exchange", "-e",
                                      "inject=rename:error=EIO:when=%d" % invocation, call=call)
                    answer = json.loads(run.stdout.split("\n")[0])
                    config = inv.config()
                    self.assertIn(answer, ({"ok": True}, {"err": False}), context)
                    self.assertEqual(answer == {"ok": True}, complete(config),
                                     (context, answer, config))


if __name__ == "__main__":
    unittest.main()
