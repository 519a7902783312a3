# ctest-resource-lock: service_port
"""What the real window says when the service cannot be reached (nothing listens where the
service's name leads): the start screen names the reason instead of "Invalid Subscription", and a
failed refresh says the same and that the servers were kept, the timer's own under the power
button rather than in a dialog; a refresh with servers added by hand only says, plainly, that
there is no subscription to refresh. The expiry line shows no date without the subscription's
information entry, and one that has passed as expired."""
import json
import shutil
import tempfile
import unittest
from pathlib import Path

from kvq_e2e.program import save_screenshot
from kvq_e2e.standins import ACCOUNT_KEY, SUB_PATH, SERVICE_HOST, StandIns
from kvq_e2e.ui import UiProgram
from kvq_harness.service_address import compiled_in_address

INFO_DOMAIN = compiled_in_address("infoEntryDomain") or "info.example.com"
UNREACHABLE = ("Could not reach the service: the connection was refused. Check your connection "
               "and try again.")
NO_SUBSCRIPTION = ("There is no subscription to refresh: your servers were added by hand and "
                   "stay as they are.")
EXPIRY_ROW = "return document.querySelector('.expiry > span').textContent"


def signed_in(servers):
    """A configuration signed in to the service's address with these server entries."""
    def prepare(program):
        program.app_dir.mkdir(parents=True)
        (program.app_dir / "config.json").write_text(json.dumps({
            "sub": "https://" + SERVICE_HOST + SUB_PATH, "new": False, "servers": servers}))
    return prepare


def entry(name, domain):
    return {name: {"domain": domain, "port": 443}}


class WithoutServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="kvq-e2e-texts-"))
        cls.world = StandIns(cls.folder)  # no stand-in of the service: its port refuses

    @classmethod
    def tearDownClass(cls):
        cls.world.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def open(self, prepare=None):
        ui = UiProgram(self.world.env, prepare=prepare)
        self.addCleanup(ui.close)
        return ui

    def test_the_start_screen_says_the_service_could_not_be_reached(self):
        ui = self.open()
        ui.wait_text("h1", "KVQ VPN")
        ui.type_into("#subscription", ACCOUNT_KEY)
        ui.click_css(".activate")
        ui.wait_text(".error-box", UNREACHABLE)
        self.assertEqual(ui.session.url_now(), "app://kvq/")
        save_screenshot(ui.session, "start-unreachable.png")
        self.assertEqual(ui.audit(), [])

    def test_a_failed_refresh_says_why_and_a_passed_expiry_reads_expired(self):
        ui = self.open(signed_in([entry("Local", "localhost"), entry("01.01.2020", INFO_DOMAIN)]))
        ui.wait_url("app://kvq/home")
        ui.wait("return document.querySelector('.expiry > span.expired') !== null")
        self.assertEqual(ui.session.execute(EXPIRY_ROW), "Expired: 01.01.2020")
        save_screenshot(ui.session, "home-expired.png")
        self.assertEqual(ui.audit(), [])
        ui.click_css("button[aria-label='Refresh subscription']")
        ui.wait("return [...document.querySelectorAll('.dialog h2')]"
                ".some((node) => node.textContent === arguments[0])",
                UNREACHABLE + " Your servers were kept as they were.")
        save_screenshot(ui.session, "home-refresh-unreachable.png")
        self.assertEqual(ui.audit(), [])
        self.assertEqual(ui.session.execute(EXPIRY_ROW), "Expired: 01.01.2020")

    def test_a_refresh_the_timer_made_says_why_it_failed_without_a_dialog(self):
        # Never refreshed: the timer refreshes within seconds of the start, and fails.
        ui = self.open(signed_in([entry("Local", "localhost")]))
        ui.wait_url("app://kvq/home")
        ui.wait("return document.querySelector('.refresh-problem')?.textContent === arguments[0]",
                UNREACHABLE + " Your servers were kept as they were.", timeout=30)
        self.assertEqual(ui.session.execute("return document.querySelectorAll('.dialog').length"), 0)
        save_screenshot(ui.session, "home-timed-refresh-unreachable.png")
        self.assertEqual(ui.audit(), [])

    def test_a_refresh_without_a_subscription_says_so_plainly(self):
        link = "trojan://pw@localhost:443?security=tls&type=tcp#Local"

        def by_hand_only(program):
            program.app_dir.mkdir(parents=True)
            (program.app_dir / "config.json").write_text(json.dumps({
                "sub": "", "new": False, "servers": [entry("Local", "localhost")],
                "manual_servers": [link]}))
        ui = self.open(by_hand_only)
        ui.wait_url("app://kvq/home")
        ui.wait("return document.querySelector('.server-face')?.textContent.trim() !== ''")
        ui.click_css("button[aria-label='Refresh subscription']")
        ui.wait("return [...document.querySelectorAll('.dialog h2')]"
                ".some((node) => node.textContent === arguments[0])", NO_SUBSCRIPTION)
        save_screenshot(ui.session, "home-refresh-no-subscription.png")
        self.assertEqual(ui.audit(), [])
        config = json.loads((ui.program.app_dir / "config.json").read_text())
        self.assertEqual((config["servers"], config["manual_servers"]),
                         ([entry("Local", "localhost")], [link]))
        log = ui.program.day_log()
        self.assertIn("INFO   No subscription to refresh\n", log)
        self.assertNotIn("Tried to get an invalid sub\n", log)  # the refresh's error line

    def test_without_an_information_entry_no_date_is_shown(self):
        ui = self.open(signed_in([entry("Local", "localhost")]))
        ui.wait_url("app://kvq/home")
        ui.wait("return document.querySelector('.server-face')?.textContent.trim() !== ''")
        self.assertEqual(ui.session.execute(EXPIRY_ROW), "")
        self.assertTrue(ui.session.execute(
            "return document.querySelector('.expiry a[aria-label=\"Price plans\"]') !== null"))
        save_screenshot(ui.session, "home-no-expiry.png")
        self.assertEqual(ui.audit(), [])


if __name__ == "__main__":
    unittest.main()
