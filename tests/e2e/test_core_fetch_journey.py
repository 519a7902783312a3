# ctest-resource-lock: proxy_ports
# ctest-resource-lock: service_port
"""A new user's first connect in the real window, without a core anywhere: the connect says in
one sentence that xray is needed and offers to get it, the folders looked in under Details; a
failed download says so in its own line above the buttons; a good one shows its progress (bytes
received, Cancel), installs the core, checked, into the data folder's cores, closes the dialog
and goes on with the connect by itself."""
import shutil
import tempfile
import unittest
from pathlib import Path

from kvq_e2e.program import BIN_DIR, save_screenshot
from kvq_harness.core_releases import ReleaseStandIn, release_port, xray_files
from test_connection_truth import USER_PAC, Desktop
from kvq_e2e.standins import PAGE_TEXT, StandIns
from kvq_harness.proxy_chain import fetch

TAG = "v25.1.1"
SENTENCE = "KVQ VPN needs the proxy core xray to connect, and it is not on this computer yet."

# The status line sits above the buttons, as wide as the dialog's text; the buttons share a row.
LAYOUT = """
const box = (node) => node.getBoundingClientRect();
const status = box(document.querySelector('.dialog-status'));
const title = box(document.querySelector('.dialog h2'));
const buttons = [...document.querySelectorAll('.dialog-buttons button')].map(box);
return {above: buttons.every((b) => status.bottom <= b.top),
        wide: status.width >= title.width - 1,
        oneRow: buttons.every((b) => Math.abs(b.top - buttons[0].top) < 1)};
"""


@unittest.skipUnless(release_port(), "the build's release addresses do not lead to loopback")
class CoreFetchJourneyTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="kvq-e2e-cores-"))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.world = StandIns(self.folder, service_port=443)
        self.addCleanup(self.world.stop)
        self.releases = ReleaseStandIn(self.folder / "releases", release_port()).start()
        self.addCleanup(self.releases.stop)
        # The first download breaks off halfway.
        self.releases.publish("xray", TAG, xray_files("25.1.1", serve="cut"))

        bundle = self.folder / "all-cas.pem"
        bundle.write_text(Path(self.world.env["SSL_CERT_FILE"]).read_text() +
                          Path(self.releases.tls.ca_cert).read_text())
        self.world.env.update(SSL_CERT_FILE=str(bundle), CURL_CA_BUNDLE=str(bundle))
        self.alone = self.folder / "alone"
        self.alone.mkdir()
        for name in ("kvq", "kvq-guardian"):
            shutil.copy2(BIN_DIR / name, self.alone / name)
        self.desktop = Desktop(self.world, USER_PAC, binary=self.alone / "kvq")
        self.addCleanup(self.desktop.close)

    def audit(self, state):
        self.assertEqual(self.desktop.ui.audit(), [], state)

    def test_missing_core_get_fails_then_gets_it_and_connects_by_itself(self):
        desktop, ui = self.desktop, self.desktop.ui
        desktop.connect()
        desktop.wait_dialog_containing(SENTENCE)
        self.assertEqual(ui.texts(".dialog-buttons button"), ["Get xray", "Close"])
        save_screenshot(ui.session, "core-missing-get.png")
        self.audit("the short dialog")
        ui.click_css(".dialog summary")
        self.assertIn(str(self.alone), ui.texts(".dialog details li"))
        save_screenshot(ui.session, "core-missing-details.png")
        self.audit("its details open")
        ui.click_css(".dialog summary")

        ui.click_css(".dialog .core-get")
        ui.wait("return (document.querySelector('.dialog-status')?.textContent ?? '')"
                ".startsWith('Could not get xray directly: ')", timeout=30)
        self.assertEqual(ui.session.execute(LAYOUT), {"above": True, "wide": True, "oneRow": True})
        self.assertEqual(ui.texts(".dialog-buttons button"), ["Get xray", "Close"])
        save_screenshot(ui.session, "core-fetch-failed.png")
        self.audit("a failed fetch")

        # Half the zip at once, the rest once the test has seen the progress bar.
        self.releases.publish("xray", TAG, xray_files("25.1.1", serve="stall"))
        ui.click_css(".dialog .core-get")
        ui.wait("return /received|of/.test("
                "document.querySelector('.dialog-status .core-progress-text')?.textContent ?? '')",
                timeout=20)
        self.assertEqual(ui.texts(".dialog-buttons button"), ["Cancel"])
        save_screenshot(ui.session, "core-fetch-progress.png")
        self.audit("the fetch under way")
        self.assertFalse((desktop.program.app_dir / "cores" / "xray").exists(),
                         "a half-downloaded core is in place")

        self.releases.released.set()
        desktop.wait_connected()
        self.assertEqual(ui.texts(".dialog h2"), [])
        core = desktop.program.app_dir / "cores" / "xray"
        self.assertEqual(core.stat().st_mode & 0o777, 0o700)
        self.assertEqual(fetch(self.world.page.url, http_proxy=61001), PAGE_TEXT)
        cores = ui.session.invoke({"cmd": "get_cores", "args": {}})["ok"]
        self.assertEqual([c["path"] for c in cores if c["name"] == "xray"], [str(core)])
        save_screenshot(ui.session, "core-fetched-connected.png")
        self.audit("connected with the core fetched")


if __name__ == "__main__":
    unittest.main()
