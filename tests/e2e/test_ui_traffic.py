# ctest-resource-lock: proxy_ports
# ctest-resource-lock: service_port
"""The state under the power button in the real window, connected over the real trojan chain:
"Connected to NAME", the time connected counting on, and the download rate and total moving
while a download runs through the tunnel; the figures are not announced to a screen reader each
second, and the screen passes axe-core's audit in that state."""
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from kvq_e2e.program import save_screenshot
from kvq_e2e.standins import SERVER_NAME, StandIns
from kvq_harness.proxy_chain import BulkServer
from test_connection_truth import USER_PAC, Desktop

MiB = 1 << 20
FIGURES = ("return [...document.querySelectorAll('.connected-time, .down-rate, .down-total')]"
           ".map((cell) => cell.textContent)")


class TrafficOnScreenTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="kvq-e2e-traffic-"))
        cls.world = StandIns(cls.folder, service_port=443)
        cls.bulk = BulkServer()

    @classmethod
    def tearDownClass(cls):
        cls.bulk.stop()
        cls.world.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def download_through_the_tunnel(self, size, bytes_per_second):
        curl = subprocess.Popen(
            ["curl", "-sS", "--noproxy", "", "-x", "http://127.0.0.1:61001", "--limit-rate",
             str(bytes_per_second), "-o", "/dev/null", self.bulk.url + str(size)],
            env={"PATH": "/usr/bin:/bin"})
        self.addCleanup(lambda: (curl.kill(), curl.wait()))
        return curl

    def test_connected_to_the_server_with_the_time_and_moving_rates_while_a_download_runs(self):
        desktop = Desktop(self.world, USER_PAC)
        self.addCleanup(desktop.close)
        ui = desktop.ui
        desktop.connect()
        desktop.wait_connected()
        ui.wait("return document.querySelector('.connected-to')?.textContent === arguments[0]",
                "Connected to " + SERVER_NAME, timeout=15)
        self.assertEqual(ui.session.attribute(ui.session.find(".connected-to"), "role"), "status")
        self.assertEqual(
            ui.session.attribute(ui.session.find(".connection-figures"), "aria-live"), "off")

        self.download_through_the_tunnel(60 * MiB, 3 * MiB)
        ui.wait("return /MiB\\/s$/.test(document.querySelector('.down-rate').textContent)",
                timeout=10)
        first = ui.session.execute(FIGURES)
        # A second or two on: the time has moved on, so has the total, and the rate is a rate.
        ui.wait("const [time, , total] = " + FIGURES[len("return "):] + ";"
                " return time !== arguments[0] && total !== arguments[1]", first[0], first[2],
                timeout=5)
        time_shown, rate, total = ui.session.execute(FIGURES)
        self.assertRegex(time_shown, r"^0:00:\d\d$")
        self.assertRegex(rate, r"^\d+(\.\d)? MiB/s$")
        self.assertRegex(total, r"^\d+(\.\d)? MiB$")
        save_screenshot(ui.session, "home-traffic.png")
        self.assertEqual(ui.audit(), [])
