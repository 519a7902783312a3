"""The settings window in the real program: servers added by share link (each Add says so and
shows it in the list at once), a Save against an unreachable service that keeps everything,
the links deleted one by one with their alerts; the log in the log format; the window closed
and opened again showing the page as it was; a link with a bidi override and a 3,000-character
name kept in its row; the system-wide mode's choices stored and read back, and why it cannot be
turned on here; its screenshots and accessibility audit."""
import json
import re
import unittest

from kvq_e2e.program import save_screenshot
from kvq_e2e.ui import UiProgram

LINKS = ["trojan://first@one.example.com:443?security=tls&type=tcp#One",
         "trojan://second@two.example.com:8443?security=tls&type=tcp#Two"]
LOG_LINE = re.compile(r"^\[\d{2,}:\d{2}:\d{2}\.\d{3}\] \([0-9a-f]+\) (INFO |ERROR|WARN ) ")
# Contrast pairs the window's fixed colours make: white on the amber tabs (amber on white for
# the active one), #eee on the red
# delete buttons, the grey line numbers of the log.
ALLOWED_RULES = {"color-contrast"}
ALLOWED_TARGETS = (".tab", "#tab-", ".delete", ".log-number")
# The test build has no helper installed for it (and the tests may run as root): some reason.
UNAVAILABLE = re.compile(r"^The system-wide mode (is not installed|works for a normal user)")


class SettingsWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ui = UiProgram()
        ui = cls.ui
        ui.wait_text("h1", "KVQ VPN")
        assert ui.session.invoke({"cmd": "open_settings"}) == {"ok": None}
        assert ui.display.wait_until(lambda: len(ui.session.window_handles()) == 2)
        [cls.handle] = [h for h in ui.session.window_handles() if h != ui.main_handle]
        ui.session.switch_to_window(cls.handle)
        ui.wait_url("app://kvq/settings")
        ui.wait_text(".settings h1", "Settings")

    @classmethod
    def tearDownClass(cls):
        cls.ui.close()

    def manual_servers(self):
        return self.ui.texts(".manual-link")

    def delete_first(self):
        ui = self.ui
        before = self.manual_servers()
        ui.click_css(".manual-servers .delete")
        self.assertEqual(ui.wait_alert(), "Server deleted successfully")
        ui.session.accept_alert()
        ui.wait("return document.querySelectorAll('.manual-link').length === arguments[0]",
                len(before) - 1)

    def allowed(self, violation):
        rule, target = violation
        return rule in ALLOWED_RULES and target.startswith(ALLOWED_TARGETS)

    def add(self, link, said="Server added successfully"):
        ui = self.ui
        # As a person would, once the tab has loaded: the sections its answers bring are mounted
        # above the field, and a value set in the same moment could be lost.
        ui.wait("return document.querySelector('.settings-section.notifications') !== null")
        # Set as typing would leave it (typing 3,000 characters key by key takes minutes).
        ui.session.execute(
            "const field = document.querySelector(\"input[aria-label='Share link']\");"
            "field.value = arguments[0];"
            "field.dispatchEvent(new Event('input', {bubbles: true}));", link)
        ui.click_text(".settings-section button", "Add")
        self.assertEqual(ui.wait_alert(), said)
        ui.session.accept_alert()

    def test_1_servers_added_show_at_once_and_delete_one_by_one(self):
        ui = self.ui
        ui.wait_text(".settings-section i", "No servers added")
        self.assertEqual(ui.texts(".settings-section:not(.system-wide) p"), ["Manual Subscription"])
        self.add("not a share link", "Failed to add server")
        self.assertEqual(self.manual_servers(), [])
        for number, link in enumerate(LINKS, start=1):
            self.add(link)
            ui.wait("return document.querySelectorAll('.manual-link').length === arguments[0]",
                    number)
            ui.wait("return document.querySelector('input[aria-label=\\'Share link\\']')"
                    ".value === '/'")

        # The service cannot be reached: the save fails and nothing stored changes.
        config = ui.program.app_dir / "config.json"
        before = config.read_text()
        ui.click_text(".settings-section button", "Edit")
        ui.type_into("input[aria-label='Subscription address']", "unreachable-key")
        ui.click_text(".settings-section button", "Save")
        self.assertEqual(ui.wait_alert(timeout=20),
                         "Failed to save subscription. Your previous subscription was kept.")
        ui.session.accept_alert()
        self.assertEqual(config.read_text(), before)
        self.assertEqual(sorted(p.name for p in (ui.program.app_dir / "servers").iterdir()),
                         ["one.example.com.json", "two.example.com.json"])

        ui.session.execute("window.beforeReload = true; location.reload()")
        ui.wait("return !window.beforeReload"
                " && document.querySelectorAll('.manual-link').length === 2")
        self.assertEqual(self.manual_servers(), LINKS)
        ui.wait_text(".settings-section b", str(ui.program.app_dir))

        ui.wait("return document.fonts.status === 'loaded'")
        save_screenshot(ui.session, "settings.png")
        self.assertEqual([v for v in ui.audit() if not self.allowed(v)], [])
        self.assertEqual(ui.foreign_urls(), [])

        self.delete_first()
        self.assertEqual(self.manual_servers(), LINKS[1:])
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
        self.assertEqual([v for v in ui.audit() if not self.allowed(v)], [])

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
        self.assertEqual([v for v in ui.audit() if not self.allowed(v)], [])
        ui.session.execute("window.keptState = 'still here'")
        self.reopen()
        self.assertEqual(ui.session.execute("return window.keptState"), "still here")
        self.assertEqual(ui.texts(".tab.active"), ["Info"])

    def test_4_outside_text_stays_in_its_row(self):
        ui = self.ui
        ui.click_text(".tab", "Settings")
        name = "\u202e" + "enilno" + " " + "N" * 3000
        self.add("trojan://pw@rlo.example.com:443?security=tls&type=tcp#" + name)
        ui.wait("return document.querySelectorAll('.manual-link').length === 1")
        shown = "trojan://pw@rlo.example.com:443?security=tls&type=tcp#" + name[1:]
        row = ui.session.execute(
            "const link = document.querySelector('.manual-link');"
            "return {tag: link.tagName, text: link.textContent, title: link.title,"
            " cut: link.scrollWidth > link.clientWidth,"
            " pageFits: document.querySelector('.tab-body').scrollWidth <= innerWidth,"
            " deleteShown: document.querySelector('.delete').getBoundingClientRect().right"
            " <= innerWidth}")
        self.assertEqual(row, {"tag": "BDI", "text": shown, "title": shown, "cut": True,
                               "pageFits": True, "deleteShown": True})
        ui.session.execute("document.querySelector('.manual-link').scrollIntoView()")
        save_screenshot(ui.session, "settings-outside-text.png")

    def test_5_system_wide_choices_are_stored_and_read_back(self):
        ui = self.ui
        config = ui.program.app_dir / "config.json"
        stored = lambda: json.loads(config.read_text())  # noqa
        ui.click_text(".tab", "Settings")
        ui.wait("return document.querySelector('.system-wide') !== null")
        switches = "return [...document.querySelectorAll('.system-wide input[role=switch]')]" \
                   ".map((input) => [input.checked, input.disabled])"
        # The mode cannot work for the test build: it cannot be turned on.
        self.assertEqual(ui.session.execute(switches),
                         [[False, True], [False, False], [False, False]])
        [reason] = ui.texts(".system-wide .system-wide-reason")
        self.assertRegex(reason, UNAVAILABLE)
        self.assertTrue(ui.texts(".system-wide-what")[0].endswith("other UDP is blocked."))

        ui.click_css(".system-wide .switch-row:nth-of-type(2) input")
        ui.wait_text(".system-wide-apply", "Saved. It applies from the next connection.")
        self.assertTrue(ui.texts(".system-wide-what")[0].endswith("other UDP goes direct."))
        self.assertEqual(stored()["system_wide_udp"], "direct")
        for typed, problem in (("dns.example.net", "Enter an IPv4 address, such as 1.1.1.1."),
                               ("9.9.9.9", None)):
            ui.type_into("#system-wide-resolver", typed)
            ui.click_text(".resolver-row button", "Save")
            ui.wait("return (document.querySelector('.field-problem')?.textContent ?? null)"
                    " === arguments[0]", problem)
        self.assertEqual(stored()["system_wide_resolver"], "9.9.9.9")
        # systemd-resolved's lookups are every user's: carried only when asked for, and saying so.
        self.assertTrue(ui.texts(".system-wide-lookups")[0].endswith(
            "go directly to its usual servers."))
        ui.click_css(".system-wide .switch-row:nth-of-type(3) input")
        ui.wait("return document.querySelector('.system-wide-lookups').textContent"
                ".includes('for every user of this computer')")
        self.assertIn("administrator's password", ui.texts(".system-wide-lookups")[0])
        self.assertIs(stored()["system_wide_resolved"], True)
        ui.session.execute("document.querySelector('.system-wide').scrollIntoView()")
        save_screenshot(ui.session, "settings-system-wide.png")
        self.assertEqual([v for v in ui.audit() if not self.allowed(v)], [])

        # Left on from a machine where it worked: shown on, and it can still be turned off.
        self.assertEqual(ui.session.invoke({"cmd": "enable_system_wide"}), {"ok": None})
        self.reopen()
        ui.click_text(".tab", "Settings")
        ui.wait("return document.querySelector('.system-wide input[role=switch]')?.checked")
        self.assertEqual(ui.session.execute(switches),
                         [[True, False], [True, False], [True, False]])
        self.assertEqual(ui.session.execute(
            "return document.querySelector('#system-wide-resolver').value"), "9.9.9.9")
        ui.click_css(".system-wide .switch-row input")
        ui.wait("return document.querySelector('.system-wide input[role=switch]').disabled")
        self.assertIs(stored()["system_wide"], False)

        ui.click_text(".tab", "Info")
        ui.wait_text(".system-wide-availability", "The system-wide mode is not available here.")
        [reason] = ui.texts(".system-wide-info .system-wide-reason")
        self.assertRegex(reason, UNAVAILABLE)
        save_screenshot(ui.session, "settings-info.png")
        self.assertEqual([v for v in ui.audit() if not self.allowed(v)], [])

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


if __name__ == "__main__":
    unittest.main()
