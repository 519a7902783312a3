"""The page's alerts answered by the shell's own dialog, in the program started without WebDriver:
the first-run warning in a modal dialog titled "KVQ VPN", transient for the main window, its two
paragraphs whole on the screen; closing it lets the page go on. (Under WebDriver, WebKit's own
dialogs stay in place so that the alert commands work: see test_ui_settings.)"""
import json
import unittest

from kvq_e2e.display import Display
from kvq_e2e.program import SCREENSHOT_DIR, ProgramEnv

TITLE = "KVQ VPN"


class FirstRunWarningDialog(unittest.TestCase):
    def setUp(self):
        self.display = Display()
        self.addCleanup(self.display.stop)
        self.env = ProgramEnv(self.display)
        self.addCleanup(self.env.cleanup)
        self.env.app_dir.mkdir(parents=True)
        # A saved subscription leads to the home screen, which shows the warning on a first run.
        (self.env.app_dir / "config.json").write_text(json.dumps(
            {"sub": "https://kvq.test/account/first-run", "new": True, "servers": [],
             "manual_servers": []}))
        self.program = self.env.start_plain()
        self.addCleanup(self.stop_program)

    def stop_program(self):
        self.program.kill()
        self.program.communicate()

    def windows(self):
        return self.display.windows_titled(TITLE)

    def test_the_warning_is_a_modal_dialog_of_the_main_window_that_fits_the_screen(self):
        self.assertTrue(self.display.wait_until(lambda: len(self.windows()) == 2, timeout=20))
        by_height = sorted(self.windows(), key=lambda w: self.display.geometry(w)[1])
        dialog, main = by_height[0], by_height[1]
        self.assertEqual(self.display.window_title(dialog), TITLE)
        self.assertIn("%#x" % main, self.display.window_property(dialog, "WM_TRANSIENT_FOR"))
        self.assertIn("_NET_WM_STATE_MODAL", self.display.window_property(dialog, "_NET_WM_STATE"))
        width, height = self.display.geometry(dialog)
        self.assertLessEqual(width, 640)
        self.assertLess(height, 1024)

        SCREENSHOT_DIR.mkdir(parents=True, exist_ok=True)
        self.display.screenshot(SCREENSHOT_DIR / "first-run-warning.png", 800, 700)

        self.display.request_close(dialog)
        self.assertTrue(self.display.wait_until(lambda: len(self.windows()) == 1))
        self.assertIsNone(self.program.poll())


if __name__ == "__main__":
    unittest.main()
