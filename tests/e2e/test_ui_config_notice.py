"""A hand-broken config.json in the real program: the window tells the user once, as it loads,
where the old file was kept, and the program goes on at the start screen with fresh settings."""
import time
import unittest

from kvq_e2e.ui import UiProgram

BROKEN = b'{"sub":"https://svc.example/account/k-1","selected_server":"a.example",}'


def break_config(program):
    program.app_dir.mkdir(parents=True, mode=0o700)
    (program.app_dir / "config.json").write_bytes(BROKEN)


class ConfigNotice(unittest.TestCase):
    def setUp(self):
        self.ui = UiProgram(prepare=break_config)
        self.addCleanup(self.ui.close)

    def test_told_once_where_the_old_file_is(self):
        ui = self.ui
        text = ui.wait_alert()
        [moved] = ui.program.app_dir.glob("config.json.broken-*")
        self.assertEqual(moved.read_bytes(), BROKEN)
        self.assertEqual(text, "Your settings file could not be read, so KVQ VPN started with "
                         f"fresh settings. The old file was kept as {moved}.")
        ui.session.accept_alert()
        ui.wait_text("h1", "KVQ VPN")
        self.assertEqual(ui.session.url_now(), "app://kvq/")

        # A page loaded again has nothing more to tell.
        ui.session.execute("location.reload()")
        ui.wait_text(".activate", "ACTIVATE")
        asked = lambda: ui.program.day_log().count("Taking config notice") == 2  # noqa: E731
        self.assertTrue(ui.display.wait_until(asked, 10))
        time.sleep(0.5)  # the answer reaches the page
        self.assertRaises(Exception, ui.session.alert_text)
        self.assertEqual(ui.texts("h1"), ["KVQ VPN"])

if __name__ == "__main__":
    unittest.main()
