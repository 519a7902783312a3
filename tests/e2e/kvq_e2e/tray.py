"""The tray menu as a tray host sees it: the indicator's menu exported on the session bus
(com.canonical.dbusmenu). Activating an entry by its caption is what a click on it does."""
import re
import subprocess
from html import escape

ITEM_PATH = "/org/ayatana/NotificationItem/com_kvq_dev"
MENU_PATH = ITEM_PATH + "/Menu"
RATES_APART = " \u00b7 "  # the state line's rates, while connected, come after it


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

    def _layout_items(self):
        """[(id, props text, depth)] of every entry, submenus' entries included, in menu order;
        depth 1 for the menu's own entries."""
        owner = self._owner()
        layout = self.layout_of(owner) if owner else ""
        found, depth, quoted = [], 0, False
        for at, char in enumerate(layout):
            if char == "'":
                quoted = not quoted
            elif not quoted and char in "[]":
                depth += 1 if char == "[" else -1
            elif not quoted and char == "<":
                match = re.match(r"<\((\d+), \{([^}]*)\}", layout[at:])
                if match:
                    found.append((int(match.group(1)), match.group(2), depth))
        return found

    @staticmethod
    def _label(props):
        label = re.search(r"'label': <'([^']*)'>", props)
        return label.group(1) if label else None

    def items(self):
        """[(id, caption or None for a separator, enabled)] of the menu's own entries."""
        return [(item, self._label(props), "'enabled': <false>" not in props)
                for item, props, depth in self._layout_items() if depth == 1]

    def submenu(self, caption):
        """[(caption, marked)] of the submenu under the entry `caption`: marked is None for an
        entry without a mark, else whether its radio mark is on."""
        entries, inside = [], None
        for _, props, depth in self._layout_items():
            if inside is not None and depth <= inside:
                break
            if inside is not None and depth == inside + 1:
                marked = None
                if "'toggle-type'" in props:
                    marked = "'toggle-state': <1>" in props
                entries.append((self._label(props), marked))
            if inside is None and depth == 1 and self._label(props) == caption:
                inside = depth
        return entries

    def entries(self):
        """[(id, caption or None for a separator)] in menu order."""
        return [(item, caption) for item, caption, _ in self.items()]

    def captions(self):
        return [caption for _, caption in self.entries()]

    def state_line(self):
        """The first entry's caption without the rates it carries while connected."""
        captions = self.captions()
        return captions[0].split(RATES_APART)[0] if captions else None

    def icon_name(self):
        """The icon the tray host is told to show (the StatusNotifierItem's IconName)."""
        owner = self._owner()
        answer = self._gdbus("--dest", owner or "", "--object-path", ITEM_PATH, "--method",
                             "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem",
                             "IconName")
        match = re.search(r"<'([^']*)'>", answer)
        return match.group(1) if match else None

    def render(self, path):
        """A picture of the menu as its layout describes it (greyed entries cannot be clicked; a
        submenu's entries indented under its entry, with their radio marks), drawn with
        rsvg-convert: no tray host draws it on the test's display."""
        rows, y = [], 8
        items = self.items()
        # Wide enough for the longest caption (the state line with its rates).
        width = max([240] + [30 + 8 * len(caption or "") for _, caption, _ in items])
        for _, caption, enabled in items:
            if caption is None:
                rows.append('<line x1="8" y1="%d" x2="%d" y2="%d" stroke="#ccc"/>' % (
                    y + 5, width - 8, y + 5))
                y += 11
                continue
            rows.append('<text x="14" y="%d" fill="%s">%s</text>' % (
                y + 18, "#111" if enabled else "#999", escape(caption)))
            y += 28
            for entry, marked in self.submenu(caption):
                mark = "" if marked is None else ("\u25c9 " if marked else "\u25cb ")
                rows.append('<text x="34" y="%d" fill="#111">%s</text>' % (
                    y + 18, escape(mark + (entry or ""))))
                y += 28
        svg = ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
               'font-family="sans-serif" font-size="14"><rect width="100%%" height="100%%" '
               'fill="#fff" stroke="#bbb"/>%s</svg>' % (width, y + 8, "".join(rows)))
        subprocess.run(["rsvg-convert", "-o", str(path)], input=svg.encode(), check=True)
        return path

    def click(self, caption):
        """Clicks the entry `caption`, of the menu or of one of its submenus."""
        owner = self._owner()
        [item] = [i for i, props, _ in self._layout_items() if self._label(props) == caption]
        self._gdbus("--dest", owner, "--object-path", MENU_PATH, "--method",
                    "com.canonical.dbusmenu.Event", str(item), "clicked", "<0>", "0")
