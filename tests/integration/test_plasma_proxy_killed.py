"""Set_proxy killed on a Plasma session right after each of its kwriteconfig writes: the guardian
(armed with the saved copy before the first write) or the next start puts kioslaverc's
[Proxy Settings] and the GNOME settings back as the user had them, key for key."""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from kvq_harness.invoke import BIN_DIR
from kvq_harness.plasma import USER_STATES, pausing_kwriteconfig
from kvq_harness.plasma_case import PlasmaCase, kde_writes, run_guardian


class PlasmaProxyKilledTest(PlasmaCase):
    def test_killed_after_each_write_the_guardian_or_the_next_start_puts_it_back(self):
        folder = Path(tempfile.mkdtemp(prefix="kvq-pausing-"))
        self.addCleanup(shutil.rmtree, folder, True)
        # The guardian is what puts it back after a kill; the next start's check (the same
        # restore as unset_proxy) is the fallback, shown on the state with the most writes.
        most_writes = "manual, proxy only for the listed hosts"
        for label, user in USER_STATES.items():
            for pause_at in range(1, kde_writes(user) + 1):
                restorers = ("guardian", "next start") if label == most_writes else ("guardian",)
                for restorer in restorers:
                    with self.subTest(label, after_write=pause_at, restorer=restorer):
                        tools = pausing_kwriteconfig(Path(tempfile.mkdtemp(dir=folder)),
                                                     pause_at)
                        gsettings, plasma, invoker = self.desktop(user, tools)
                        self.kill_while_setting(invoker, tools)
                        if restorer == "guardian":
                            # Armed with the saved copy before the first write.
                            saved = (invoker.app_dir / "saved-proxy.json").read_text()
                            self.assertEqual(run_guardian(invoker.env, saved), 0)
                        else:
                            invoker.env["PATH"] = os.environ["PATH"]
                            invoker.call("unset_proxy")
                        self.assert_users_own(gsettings, plasma, user)

    def kill_while_setting(self, invoker, tools):
        proc = subprocess.Popen([str(BIN_DIR / "kvq-invoke")], stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=invoker.env)
        proc.stdin.write(json.dumps({"cmd": "set_proxy", "args": {}}).encode() + b"\n")
        proc.stdin.flush()
        deadline = time.monotonic() + 20
        paused = tools / "paused"
        while not (paused.exists() and paused.read_text()) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertTrue(paused.exists(), "set_proxy never reached the write")
        proc.kill()
        proc.wait()
        proc.stdin.close()
        os.kill(int((tools / "paused").read_text()), signal.SIGKILL)


if __name__ == "__main__":
    unittest.main()
