"""The cases of the Plasma proxy tests: a Plasma session (kvq_harness.plasma) beside a keyfile
gsettings, both holding the user's own settings, a kvq-invoke for it, and kvq-guardian armed
by hand."""
import os
import shutil
import socket
import subprocess
import unittest

from .gsettings import KeyfileGsettings
from .invoke import BIN_DIR, Invoker
from .plasma import PlasmaDesktop, tools_available

SCHEMA = "org.gnome.system.proxy"
GNOME_USER = {(SCHEMA, "mode"): "'auto'",
              (SCHEMA, "autoconfig-url"): "'http://wpad.corp/proxy.pac'"}
GNOME_KEYS = [(SCHEMA, "mode"), (SCHEMA, "autoconfig-url")] + [
    (f"{SCHEMA}.{kind}", key) for kind in ("http", "https", "socks") for key in ("host", "port")]
XRAY_PLASMA = {"ProxyType": "1", "httpProxy": "http://127.0.0.1 61001",
               "httpsProxy": "http://127.0.0.1 61001", "socksProxy": "socks://127.0.0.1 61000"}


LOOPBACK = "localhost,127.0.0.0/8,::1"


def exceptions_while_connected(user, environment):
    """NoProxyFor as set_proxy leaves it for this user's settings: theirs, unless they have no
    list of exceptions (none, a reversed one, or the name of a variable in environment mode)."""
    listed = user.get("NoProxyFor", "")
    if user.get("ProxyType") == "4" and environment.get(listed, "").strip():
        return environment[listed].strip() + "," + LOOPBACK
    if listed and user.get("ReversedException") != "true" and user.get("ProxyType") != "4":
        return listed
    return LOOPBACK


def kde_writes(user):
    """How many kwriteconfig runs set_proxy makes for this user's settings."""
    reversed_list = user.get("ReversedException") == "true"
    exceptions = exceptions_while_connected(user, {}) != user.get("NoProxyFor")
    return 4 + reversed_list + exceptions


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
class PlasmaCase(unittest.TestCase):
    """A fresh Plasma session with the user's own settings for each case."""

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
