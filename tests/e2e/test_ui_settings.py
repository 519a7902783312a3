"""The settings window in the real program: servers added by share link (each Add says so and
shows it in the list at once, by name, host and port, the whole link only on Show), a Save
against an unreachable service that keeps everything, the links deleted one by one with their
alerts; the log in the log format; the window closed and opened again showing the page as it
was; a link with a bidi override and a 3,000-character name kept in its row; the system-wide
mode's choices, the kill switch among them, closed while it is off or cannot work here, and why,
each shown as stored; a server added here in the main window's list at once, shown or hidden
meanwhile; its screenshots and accessibility audit, colour contrast included, on every tab."""
import json
import re
import unittest

from kvq_e2e.program import save_screenshot
from kvq_e2e.tray import TrayMenu
from kvq_e2e.ui import UiProgram

LINKS = ["trojan://first@one.example.com:443?security=tls&type=tcp#One",
         "trojan://second@two.example.com:8443?security=tls&type=tcp#Two"]
NAMES = ["One", "Two"]
LOG_LINE = re.compile(r"^\[\d{2,}:\d{2}:\d{2}\.\d{3}\] \([0-9a-f]+\) (INFO |ERROR|WARN ) ")
# The test build has no helper installed for it (and the tests may run as root): some reason.
UNAVAILABLE = re.compile(r"^The system-wide mode (is not installed|works for a normal user)")


def add_link(ui, link, said, test):
    """Adds `link` through the Settings tab's field and Add, and takes the alert saying `said`."""
    # As a person would, once the tab has loaded: the sections its answers bring are mounted
    # above the field, and a value set in the same moment could be lost.
    ui.wait("return document.querySelector('.settings-section.notifications') !== null")
    # Set as typing would leave it (typing 3,000 characters key by key takes minutes).
    ui.session.execute(
        "const field = document.querySelector(\"input[aria-label='Share link']\");"
        "field.value = arguments[0];"
        "field.dispatchEvent(new Event('input', {bubbles: true}));", link)
    ui.click_text(".settings-section button", "Add")
    test.assertEqual(ui.wait_alert(), said)
    ui.session.accept_alert()


def open_settings_window(ui):
    """Opens the settings window and points WebDriver at it; answers its handle."""
    assert ui.session.invoke({"cmd": "open_settings"}) == {"ok": None}
    assert ui.display.wait_until(lambda: len(ui.session.window_handles()) == 2)
    [handle] = [h for h in ui.session.window_handles() if h != ui.main_handle]
    ui.session.switch_to_window(handle)
    ui.wait_url("app://kvq/settings")
    ui.wait_text(".settings h1", "Settings")
    return handle


class SettingsWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ui = UiProgram()
        ui = cls.ui
        ui.wait_text("h1", "KVQ VPN")
        cls.handle = open_settings_window(ui)

    @classmethod
    def tearDownClass(cls):
        cls.ui.close()

    def manual_servers(self):
        return self.ui.texts(".manual-name")

    def delete_first(self):
        ui = self.ui
        before = self.manual_servers()
        ui.click_css(".manual-servers .delete")
        self.assertEqual(ui.wait_alert(), "Server deleted successfully")
        ui.session.accept_alert()
        ui.wait("return document.querySelectorAll('.manual-name').length === arguments[0]",
                len(before) - 1)

    def add(self, link, said="Server added successfully"):
        add_link(self.ui, link, said, self)

    def test_1_servers_added_show_at_once_and_delete_one_by_one(self):
        ui = self.ui
        ui.wait_text(".settings-section i", "No servers added")
        self.assertEqual(ui.texts(".settings-section:not(.system-wide) p"), ["Manual Subscription"])
        self.add("not a share link", "Failed to add server")
        self.assertEqual(self.manual_servers(), [])
        for number, link in enumerate(LINKS, start=1):
            self.add(link)
            ui.wait("return document.querySelectorAll('.manual-name').length === arguments[0]",
                    number)
            ui.wait("return document.querySelector('input[aria-label=\\'Share link\\']')"
                    ".value === ''")

        # The service cannot be reached: the save fails and nothing stored changes.
        config = ui.program.app_dir / "config.json"
        before = config.read_text()
        ui.click_text(".settings-section button", "Edit")
        ui.type_into("input[aria-label='Subscription address']", "unreachable-key")
        self.assertEqual(ui.audit(), [], "the address being edited")
        ui.click_text(".settings-section button", "Save")
        self.assertRegex(ui.wait_alert(timeout=20),
                         r"^Could not reach the service: [a-z ]+\. Check your connection and try "
                         r"again\. Your previous subscription was kept\.$")
        ui.session.accept_alert()
        self.assertEqual(config.read_text(), before)
        self.assertEqual(sorted(p.name for p in (ui.program.app_dir / "servers").iterdir()),
                         ["one.example.com.json", "two.example.com.json"])

        ui.session.execute("window.beforeReload = true; location.reload()")
        ui.wait("return !window.beforeReload"
                " && document.querySelectorAll('.manual-name').length === 2")
        self.assertEqual(self.manual_servers(), NAMES)
        ui.wait("return document.querySelector('.settings-section.notifications') !== null")
        self.assertEqual(ui.texts(".manual-address"), ["one.example.com:443", "two.example.com:8443"])
        # The passwords are on the page only while asked for.
        passwords = "return document.body.innerHTML.includes('first@')"
        self.assertFalse(ui.session.execute(passwords))
        ui.click_css("button[aria-label='Show the link of server 1']")
        ui.wait_text(".manual-link", LINKS[0])
        ui.session.execute("document.querySelector('.manual-link').scrollIntoView()")
        save_screenshot(ui.session, "settings-link-shown.png")
        self.assertEqual(ui.audit(), [])
        ui.click_css("button[aria-label='Hide the link of server 1']")
        ui.wait("return document.querySelector('.manual-link').hidden")
        self.assertFalse(ui.session.execute(passwords))
        ui.wait_text(".settings-section b", str(ui.program.app_dir))

        ui.wait("return document.fonts.status === 'loaded'")
        save_screenshot(ui.session, "settings.png")
        self.assertEqual(ui.audit(), [])
        self.assertGreaterEqual(
            ui.contrast("input[aria-label='Share link']", "border-top-color", "html"), 3)
        # A switch's knob, which shows its state, is ringed at 3:1 or more against its track,
        # off and on.
        ring = "return getComputedStyle(document.querySelector(arguments[0]), '::before')" \
               ".borderTopWidth"
        for switch in (".switch-row input:not(:checked)", ".switch-row input:checked"):
            with self.subTest(switch):
                self.assertNotEqual(ui.session.execute(ring, switch), "0px")
                self.assertGreaterEqual(
                    ui.contrast(switch, "border-top-color", switch, pseudo="::before"), 3)
        self.assertEqual(ui.foreign_urls(), [])

        self.delete_first()
        self.assertEqual(self.manual_servers(), NAMES[1:])
        self.delete_first()  # the remaining row is number 0 again
        ui.wait_text(".settings-section i", "No servers added")

    def test_2_logs_tab_shows_the_day_log(self):
        ui = self.ui
        ui.click_text(".tab", "Logs")
        ui.wait("return document.querySelectorAll('.log-text').length > 0")
        lines = ui.texts(".log-text")
        # A record may span lines (a value written over several lines); each record's first
        # line is in the log format.
        self.assertRegex(lines[0], LOG_LINE)
        self.assertTrue(all(LOG_LINE.match(line) for line in lines if line.startswith("[")))
        self.assertTrue(any(line.endswith("INFO   Getting manual servers") for line in lines))
        self.assertEqual(ui.texts(".log-number")[-1], str(len(lines)))
        save_screenshot(ui.session, "settings-logs.png")
        self.assertEqual(ui.audit(), [])

        ui.session.invoke({"cmd": "get_manual_servers"})
        ui.click_css(".log-refresh")
        ui.wait("return document.querySelectorAll('.log-text').length > arguments[0]", len(lines))
        shown = ui.session.execute(
            "return [...document.querySelectorAll('.log-text')].map((node) => node.textContent)")
        self.assertEqual(shown, ui.program.day_log().splitlines()[:len(shown)])

    def test_3_closing_and_opening_again_shows_the_page_as_it_was(self):
        ui = self.ui
        ui.click_text(".tab", "Info")
        ui.wait_text(".info h2", "Version v0.2.3")
        self.assertEqual(ui.audit(), [])
        ui.session.execute("window.keptState = 'still here'")
        self.reopen()
        self.assertEqual(ui.session.execute("return window.keptState"), "still here")
        self.assertEqual(ui.texts(".tab.active"), ["Info"])

    def test_4_outside_text_stays_in_its_row(self):
        ui = self.ui
        ui.click_text(".tab", "Settings")
        name = "\u202e" + "enilno" + " " + "N" * 3000
        self.add("trojan://pw@rlo.example.com:443?security=tls&type=tcp#" + name)
        ui.wait("return document.querySelectorAll('.manual-name').length === 1")
        row = ui.session.execute(
            "const name = document.querySelector('.manual-name');"
            "return {tag: name.tagName, text: name.textContent, title: name.title,"
            " cut: name.scrollWidth > name.clientWidth,"
            " pageFits: document.querySelector('.tab-body').scrollWidth <= innerWidth,"
            " buttonsShown: document.querySelector('.delete').getBoundingClientRect().right"
            " <= innerWidth}")
        self.assertEqual(row, {"tag": "BDI", "text": name[1:], "title": name[1:], "cut": True,
                               "pageFits": True, "buttonsShown": True})
        ui.session.execute("document.querySelector('.manual-name').scrollIntoView()")
        save_screenshot(ui.session, "settings-outside-text.png")
        self.assertEqual(ui.audit(), [])

    def test_5_system_wide_choices_wait_for_the_mode(self):
        ui = self.ui
        switches = "return [...document.querySelectorAll('.system-wide input[role=switch]')," \
                   " document.querySelector('#system-wide-resolver')]" \
                   ".map((input) => [input.checked ?? null, input.disabled])"
        # Why each closed control is closed, as assistive technology reads it.
        why = "return [...document.querySelectorAll('.system-wide input')]" \
              ".map((input) => document.getElementById(input.getAttribute('aria-describedby'))" \
              "?.textContent ?? null)"
        # Stored before (by hand, or on a machine where it worked): shown, not changeable here.
        for cmd, args in (("set_system_wide_udp", {"udp": "direct"}),
                          ("set_system_wide_resolver", {"resolver": "9.9.9.9"}),
                          ("enable_kill_switch", {})):
            self.assertEqual(ui.session.invoke({"cmd": cmd, "args": args}), {"ok": None})
        self.reopen()
        ui.click_text(".tab", "Settings")
        ui.wait("return document.querySelector('#system-wide-resolver')?.value === '9.9.9.9'")
        # The mode cannot work for the test build: nothing of it can be changed, and it says why.
        # Switches: the mode, UDP direct, systemd-resolved's lookups, the kill switch; the resolver.
        self.assertEqual(ui.session.execute(switches),
                         [[False, True], [True, True], [False, True], [True, True], [False, True]])
        [reason] = ui.texts(".system-wide .system-wide-reason")
        self.assertRegex(reason, UNAVAILABLE)
        self.assertEqual(ui.session.execute(why), [reason] * 5)
        self.assertTrue(ui.texts(".system-wide-what")[0].endswith("other UDP goes direct."))
        self.assertEqual(ui.texts(".system-wide .switch-row span")[3],
                         "Block the internet while the VPN is down")
        [promise] = ui.texts(".kill-switch-what")
        self.assertIn("no direct connection", promise)
        self.assertTrue(promise.endswith("This holds while KVQ VPN runs, not after it quits."))
        ui.session.execute("document.querySelector('.system-wide').scrollIntoView()")
        save_screenshot(ui.session, "settings-system-wide.png")
        self.assertEqual(ui.audit(), [])

        # Turned off the same way, it shows off; config.json keeps each as it was set.
        config = lambda: json.loads((ui.program.app_dir / "config.json").read_text())  # noqa
        self.assertTrue(config()["system_wide_kill_switch"])
        self.assertEqual(ui.session.invoke({"cmd": "disable_kill_switch"}), {"ok": None})
        self.reopen()
        ui.click_text(".tab", "Settings")
        ui.wait("return document.querySelectorAll('.system-wide input[role=switch]')[3]"
                "?.checked === false")
        self.assertFalse(config()["system_wide_kill_switch"])

        # Left on from a machine where it worked: it can still be turned off, its choices not.
        self.assertEqual(ui.session.invoke({"cmd": "enable_system_wide"}), {"ok": None})
        self.reopen()
        ui.click_text(".tab", "Settings")
        ui.wait("return document.querySelector('.system-wide input[role=switch]')?.checked")
        self.assertEqual(ui.session.execute(switches),
                         [[True, False], [True, True], [False, True], [False, True], [False, True]])
        self.assertEqual(ui.audit(), [])
        ui.click_css(".system-wide .switch-row input")
        ui.wait("return document.querySelector('.system-wide input[role=switch]').disabled")
        self.assertEqual([config()["system_wide"], config()["system_wide_udp"]], [False, "direct"])

        ui.click_text(".tab", "Info")
        ui.wait_text(".system-wide-availability", "The system-wide mode is not available here.")
        [reason] = ui.texts(".system-wide-info .system-wide-reason")
        self.assertRegex(reason, UNAVAILABLE)
        save_screenshot(ui.session, "settings-info.png")
        self.assertEqual(ui.audit(), [])

    def test_6_the_tab_bar_stays_clear_of_the_scrolled_body(self):
        ui = self.ui
        ui.click_text(".tab", "Settings")
        ui.wait("return document.querySelector('.settings-section.notifications') !== null")
        # Part of the way down, and at the end: the bar stays above the body, and the body's
        # last line is above the window's bottom edge.
        geometry = """
            const body = document.querySelector('.tab-body');
            body.scrollTop = arguments[0];
            const last = [...body.querySelectorAll('.settings-section')].at(-1);
            return {scrolled: body.scrollTop > 0,
                    barAbove: document.querySelector('.tabs').getBoundingClientRect().bottom
                              <= body.getBoundingClientRect().top,
                    // Room between the buttons and what scrolls below them, not a cut at their edge.
                    buttonsClear: Math.max(...[...document.querySelectorAll('.tab')].map(
                        (tab) => tab.getBoundingClientRect().bottom))
                        + 8 <= body.getBoundingClientRect().top,
                    lastShown: last.getBoundingClientRect().bottom <= innerHeight,
                    pageStill: document.scrollingElement.scrollTop === 0}"""
        for top, last_shown in ((1e6, True), (400, False)):
            self.assertEqual(ui.session.execute(geometry, top),
                             {"scrolled": True, "barAbove": True, "buttonsClear": True,
                              "lastShown": last_shown, "pageStill": True})
        save_screenshot(ui.session, "settings-scrolled.png")

    def reopen(self):
        """Closes the settings window as its close button would and opens it again."""
        ui = self.ui
        [window] = ui.display.windows_titled("KVQ VPN - Settings")
        ui.display.request_close(window)
        self.assertTrue(ui.display.wait_until(lambda: not ui.display.is_viewable(window)))
        ui.session.switch_to_window(ui.main_handle)
        self.assertEqual(ui.session.invoke({"cmd": "open_settings"}), {"ok": None})
        self.assertTrue(ui.display.wait_until(lambda: ui.display.is_viewable(window)))
        ui.session.switch_to_window(self.handle)


def signed_in(program):
    """A signed-in configuration with one server on a loopback address (refused at once)."""
    program.app_dir.mkdir(mode=0o700, parents=True, exist_ok=True)
    (program.app_dir / "config.json").write_text(json.dumps({
        "sub": "manual-e2e", "selected_server": "", "new": False, "manual_servers": [],
        "servers": [{"Listed": {"domain": "127.1.0.1", "port": 1}}]}))


class AddedServerReachesTheHomeListTest(unittest.TestCase):
    """The main window's list learns of a server added in the settings window, whether it is
    shown meanwhile or hidden and shown again."""

    def setUp(self):
        self.ui = UiProgram(prepare=signed_in)
        self.addCleanup(self.ui.close)
        self.ui.wait_url("app://kvq/home")
        assert self.ui.display.wait_until(
            lambda: "Getting selected server" in self.ui.program.day_log(), timeout=30)
        self.settings = open_settings_window(self.ui)

    def home_rows(self, keep_open=False):
        ui = self.ui
        ui.session.switch_to_window(ui.main_handle)
        if not ui.session.execute("return document.querySelector('.server-options') !== null"):
            ui.click_css(".server-face")
        ui.wait("return document.querySelector('.server-options') !== null")
        # The servers only: the automatic choice's row is there where the desktop offers it.
        rows = [row for row in ui.texts(".server-option .server-name") if "Auto" not in row]
        if not keep_open:
            ui.click_css(".server-face")  # closed again, as it was
        return rows

    def test_added_servers_are_listed_at_once(self):
        ui = self.ui
        add_link(ui, "trojan://pw@127.3.0.1:1?security=tls&type=tcp#Added%20here", "Server added successfully", self)
        ui.session.switch_to_window(ui.main_handle)
        ui.wait("return document.querySelector('.server-face') !== null")
        self.assertTrue(ui.display.wait_until(lambda: "Added here" in self.home_rows()))
        self.assertEqual(self.home_rows(), ["Listed", "Added here"])

        [main] = ui.display.windows_titled("KVQ VPN")
        ui.display.request_close(main)
        self.assertTrue(ui.display.wait_until(lambda: not ui.display.is_viewable(main)))
        ui.session.switch_to_window(self.settings)
        add_link(ui, "trojan://pw@127.3.0.2:1?security=tls&type=tcp#While%20hidden", "Server added successfully", self)
        TrayMenu(ui.program.env, ui.program.program_pid()).click("Show/Hide")
        self.assertTrue(ui.display.wait_until(lambda: ui.display.is_viewable(main)))
        self.assertTrue(ui.display.wait_until(lambda: "While hidden" in self.home_rows()))
        self.assertEqual(self.home_rows(keep_open=True), ["Listed", "Added here", "While hidden"])
        save_screenshot(ui.session, "home-added-from-settings.png")
        self.assertEqual(ui.audit(), [])


if __name__ == "__main__":
    unittest.main()
