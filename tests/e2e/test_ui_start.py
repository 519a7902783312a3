# ctest-resource-lock: proxy_ports
# ctest-resource-lock: service_port
"""The start screen in the real program: what a first start shows (with its screenshot, its
accessibility audit and nothing loaded from another host), addresses refused without a request,
and a subscription address that leads to the home screen, where the automatic choice runs the
mihomo double on the desktop's proxy."""
import json
import shutil
import tempfile
import unittest
from pathlib import Path

from kvq_e2e.program import save_screenshot
from kvq_e2e.standins import ACCOUNT_KEY, PAGE_TEXT, SERVICE_HOST, StandIns
from kvq_e2e.ui import UiProgram
from kvq_harness.proxy_chain import fetch, port_open
from kvq_harness.service_address import BUILD_DIR

# The service's address has no port of its own, so its stand-in listens on the HTTPS port.
HTTPS_PORT = 443
ACCOUNT_PREFIX = json.loads((BUILD_DIR / "generated" / "service_endpoints.json").read_text())[
    "accountPrefix"]
FIRST_RUN_WARNING = (
    "⚠️ Attention! If your browser has a VPN extension installed, you need to disable it in your "
    "browser settings; check KVQ VPN support for more details.\n\n"
    "⚠️ Внимание! Если в вашем браузере установлено VPN расширение, его необходимо отключить в "
    "настройках браузера, подробнее уточняйте в поддержке KVQ VPN.")


def submit_address(ui, text):
    ui.type_into("#subscription", text)
    ui.click_css(".activate")


class StartScreenTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="kvq-e2e-start-"))
        cls.world = StandIns(cls.folder, service_port=HTTPS_PORT)
        cls.ui = UiProgram(cls.world.env)
        cls.ui.wait_text("h1", "KVQ VPN")

    @classmethod
    def tearDownClass(cls):
        cls.ui.close()
        cls.world.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_1_first_start_shows_the_start_screen_from_our_own_files_only(self):
        ui = self.ui
        self.assertEqual(ui.session.url_now(), "app://kvq/")
        self.assertEqual(ui.texts("h1, .start-form-title label, .activate, .trial-bar"),
                         ["KVQ VPN", "Subscription", "ACTIVATE", "Try it for free"])
        placeholder = ui.session.attribute(ui.session.find("#subscription"), "placeholder")
        self.assertEqual(placeholder, ACCOUNT_PREFIX + "xxxxx")
        # The faces load when first used; the picture is taken once they have.
        self.assertEqual(ui.fonts_loaded(["600 36px Raleway", "400 16px Inter", "500 16px Inter"]),
                         [["Raleway 600"], ["Inter 400"], ["Inter 500"]])
        ui.wait("return document.fonts.status === 'loaded'")
        save_screenshot(ui.session, "start.png")

        self.assertEqual(ui.foreign_urls(), [])
        self.assertEqual(ui.audit(), [])
        # What axe-core leaves out: the field's edge and the help icon on the page, 3:1 as WCAG
        # asks of what is not text.
        for pair in (("#subscription", "border-top-color", "html"),
                     (".help-link", "color", "html")):
            with self.subTest(pair):
                self.assertGreaterEqual(ui.contrast(*pair), 3)

    def test_2_addresses_the_rule_refuses_show_the_error_and_send_nothing(self):
        ui = self.ui
        for number, address in enumerate( (self.world.subscription_address + "?token=1",
                        "https://%s/sub/key" % SERVICE_HOST.upper(),
                        "http://%s/sub/key" % SERVICE_HOST, "https://%s/sub/a key" % SERVICE_HOST)):
            with self.subTest(address=address):
                ui.record_bridge()
                submit_address(ui, address)
                ui.wait_text(".error-box", "Invalid Subscription")
                self.assertEqual(ui.sent(), [])
                if number == 0:
                    save_screenshot(ui.session, "start-invalid.png")
                    self.assertEqual(ui.audit(), [])
                ui.session.send_keys(ui.session.find("#subscription"), "x")
                ui.wait("return !document.querySelector('.error-box')")
        self.assertEqual(self.world.service.requests, [])

    def test_3_bare_account_key_leads_home_and_the_automatic_choice_runs_mihomo(self):
        ui = self.ui
        self.assertEqual(ui.sign_in("  %s " % ACCOUNT_KEY), FIRST_RUN_WARNING)
        self.assertIn({"cmd": "add_sub", "args": {"sub": ACCOUNT_PREFIX + ACCOUNT_KEY}}, ui.sent())
        self.assertEqual(ACCOUNT_PREFIX + ACCOUNT_KEY, self.world.subscription_address)

        ui.click_css(".server-face")
        ui.wait_text(".server-option", "🚀 Auto select")
        ui.click_text(".server-option > span:first-child", "🚀 Auto select")
        ui.wait("return document.querySelector('.power.connected') !== null")
        gsettings = ui.program.gsettings
        proxies = lambda: [gsettings.proxy(kind) for kind in ("http", "https", "socks")]  # noqa
        self.assertTrue(ui.display.wait_until(
            lambda: gsettings.mode() == "'manual'" and proxies() == [("127.0.0.1", 61000)] * 3))
        self.assertTrue(ui.display.wait_until(lambda: port_open(61000)))
        self.assertEqual(fetch(self.world.page.url, http_proxy=61000), PAGE_TEXT)
        self.assertTrue(ui.program.processes("mihomo"))


if __name__ == "__main__":
    unittest.main()
