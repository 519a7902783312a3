# ctest-resource-lock: proxy_ports
# ctest-resource-lock: service_port
"""The home screen in the real program, signed in with a manual subscription of a local trojan
server: the listed server and the expiry text, connecting through the Xray stand-in onto the
desktop's proxy and disconnecting, a connection that goes on without all programs and says
why once, a connection the kill switch holds (said under the power button, which disconnects),
the speed and refresh buttons, and logging out."""
import re
import shutil
import tempfile
import time
import unittest
from pathlib import Path

from kvq_e2e.program import save_screenshot
from kvq_e2e.standins import EXPIRY, PAGE_TEXT, SERVER_NAME, StandIns
from kvq_e2e.ui import UiProgram
from kvq_e2e.webdriver import ELEMENT_KEY
from kvq_harness.proxy_chain import fetch, port_open

BLOCKED = "Blocked: the VPN is down, reconnecting"
CONNECTION_NEWS = "window.dispatchEvent(new CustomEvent('kvq:connection', {detail: arguments[0]}))"
SPEED = re.compile(r"^(not measured|(TCP|real) delay \d+ ms)$")
ENTER, ESCAPE = "\ue007", "\ue00c"


class HomeScreenTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="kvq-e2e-home-"))
        cls.world = StandIns(cls.folder, tunnel_check=True)  # the real delay's check address
        cls.ui = UiProgram(cls.world.env)
        cls.ui.wait_text("h1", "KVQ VPN")
        cls.config = cls.ui.program.app_dir / "config.json"
        # The start screen's get_sub writes the default configuration.
        assert cls.ui.display.wait_until(lambda: cls.config.exists() and cls.config.stat().st_size)
        cls.default_config = cls.config.read_text()

    @classmethod
    def tearDownClass(cls):
        cls.ui.close()
        cls.world.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def open_list(self):
        if not self.ui.session.execute("return document.querySelector('.server-options') !== null"):
            self.ui.click_css(".server-face")
        self.ui.wait("return document.querySelector('.server-options') !== null")

    def rows(self):
        """(label, speed text or None) of every row of the open list."""
        return self.ui.session.execute(
            "return [...document.querySelectorAll('.server-option')].map((row) =>"
            " [row.firstElementChild.textContent, row.querySelector('.speed')?.textContent ?? null])")

    def test_1_manual_subscription_shows_the_server_its_speed_and_the_expiry(self):
        ui = self.ui
        def audit_the_manual_form():
            save_screenshot(ui.session, "start-manual.png")
            self.assertEqual(ui.audit(), [])
            self.assertGreaterEqual(
                ui.contrast("textarea.manual-field", "border-top-color", "html"), 3)
        ui.sign_in(self.world.subscription_text, manual=True, on_manual_form=audit_the_manual_form)

        self.assertEqual(ui.texts(".expiry span"), ["Expires: " + EXPIRY])
        save_screenshot(ui.session, "home-off.png")
        self.assertEqual(ui.audit(), [])
        # The power symbol on its disc and the list's chevron on the face: 3:1, as what is not
        # text (axe-core measures only text).
        for pair in ((".power svg", "color", ".power"),
                     (".server-face-chevron", "color", ".server-face")):
            with self.subTest(pair):
                self.assertGreaterEqual(ui.contrast(*pair), 3)
        self.open_list()
        [(label, speed)] = self.rows()  # no automatic choice, no information entry
        self.assertEqual(label, SERVER_NAME)
        self.assertRegex(speed, SPEED)
        self.assertEqual(ui.audit(), [])

    def test_2_picking_the_server_connects_and_the_power_button_disconnects(self):
        ui = self.ui
        gsettings = ui.program.gsettings
        self.open_list()
        ui.click_text(".server-option > span:first-child", SERVER_NAME)
        ui.wait("return document.querySelector('.power.connected') !== null")
        proxies = lambda: [gsettings.proxy(kind) for kind in ("http", "https", "socks")]  # noqa
        self.assertTrue(ui.display.wait_until(
            lambda: gsettings.mode() == "'manual'" and proxies() == [
                ("127.0.0.1", 61001), ("127.0.0.1", 61001), ("127.0.0.1", 61000)]))
        self.assertEqual(fetch(self.world.page.url, http_proxy=61001), PAGE_TEXT)
        self.assertEqual(ui.texts(".server-face-label"), [SERVER_NAME])
        self.assertEqual(ui.session.attribute(ui.session.find(".power"), "aria-label"),
                         "Disconnect")

        self.open_list()
        # The connected row says so in words, not by colour alone.
        self.assertEqual(ui.session.execute(
            "return document.querySelector('.server-option.connected .server-name').textContent"),
            SERVER_NAME)
        self.assertIn("connected", ui.texts(".server-option.connected .visually-hidden"))
        save_screenshot(ui.session, "home.png")
        self.assertEqual(ui.audit(), [])
        self.assertGreaterEqual(ui.contrast(".power svg", "color", ".power"), 3)
        self.assertEqual(ui.foreign_urls(), [])
        ui.click_css(".server-face")  # closes the list again

        ui.click_css(".power")
        ui.wait("return document.querySelector('.power:not(.connected)') !== null")
        self.assertTrue(ui.display.wait_until(lambda: gsettings.mode() == "'none'"))
        self.assertTrue(ui.display.wait_until(lambda: not port_open(61001)))

    def test_2a_all_programs_that_cannot_be_had_are_told_once_and_the_proxy_carries_on(self):
        ui = self.ui
        # The mode cannot work for the test build (no helper installed for it, or run as root),
        # so the connection goes on without it.
        self.assertEqual(ui.session.invoke({"cmd": "enable_system_wide"}), {"ok": None})
        ui.click_css(".power")
        ui.wait("return document.querySelector('.power.connected') !== null")
        ui.wait("return document.querySelector('.dialog h2') !== null", timeout=15)
        [told] = ui.texts(".dialog h2")
        self.assertRegex(told, r"^The system-wide mode (is not installed|works for a normal user)")
        self.assertTrue(told.endswith("Only programs that use the desktop's proxy are protected."))
        self.assertEqual(fetch(self.world.page.url, http_proxy=61001), PAGE_TEXT)
        self.assertEqual(ui.texts(".all-programs"), [])
        save_screenshot(ui.session, "home-all-programs-refused.png")
        self.assertEqual(ui.audit(), [])

        ui.click_text(".dialog button", "Close")
        # Later news of the same connection (its first end-to-end check) does not tell it again.
        ui.wait("return document.querySelector('.power.connected:not(.checking)') !== null",
                timeout=20)
        self.assertEqual(ui.texts(".dialog h2"), [])

        ui.click_css(".power")
        ui.wait("return document.querySelector('.power:not(.connected)') !== null")
        self.assertEqual(ui.session.invoke({"cmd": "disable_system_wide"}), {"ok": None})

    def test_2b_a_connection_the_kill_switch_holds_is_said_and_the_button_disconnects(self):
        ui = self.ui
        ui.click_css(".power")
        ui.wait("return document.querySelector('.power.verified') !== null", timeout=20)
        # The back end of this build never holds a connection: its news of one it holds after the
        # core stopped is given to the page as the bridge gives it.
        state = ui.session.invoke({"cmd": "get_connection", "args": {}})["ok"]
        self.assertIs(state["blocked"], False)
        ui.session.execute(CONNECTION_NEWS, dict(
            state, serving=False, connecting=True, blocked=True, reachable=None, lost=True,
            lost_kind="core_stopped", problem="The connection was lost: the proxy core xray stopped."))
        ui.wait_text(".blocked-line", BLOCKED)
        power = ui.session.find(".power")
        self.assertEqual([ui.session.attribute(power, name) for name in ("aria-label", "class")],
                         ["Disconnect", "power connected blocked"])
        self.assertEqual(ui.session.execute(
            "return document.getElementById(document.querySelector('.power')"
            ".getAttribute('aria-describedby')).textContent"), BLOCKED)
        # Being brought back: no dialog offers a Reconnect over it.
        self.assertEqual(ui.texts(".dialog h2"), [])
        save_screenshot(ui.session, "home-blocked.png")
        self.assertEqual(ui.audit(), [])
        self.assertGreaterEqual(ui.contrast(".power svg", "color", ".power"), 3)

        ui.record_bridge()
        ui.click_css(".power")
        ui.wait("return document.querySelector('.power:not(.connected)') !== null")
        ui.wait("return window.sentToBackEnd.some((message) => message.cmd === 'unset_proxy')")
        self.assertEqual([m["cmd"] for m in ui.sent()][:2], ["stop", "unset_proxy"])
        self.assertEqual(ui.texts(".blocked-line"), [])
        self.assertTrue(ui.display.wait_until(lambda: not port_open(61001)))

    def test_3_speed_button_measures_by_tcp_then_through_the_server(self):
        ui = self.ui
        self.assertEqual(self.speed_test(), [{"cmd": "test_servers", "args": {"timeout": 5}},
                                             {"cmd": "test_real_delays", "args": {}}])
        self.open_list()
        [(label, delay)] = self.rows()
        self.assertEqual(label, SERVER_NAME)
        self.assertRegex(delay, r"^real delay \d+ ms$")
        save_screenshot(ui.session, "home-real-delay.png")
        self.assertEqual(ui.audit(), [])
        ui.click_css(".server-face")

        self.world.trojan.stop()  # the next measurements of the server fail
        self.speed_test()
        self.open_list()
        self.assertEqual(self.rows(), [[SERVER_NAME, "no answer"]])
        ui.click_css(".server-face")

    def speed_test(self):
        """Presses the speed button and waits for both tests; the delay tests the page asked for."""
        ui = self.ui
        ui.record_bridge()
        ui.record_progress()
        ui.click_css("button[aria-label='Test speed']")
        ui.wait_answered("test_real_delays", timeout=30)
        ui.wait("return document.querySelector('.delay-progress') === null")
        self.assertEqual(ui.progress_seen(),
                         ["Measuring TCP delays...", "Measuring real delays: 0 of 1",
                          "Measuring real delays: 1 of 1"])
        return [call for call in ui.sent() if call["cmd"] in ("test_servers", "test_real_delays")]

    def test_4_refresh_shows_its_notice_for_five_seconds(self):
        ui = self.ui
        ui.record_bridge()
        ui.click_css("button[aria-label='Refresh subscription']")
        ui.wait_text(".dialog h2", "Subscription was successfully updated!")
        shown = time.monotonic()
        self.assertEqual(ui.audit(), [])
        # The list is read afresh without stopping the core first.
        sent = [m["cmd"] for m in ui.sent()]
        refresh = sent.index("update_sub")
        self.assertEqual(sent[refresh:refresh + 2], ["update_sub", "get_servers"])
        ui.wait("return document.querySelector('.dialog') === null", timeout=10)
        self.assertGreater(time.monotonic() - shown, 4.0)

    def test_5_log_out_asks_first_enter_and_escape_answer_no(self):
        ui = self.ui
        for key in (ENTER, ESCAPE):
            ui.click_css("button[aria-label='Log out']")
            ui.wait_text(".dialog h2", "Are you sure you want to log out?")
            ui.wait("return document.activeElement.textContent === 'No'")  # the focus starts there
            if key == ENTER:
                save_screenshot(ui.session, "home-log-out.png")
                self.assertEqual(ui.audit(), [])
            focused = ui.session.execute("return document.activeElement")[ELEMENT_KEY]
            ui.session.send_keys(focused, key)
            ui.wait("return document.querySelector('.dialog') === null")
        self.assertEqual(ui.session.url_now(), "app://kvq/home")
        self.assertNotIn(") INFO   Clear\n", ui.program.day_log())

    def test_6_log_out_returns_to_the_start_screen_with_the_default_configuration(self):
        ui = self.ui
        ui.click_css("button[aria-label='Log out']")
        ui.wait_text(".dialog h2", "Are you sure you want to log out?")
        ui.click_text(".dialog button", "Yes")
        ui.wait_url("app://kvq/")
        ui.wait("return document.querySelector('#subscription') !== null")
        ui.wait("return document.querySelector('.error-box') === null")
        self.assertTrue(ui.display.wait_until(lambda: self.config.exists()
                                              and self.config.read_text() == self.default_config))
        self.assertEqual(list((ui.program.app_dir / "servers").glob("*")), [])
        self.assertIn(") INFO   Clear\n", ui.program.day_log())


if __name__ == "__main__":
    unittest.main()
