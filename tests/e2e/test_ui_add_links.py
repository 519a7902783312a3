"""Servers added from pasted text in the real program: a plain share link taken from the
clipboard with "Paste" on the start screen leads home with that server; a list of three with one
bad one adds two and names the third and why, on the start screen and in the settings' add
field; each state with its screenshot and its accessibility audit."""
import unittest

import test_ui_settings as settings_rows
import test_ui_start as start_rows
from kvq_e2e.program import save_screenshot
from kvq_e2e.ui import UiProgram

LINKS = ["trojan://first@127.3.0.1:1?security=tls&type=tcp#First",
         "trojan://second@127.3.0.2:1?security=tls&type=tcp#Bad",
         "trojan://third@127.3.0.3:1?security=tls&type=tcp#Third"]
BAD = LINKS[1].replace(":1?", ":x?")  # its port is no number
REFUSAL = 'Link 2 (Bad, 127.3.0.2) was not added: its port "x" is not a number.'
PASTE = ("const clipboardData = new DataTransfer();"
         "clipboardData.setData('text/plain', arguments[1]);"
         "document.querySelector(arguments[0]).dispatchEvent("
         "new ClipboardEvent('paste', {clipboardData, bubbles: true, cancelable: true}));")


def paste(ui, css, text):
    """Pastes `text` into the field `css` as Ctrl+V would, line feeds and all."""
    ui.session.execute(PASTE, css, text)


class StartScreenLinksTest(unittest.TestCase):
    def setUp(self):
        self.ui = UiProgram()
        self.addCleanup(self.ui.close)
        self.ui.wait_text("h1", "KVQ VPN")

    def go_home(self):
        ui = self.ui
        self.assertEqual(ui.wait_alert(), start_rows.FIRST_RUN_WARNING)
        ui.session.accept_alert()
        ui.wait_url("app://kvq/home")

    def home_rows(self):
        ui = self.ui
        ui.wait("return document.querySelector('.server-face') !== null")
        ui.click_css(".server-face")
        ui.wait("return document.querySelector('.server-options') !== null")
        return [row for row in ui.texts(".server-option .server-name") if "Auto" not in row]

    def test_a_plain_link_from_the_clipboard_leads_home_with_that_server(self):
        ui = self.ui
        ui.record_bridge()
        # Onto the desktop's clipboard as a person would: typed, selected and cut.
        field = ui.session.find("#subscription")
        ui.session.send_keys(field, LINKS[0])
        ui.session.send_keys(field, "\ue009a\ue009")
        ui.session.send_keys(field, "\ue009x\ue009")
        ui.wait("return document.querySelector('#subscription').value === ''")
        ui.click_text("button", "Paste")
        ui.wait("return document.querySelector('#subscription').value === arguments[0]", LINKS[0])
        ui.click_css(".activate")
        self.go_home()
        self.assertEqual(self.home_rows(), ["First"])
        self.assertIn({"cmd": "add_server", "args": {"s": LINKS[0]}}, ui.sent())
        self.assertNotIn("add_sub", [message.get("cmd") for message in ui.sent()])

    def test_a_list_with_a_bad_link_adds_the_others_and_says_which_and_why(self):
        ui = self.ui
        paste(ui, "#subscription", "\n".join([LINKS[0], BAD, LINKS[2]]) + "\n")
        ui.click_css(".activate")
        ui.wait_text(".add-outcome p", "2 servers added.")
        self.assertEqual(ui.texts(".refused-links li"), [REFUSAL])
        # What was added is not sent again; the refused link stays for mending.
        self.assertEqual(ui.session.execute("return document.querySelector('#subscription').value"), BAD)
        self.assertNotIn("second", ui.session.execute("return document.body.innerText"))
        ui.wait("return document.fonts.status === 'loaded'")
        save_screenshot(ui.session, "start-links-refused.png")
        self.assertEqual(ui.audit(), [])
        ui.click_text("button", "Continue")
        self.go_home()
        self.assertEqual(self.home_rows(), ["First", "Third"])
        save_screenshot(ui.session, "home-links-added.png")
        self.assertEqual(ui.audit(), [])


class SettingsAddFieldTest(unittest.TestCase):
    def test_a_list_adds_each_and_names_the_refused_one(self):
        ui = UiProgram()
        self.addCleanup(ui.close)
        ui.wait_text("h1", "KVQ VPN")
        settings_rows.open_settings_window(ui)
        ui.wait("return document.querySelector('.settings-section.notifications') !== null")
        paste(ui, "input[aria-label='Share link']", "\n".join([LINKS[0], BAD, LINKS[2]]))
        ui.click_text(".settings-section button", "Add")
        self.assertEqual(ui.wait_alert(), "2 servers added. 1 not added.")
        ui.session.accept_alert()
        ui.wait("return document.querySelectorAll('.manual-name').length === 2")
        self.assertEqual(ui.texts(".manual-name"), ["First", "Third"])
        self.assertEqual(ui.texts(".refused-links li"), [REFUSAL])
        self.assertEqual(ui.session.execute(
            "return document.querySelector(\"input[aria-label='Share link']\").value"), BAD)
        ui.session.execute("document.querySelector('.refused-links').scrollIntoView()")
        save_screenshot(ui.session, "settings-links-refused.png")
        self.assertEqual(ui.audit(), [])


if __name__ == "__main__":
    unittest.main()
