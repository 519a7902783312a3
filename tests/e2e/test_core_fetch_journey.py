# ctest-resource-lock: proxy_ports
# ctest-resource-lock: service_port
"""A new user's first connect in the real window, without a core anywhere: the connect says xray
is missing and offers to get it; the download shows its progress (bytes received, Cancel) and
installs the core, checked, into the data folder's cores; the next press of the power button
connects through it."""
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


@unittest.skipUnless(release_port(), "the build's release addresses do not lead to loopback")
class CoreFetchJourneyTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="kvq-e2e-cores-"))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.world = StandIns(self.folder, service_port=443)
        self.addCleanup(self.world.stop)
        self.releases = ReleaseStandIn(self.folder / "releases", release_port()).start()
        self.addCleanup(self.releases.stop)
        # Half the zip at once, the rest once the test has seen the progress bar.
        self.releases.publish("xray", TAG, xray_files("25.1.1", serve="stall"))

        bundle = self.folder / "all-cas.pem"
        bundle.write_text(Path(self.world.env["SSL_CERT_FILE"]).read_text() +
                          Path(self.releases.tls.ca_cert).read_text())
        self.world.env.update(SSL_CERT_FILE=str(bundle), CURL_CA_BUNDLE=str(bundle))
        alone = self.folder / "alone"
        alone.mkdir()
        for name in ("kvq", "kvq-guardian"):
            shutil.copy2(BIN_DIR / name, alone / name)
        self.desktop = Desktop(self.world, USER_PAC, binary=alone / "kvq")
        self.addCleanup(self.desktop.close)

    def test_missing_core_get_progress_then_connect(self):
        desktop, ui = self.desktop, self.desktop.ui
        desktop.connect()
        desktop.wait_dialog_containing("The proxy core xray is missing.")
        save_screenshot(ui.session, "core-missing-get.png")
        ui.click_css(".dialog .core-get")
        ui.wait("return /received|of/.test("
                "document.querySelector('.core-progress-text')?.textContent ?? '')", timeout=20)
        self.assertTrue(ui.texts(".core-progress .core-cancel"), "no Cancel beside the bar")
        ui.session.execute("document.querySelector('.core-progress').scrollIntoView()")
        save_screenshot(ui.session, "core-fetch-progress.png")
        self.assertFalse((desktop.program.app_dir / "cores" / "xray").exists(),
                         "a half-downloaded core is in place")

        self.releases.released.set()
        ui.wait("return (document.querySelector('.dialog .core-message')?.textContent ?? '')"
                ".startsWith('Installed xray')", timeout=30)
        core = desktop.program.app_dir / "cores" / "xray"
        self.assertEqual(core.stat().st_mode & 0o777, 0o700)
        ui.click_text(".dialog button", "Close")

        desktop.connect()
        desktop.wait_connected()
        self.assertEqual(fetch(self.world.page.url, http_proxy=61001), PAGE_TEXT)
        cores = ui.session.invoke({"cmd": "get_cores", "args": {}})["ok"]
        self.assertEqual([c["path"] for c in cores if c["name"] == "xray"], [str(core)])


if __name__ == "__main__":
    unittest.main()
