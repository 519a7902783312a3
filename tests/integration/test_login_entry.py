"""The autostart entry, written through kvq-invoke (it starts `kvq` in kvq-invoke's folder, a
recorder here) and run by a real launcher (GLib's, through `gio launch`): a path with spaces,
quotes, shell characters, a line feed or a tab starts exactly that file with the one argument
--started-at-login; a path an entry cannot hold faithfully is refused with the reason, and no
entry is written. get_autorun reads on only for an entry that really starts the program."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from kvq_harness.invoke import BIN_DIR, Invoker
from kvq_harness.session import InvokeSession

ENTRY = Path("autostart") / "com.kvq.dev.desktop"


class LoginEntry(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="kvq-login-"))
        self.addCleanup(shutil.rmtree, self.root, True)
        self.record = self.root / "record"

    def install(self, folder_name):
        """kvq-invoke copied into a folder of that name, beside a `kvq` that records how it was
        run; the Invoker that runs the copy."""
        folder = self.root / "programs" / folder_name
        folder.mkdir(parents=True)
        program = shutil.copy2(BIN_DIR / "kvq-invoke", folder / "kvq-invoke")
        (folder / "kvq").write_text("#!/bin/sh\nprintf '%%s\\0' \"$0\" \"$@\" > '%s'\n"
                                    % self.record)
        (folder / "kvq").chmod(0o755)
        inv = Invoker({"XDG_CONFIG_HOME": str(self.root / "config")}, program=program)
        self.addCleanup(inv.cleanup)
        return folder, inv

    @property
    def entry(self):
        return self.root / "config" / ENTRY

    def launched(self):
        """What the launcher ran for the entry: [program, arguments...]."""
        self.record.unlink(missing_ok=True)
        run = subprocess.run(["gio", "launch", str(self.entry)], capture_output=True, text=True,
                             timeout=30)
        self.assertEqual(run.returncode, 0, run.stderr)
        for _ in range(100):
            if self.record.exists() and self.record.read_bytes().endswith(b"\0"):
                break
            time.sleep(0.05)
        return [os.fsdecode(word) for word in self.record.read_bytes().split(b"\0")[:-1]]

    def test_the_entry_starts_exactly_the_program_or_is_refused_with_the_reason(self):
        accepted = ["My Apps", "a$b\\c `t` \"q\" 'single' #h ~t (p) <>|&;*?", "line\nbreak",
                    "tab\there", "caf\u00e9"]
        refused = [("k=v", "holds '='"), (os.fsdecode(b"\xff"), "is not valid UTF-8"),
                   ("50%c %f", "holds '%'")]
        for name in accepted:
            with self.subTest(name):
                folder, inv = self.install(name)
                self.assertEqual(inv.calls(("enable_start_at_login",), ("get_autorun",))[0],
                                 {"ok": True})
                check = subprocess.run(["desktop-file-validate", str(self.entry)],
                                       capture_output=True, text=True)
                self.assertEqual((check.returncode, check.stdout + check.stderr), (0, ""))
                self.assertEqual(self.launched(), [str(folder / "kvq"), "--started-at-login"])
                self.assertTrue(inv.call("get_autorun")["ok"]["start_at_login"])
                self.assertEqual(inv.call("disable_start_at_login"), {"ok": False})
                self.assertFalse(self.entry.exists())
        for name, reason in refused:
            with self.subTest(name):
                _, inv = self.install(name)
                answer = inv.call("enable_start_at_login")
                self.assertIn(reason, answer.get("err", ""), answer)
                self.assertFalse(self.entry.exists())
                self.assertFalse(inv.call("get_autorun")["ok"]["start_at_login"])

    def test_a_program_replaced_while_running_writes_the_installed_path(self):
        folder, inv = self.install("installed")
        with InvokeSession(inv) as session:
            running = folder / "kvq-invoke"
            running.unlink()  # a package upgrade puts a new file in its place
            shutil.copy2(BIN_DIR / "kvq-invoke", running)
            self.assertEqual(session.call("enable_start_at_login"), {"ok": True})
        self.assertEqual(self.launched(), [str(folder / "kvq"), "--started-at-login"])

    def test_the_switch_reads_what_the_entry_really_does(self):
        _, inv = self.install("installed")
        self.assertEqual(inv.call("enable_start_at_login"), {"ok": True})
        written = self.entry.read_text()
        edits = [  # (the entry, whether the switch reads on)
            (written + "Hidden=true\n", False),
            (written + "Hidden = true\n", False),
            (written + "X-GNOME-Autostart-enabled=false\n", False),
            (written + "Hidden=false\n", True),
            (written + "[Desktop Action other]\nHidden=true\n", True),  # another group's key
            (written.replace("Exec=", "Exec=env KVQ_AUTOSTART=1 "), False),
            (written.replace(str(self.root), "/elsewhere"), False),
        ]
        for text, on in edits:
            with self.subTest(text):
                self.entry.write_text(text)
                self.assertEqual(inv.call("get_autorun")["ok"]["start_at_login"], on)
        self.assertEqual(inv.calls(("disable_start_at_login",), ("disable_start_at_login",)),
                         [{"ok": False}] * 2)
        self.assertFalse(self.entry.exists())


if __name__ == "__main__":
    unittest.main()
