"""The tray menu as a tray host sees it: the indicator's menu exported on the session bus
(com.canonical.dbusmenu). Activating an entry by its caption is what a click on it does."""
import re
import subprocess

MENU_PATH = "/org/ayatana/NotificationItem/com_kvq_dev/Menu"


class TrayMenu:
    def __init__(self, env, program_pid):
        self.env = env
        self.program_pid = program_pid

    def _gdbus(self, *args):
        return subprocess.run(["gdbus", "call", "--session", *args], env=self.env,
                              capture_output=True, text=True, timeout=10).stdout

    def _owner(self):
        names = self._gdbus("--dest", "org.freedesktop.DBus", "--object-path",
                            "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames")
        for name in re.findall(r"'(:1\.\d+)'", names):
            pid = self._gdbus("--dest", "org.freedesktop.DBus", "--object-path",
                              "/org/freedesktop/DBus", "--method",
                              "org.freedesktop.DBus.GetConnectionUnixProcessID", name)
            if pid.strip() == "(uint32 %d,)" % self.program_pid:
                return name
        return None

    def layout_of(self, name):
        return self._gdbus("--dest", name, "--object-path", MENU_PATH, "--method",
                           "com.canonical.dbusmenu.GetLayout", "0", "int32 -1", "@as []")

    def entries(self):
        """[(id, caption or None for a separator)] in menu order."""
        owner = self._owner()
        layout = self.layout_of(owner) if owner else ""
        entries = []
        for match in re.finditer(r"<\((\d+), \{([^}]*)\}", layout):
            label = re.search(r"'label': <'([^']*)'>", match.group(2))
            entries.append((int(match.group(1)), label.group(1) if label else None))
        return entries

    def click(self, caption):
        owner = self._owner()
        [item] = [i for i, label in self.entries() if label == caption]
        self._gdbus("--dest", owner, "--object-path", MENU_PATH, "--method",
                    "com.canonical.dbusmenu.Event", str(item), "clicked", "<0>", "0")
