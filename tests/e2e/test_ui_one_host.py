# ctest-resource-lock: proxy_ports
"""Three servers on one host in the real window: a VLESS one and two trojan ones on their own
ports are three rows with their own delays, and picking the second connects through its own
port and password, not through another row's settings."""
import base64
import json
import shutil
import tempfile
import unittest
from pathlib import Path

from kvq_e2e.program import save_screenshot
from kvq_e2e.standins import PAGE_TEXT, StandIns
from kvq_e2e.ui import UiProgram
from kvq_harness.listeners import AcceptingListener
from kvq_harness.proxy_chain import fetch, free_port, port_open

NAMES = ["One VLESS", "Two trojan", "Three trojan"]


class ServersOnOneHostInTheWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="kvq-e2e-one-host-"))
        cls.world = StandIns(cls.folder)
        cls.vless_port = AcceptingListener()
        cls.silent_port = free_port()  # the third trojan server: nothing answers there
        links = [
            "vless://0b6f0b6e-5c1c-4f8e-9a55-1d2f3a4b5c6d@localhost:%d?security=reality&fp=chrome"
            "&pbk=KEY&sni=www.example.org&sid=ab&type=tcp#One%%20VLESS" % cls.vless_port.port,
            cls.world.trojan.link("Two%20trojan"),
            "trojan://other-secret@localhost:%d?security=tls&type=tcp#Three%%20trojan"
            % cls.silent_port,
        ]
        cls.subscription = base64.b64encode("\n".join(links).encode()).decode()
        cls.ui = UiProgram(cls.world.env)
        cls.ui.wait_text("h1", "KVQ VPN")

    @classmethod
    def tearDownClass(cls):
        cls.ui.close()
        cls.vless_port.close()
        cls.world.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def rows(self):
        return self.ui.session.execute(
            "return [...document.querySelectorAll('.server-option')].map((row) =>"
            " [row.firstElementChild.textContent, row.querySelector('.speed')?.textContent ?? ''])")

    def test_three_rows_and_the_second_connects_through_its_own_port(self):
        ui = self.ui
        ui.sign_in(self.subscription, manual=True)

        ui.click_css(".server-face")
        ui.wait("return document.querySelector('.server-options') !== null")
        rows = dict(self.rows())
        self.assertEqual(sorted(rows), sorted(NAMES))
        self.assertRegex(rows["One VLESS"], r"^TCP delay \d+ ms$")
        self.assertRegex(rows["Two trojan"], r"^TCP delay \d+ ms$")
        self.assertEqual(rows["Three trojan"], "no answer")  # its test failed
        save_screenshot(ui.session, "home-one-host.png")
        self.assertEqual(ui.audit(), [])

        ui.click_text(".server-option > span:first-child", "Two trojan")
        ui.wait("return document.querySelector('.power.connected') !== null")
        self.assertTrue(ui.display.wait_until(lambda: port_open(61001)))
        self.assertEqual(fetch(self.world.page.url, http_proxy=61001), PAGE_TEXT)
        config = json.loads((ui.program.app_dir / "config.json").read_text())
        second = "localhost:%d" % self.world.trojan.port
        self.assertEqual(config["selected_server"], second)
        self.assertEqual(self.ui.texts(".server-face-label"), ["Two trojan"])

        ui.click_css(".power")
        ui.wait("return document.querySelector('.power:not(.connected)') !== null")
        self.assertTrue(ui.display.wait_until(lambda: not port_open(61001)))


if __name__ == "__main__":
    unittest.main()
