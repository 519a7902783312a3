"""The expiry text on the home screen in the real program: it comes from the subscription's own
information entry, not from a link added by hand with the information domain; a right-to-left
override in it cannot make it read as another date, and a 3,000-character one is cut to its row
with the whole text in its tooltip."""
import json
import unittest

from kvq_e2e.program import save_screenshot
from kvq_e2e.ui import UiProgram
from kvq_harness.service_address import compiled_in_address

INFO_DOMAIN = compiled_in_address("infoEntryDomain") or "info.example.com"
RLO = "\u202e"
# Obeyed, the override would show the reversed digits as "01.01.2099".
OWN_EXPIRY = RLO + "9902.10.10 " + "x" * 3000
SHOWN = "9902.10.10 " + "x" * 3000
FORGED = f"trojan://pw@{INFO_DOMAIN}:443?security=tls&type=tcp#Forged"
EXPIRY_ROW = """
const row = document.querySelector('.expiry > span');
const text = row.querySelector('bdi');
return {row: row.textContent, title: text && text.title, cut: row.scrollWidth > row.clientWidth,
        walletShown: document.querySelector('.expiry a').getBoundingClientRect().right
                     <= innerWidth,
        pageFits: document.documentElement.scrollWidth <= innerWidth};
"""


def config(program):
    program.app_dir.mkdir(parents=True)
    (program.app_dir / "config.json").write_text(json.dumps({
        "sub": "https://kvq.test/account/expiry", "new": False, "manual_servers": [FORGED],
        "servers": [{"Forged": {"domain": INFO_DOMAIN, "port": 443}},
                    {OWN_EXPIRY: {"domain": INFO_DOMAIN, "port": 443}}]}))


class ExpiryTest(unittest.TestCase):
    def test_only_the_subscriptions_own_expiry_shows_in_its_row(self):
        ui = UiProgram(prepare=config)
        self.addCleanup(ui.close)
        ui.wait_url("app://kvq/home")
        ui.wait("return document.querySelector('.expiry bdi')?.textContent.startsWith('9902')")
        self.assertEqual(ui.session.execute(EXPIRY_ROW), {
            "row": "Expires: " + SHOWN, "title": SHOWN, "cut": True, "walletShown": True,
            "pageFits": True})
        save_screenshot(ui.session, "home-expiry.png")
        self.assertEqual(ui.audit(), [])


if __name__ == "__main__":
    unittest.main()
