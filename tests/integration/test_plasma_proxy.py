"""On a Plasma session set_proxy also points Plasma's own settings (kioslaverc, through the real
kwriteconfig5) at our ports and tells running programs to reload them; whichever way the proxy is
put back (unset_proxy, the guardian after the program was killed, the next start after a kill
between two writes) kioslaverc's [Proxy Settings] and the GNOME settings are the user's again,
key for key."""
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from kvq_harness.gsettings import KeyfileGsettings
from kvq_harness.invoke import BIN_DIR, Invoker
from kvq_harness.plasma import (USER_STATES, PlasmaDesktop, pausing_kwriteconfig,
                                tools_available)

SCHEMA = "org.gnome.system.proxy"
GNOME_USER = {(SCHEMA, "mode"): "'auto'",
              (SCHEMA, "autoconfig-url"): "'http://wpad.corp/proxy.pac'"}
GNOME_KEYS = [(SCHEMA, "mode"), (SCHEMA, "autoconfig-url")] + [
    (f"{SCHEMA}.{kind}", key) for kind in ("http", "https", "socks") for key in ("host", "port")]
XRAY_PLASMA = {"ProxyType": "1", "httpProxy": "http://127.0.0.1 61001",
               "httpsProxy": "http://127.0.0.1 61001", "socksProxy": "socks://127.0.0.1 61000"}


def kde_writes(user):
    """How many kwriteconfig runs set_proxy makes for this user's settings."""
    return 5 if user.get("ReversedException") == "true" else 4


def run_guardian(env, saved_text):
    """kvq-guardian armed with the saved copy, whose program then ends (as after SIGKILL)."""
    ours, theirs = socket.socketpair()
    fd = theirs.fileno()
    # The guardian reads its orders from descriptor 3.
    proc = subprocess.Popen(["sh", "-c", 'exec "$0" 3<&%d %d<&-' % (fd, fd),
                             str(BIN_DIR / "kvq-guardian")], pass_fds=(fd,), env=env)
    theirs.close()
    ours.sendall(b"arm " + saved_text.encode() + b"\n")
    ours.close()
    return proc.wait(timeout=20)


@unittest.skipUnless(tools_available() and shutil.which("dbus-daemon") and
                     shutil.which("gsettings"), "kwriteconfig5, dbus-daemon or gsettings missing")
class PlasmaProxyTest(unittest.TestCase):
    def desktop(self, plasma_user, tools=None):
        """A Plasma session whose settings hold `plasma_user` (and GNOME_USER), and a
        kvq-invoke for it (with `tools` in front of PATH)."""
        gsettings = KeyfileGsettings()
        self.addCleanup(gsettings.cleanup)
        if not gsettings.available():
            self.skipTest("the GNOME proxy schemas are not installed")
        plasma = PlasmaDesktop(gsettings.config_home)
        self.addCleanup(plasma.cleanup)
        for (schema, key), value in GNOME_USER.items():
            gsettings.set(schema, key, value)
        plasma.write(plasma_user)
        env = {**gsettings.env, **plasma.env}
        if tools:
            env["PATH"] = str(tools) + os.pathsep + os.environ["PATH"]
        invoker = Invoker(env)
        self.addCleanup(invoker.cleanup)
        self.gnome_user = self.gnome(gsettings)
        self.assertEqual(plasma.group(), plasma_user)
        return gsettings, plasma, invoker

    def gnome(self, gsettings):
        return {key: gsettings.get(*key) for key in GNOME_KEYS}

    def assert_users_own(self, gsettings, plasma, user):
        self.assertEqual(plasma.group(), user)
        self.assertEqual(self.gnome(gsettings), self.gnome_user)

    def test_set_and_disconnect_in_both_modes(self):
        for label, user in USER_STATES.items():
            with self.subTest(label):
                gsettings, plasma, invoker = self.desktop(user)
                self.assertEqual(invoker.call("set_proxy"), {"ok": None})
                group = plasma.group()
                self.assertEqual({key: group[key] for key in XRAY_PLASMA}, XRAY_PLASMA)
                if user.get("ReversedException") == "true":
                    self.assertEqual(group["ReversedException"], "false")
                self.assertEqual(gsettings.mode(), "'manual'")
                self.assertEqual(plasma.reloads(), 1)
                self.assertEqual(invoker.call("unset_proxy"), {"ok": None})
                self.assert_users_own(gsettings, plasma, user)
                self.assertEqual(plasma.reloads(), 2)
                self.assertFalse((invoker.app_dir / "saved-proxy.json").exists())
                self.assertNotIn("ERROR", invoker.log_text())

        gsettings, plasma, invoker = self.desktop(USER_STATES["PAC"])
        self.assertEqual(invoker.calls(("enable_clash",), ("set_proxy",))[1], {"ok": None})
        self.assertEqual([plasma.read(key) for key in ("httpProxy", "httpsProxy", "socksProxy")],
                         ["http://127.0.0.1 61000"] * 2 + ["socks://127.0.0.1 61000"])
        invoker.call("unset_proxy")
        self.assert_users_own(gsettings, plasma, USER_STATES["PAC"])

    def test_a_proxy_the_user_set_since_stays_theirs(self):
        gsettings, plasma, invoker = self.desktop(USER_STATES["PAC"])
        invoker.call("set_proxy")
        plasma.write({"httpProxy": "http://10.0.0.1 8080"})
        changed = plasma.group()
        invoker.call("unset_proxy")
        # The entries still ours go back; the type and the user's new entry stay.
        self.assertEqual(plasma.group(), {key: value for key, value in changed.items()
                                          if key not in ("httpsProxy", "socksProxy")})

    def test_the_guardian_puts_the_users_settings_back_after_the_program_is_killed(self):
        for label, user in USER_STATES.items():
            with self.subTest(label):
                gsettings, plasma, invoker = self.desktop(user)
                invoker.call("set_proxy")
                saved = (invoker.app_dir / "saved-proxy.json").read_text()
                self.assertEqual(run_guardian(invoker.env, saved), 0)
                self.assert_users_own(gsettings, plasma, user)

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
