"""KDE Plasma's proxy settings in a throw-away configuration folder, through the real
kwriteconfig5/kreadconfig5, with a private session bus whose reload signals are recorded."""
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from .pausing_tool import pausing_tool

GROUP = "Proxy Settings"
RELOAD_MEMBER = "member=reparseSlaveConfiguration"

# The user's own Plasma settings ([Proxy Settings] of kioslaverc), key for key.
USER_STATES = {
    "no proxy group": {},
    "manual with NoProxyFor": {
        "ProxyType": "1", "httpProxy": "http://proxy.corp 3128",
        "httpsProxy": "http://proxy.corp 3128", "ftpProxy": "ftp://proxy.corp 21",
        "NoProxyFor": "localhost,.corp", "socksProxy": ""},
    "manual, proxy only for the listed hosts": {
        "ProxyType": "1", "httpProxy": "http://proxy.corp 3128", "NoProxyFor": ".corp",
        "ReversedException": "true"},
    "PAC": {"ProxyType": "2", "Proxy Config Script": "http://wpad.corp/proxy.pac"},
    "environment variables": {
        "ProxyType": "4", "httpProxy": "http_proxy", "httpsProxy": "https_proxy",
        "socksProxy": "SOCKS_PROXY", "NoProxyFor": "NO_PROXY"},
}


def tools_available():
    return shutil.which("kwriteconfig5") is not None and shutil.which("kreadconfig5") is not None


def kioslaverc_group(config_home):
    """kioslaverc's [Proxy Settings] under `config_home` as it is on disk, key for key."""
    path = Path(config_home) / "kioslaverc"
    values, inside = {}, False
    for line in (path.read_text().splitlines() if path.exists() else []):
        if line.startswith("["):
            inside = line == "[%s]" % GROUP
        elif inside and "=" in line:
            key, value = line.split("=", 1)
            values[key] = value
    return values


class PlasmaDesktop:
    """Environment for a program on a Plasma session: XDG_CONFIG_HOME (shared with a keyfile
    gsettings when given), XDG_CURRENT_DESKTOP and a private session bus."""

    def __init__(self, config_home=None):
        self.own_folder = config_home is None
        self.config_home = Path(config_home or tempfile.mkdtemp(prefix="kvq-plasma-"))
        started = subprocess.run(
            ["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
            capture_output=True, text=True, check=True)
        address, pid = started.stdout.split("\n")[:2]
        self.bus_pid = int(pid)
        self.env = {"XDG_CONFIG_HOME": str(self.config_home), "XDG_CURRENT_DESKTOP": "KDE",
                    "DBUS_SESSION_BUS_ADDRESS": address}
        self.monitor_file = self.config_home / "bus-monitor.txt"
        with open(self.monitor_file, "w") as out:
            self.monitor = subprocess.Popen(
                ["dbus-monitor", "--address", address,
                 "type='signal',interface='org.kde.KIO.Scheduler'"], stdout=out,
                stderr=subprocess.DEVNULL)
        # The monitor is ready once it has said hello on the bus (its own NameAcquired).
        deadline = time.monotonic() + 5
        while "NameAcquired" not in self.monitor_file.read_text() and time.monotonic() < deadline:
            time.sleep(0.02)

    @property
    def file(self):
        return self.config_home / "kioslaverc"

    def run_env(self):
        return {**os.environ, **self.env}

    def group(self):
        """[Proxy Settings] as it is on disk, key for key."""
        return kioslaverc_group(self.config_home)

    def write(self, settings):
        for key, value in settings.items():
            subprocess.run(["kwriteconfig5", "--file", "kioslaverc", "--group", GROUP,
                            "--key", key, "--", value], check=True, env=self.run_env())

    def write_deleted(self, key):
        subprocess.run(["kwriteconfig5", "--file", "kioslaverc", "--group", GROUP,
                        "--key", key, "--delete"], check=True, env=self.run_env())

    def read(self, key):
        return subprocess.run(["kreadconfig5", "--file", "kioslaverc", "--group", GROUP,
                               "--key", key], capture_output=True, text=True, check=True,
                              env=self.run_env()).stdout.rstrip("\n")

    def reloads(self):
        """How many reload signals reached the bus so far."""
        time.sleep(0.2)  # the monitor writes what it saw a moment later
        return self.monitor_file.read_text().count(RELOAD_MEMBER)

    def cleanup(self):
        self.monitor.kill()
        self.monitor.wait()
        try:
            os.kill(self.bus_pid, 9)
        except OSError:
            pass
        if self.own_folder:
            shutil.rmtree(self.config_home, ignore_errors=True)


def pausing_kwriteconfig(folder, pause_at):
    """A folder for the front of PATH whose kwriteconfig5 pauses after write number `pause_at`."""
    return pausing_tool(folder, "kwriteconfig5", pause_at)


MISBEHAVING = """#!/bin/sh
# Runs the real tool unless the folder's file "mode" says otherwise: "fail" exits 1 and "ignore"
# exits 0, both writing nothing; "hang" never ends. With "spare-guardian" the guardian's runs
# are spared.
folder=$(dirname "$0")
mode=$(cat "$folder/mode" 2>/dev/null)
if [ -e "$folder/spare-guardian" ] && [ "$(cat /proc/$PPID/comm)" = kvq-guardian ]; then
    mode=
fi
case "$mode" in
    fail) exit 1 ;;
    ignore) exit 0 ;;
    hang) exec sleep 600 ;;
esac
exec %(real)s "$@"
"""


def misbehaving_tools(folder, names=("kwriteconfig5",)):
    """A folder for the front of PATH whose tools `names` run the real ones until the test
    writes "fail", "ignore" or "hang" to the folder's file "mode"."""
    folder.mkdir(parents=True, exist_ok=True)
    for name in names:
        tool = folder / name
        tool.write_text(MISBEHAVING % {"real": shutil.which(name)})
        tool.chmod(0o755)
    return folder
