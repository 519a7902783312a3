# ctest-resource-lock: proxy_ports
# ctest-resource-lock: service_port
"""The windows' web engine let go while every window is hidden, and made again when one is
shown: no web process of ours stays behind a hidden window, and the window comes back as the
user left it (the home screen, the connection, the server picked, the notice it owes, the
settings window's tab), at the same size and title."""
import json
import os
import shutil
import signal
import tempfile
import time
import unittest
from pathlib import Path

from kvq_e2e.program import PAGES_LET_GO, save_screenshot
from kvq_e2e.standins import SERVER_NAME, StandIns
from kvq_e2e.tray import TrayMenu
from test_connection_truth import CONNECTED_GREEN, LOST, USER_PAC, Desktop

RELEASE_SECONDS = 2
WEB_PROCESS = "WebKitWebProces"  # the kernel keeps 15 characters of a process's name
NETWORK_PROCESS = "WebKitNetworkPr"


class ReleasingDesktop(Desktop):
    """A signed-in desktop whose hidden windows let their views go after RELEASE_SECONDS."""

    def prepare(self, program, user_settings):
        super().prepare(program, user_settings)
        config = program.app_dir / "config.json"
        document = json.loads(config.read_text())
        document["free_hidden_window_after_seconds"] = RELEASE_SECONDS
        config.write_text(json.dumps(document))

    @property
    def display(self):
        return self.ui.display

    def window(self, title="KVQ VPN"):
        [window] = self.display.windows_titled(title)
        return window

    def web_processes(self):
        return self.program.processes(WEB_PROCESS)

    def close_and_wait_released(self, *titles):
        for title in titles or ("KVQ VPN",):
            self.display.request_close(self.window(title))
        assert self.display.wait_until(lambda: not self.web_processes(), RELEASE_SECONDS + 10), \
            "a web process stayed: %s" % self.web_processes()
        # Then the program stops holding the engine's library pages; the window shown later
        # must work from pages mapped again.
        self.releases = getattr(self, "releases", 0) + 1
        assert self.display.wait_until(
            lambda: self.program.day_log().count(PAGES_LET_GO) >= self.releases, 10), \
            "the hidden program kept its library pages"

    def tray(self, caption):
        self.tray_menu().click(caption)

    def tray_menu(self):
        return TrayMenu(self.program.env, self.program.program_pid())

    def follow_new_view(self, url_prefix="app://kvq/"):
        """Points WebDriver at the view made again (its old one went with the page)."""
        session = self.ui.session
        gone = set(self.__dict__.setdefault("seen_handles", set()))
        gone.add(self.ui.main_handle)

        def new_handle():
            for handle in session.window_handles():
                if handle in gone:
                    continue
                session.switch_to_window(handle)
                if session.url_now().startswith(url_prefix):
                    return handle
            return None

        found = []
        assert self.display.wait_until(lambda: found.append(new_handle()) or found[-1], 15)
        self.seen_handles.add(found[-1])
        self.ui.main_handle = found[-1]
        return found[-1]

    def face(self):
        return self.ui.session.execute(
            "return document.querySelector('.server-face-label')?.textContent.trim()")


class WindowReleaseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="kvq-e2e-release-"))
        cls.world = StandIns(cls.folder, service_port=443)

    @classmethod
    def tearDownClass(cls):
        cls.world.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def desktop(self):
        desktop = ReleasingDesktop(self.world, USER_PAC)
        self.addCleanup(desktop.close)
        return desktop

    def test_connected_and_hidden_no_web_process_stays_and_show_brings_the_same_connection(self):
        desktop = self.desktop()
        desktop.connect()
        desktop.wait_connected()
        window = desktop.window()
        networks = desktop.program.processes(NETWORK_PROCESS)
        desktop.close_and_wait_released()
        # A WebDriver session lives on the web context, so this build keeps the context and its
        # network process; the shipped build lets both go (bench/hidden_bench.py counts them).
        self.assertEqual(desktop.program.processes(NETWORK_PROCESS), networks)

        desktop.tray("Show/Hide")
        desktop.follow_new_view()
        desktop.ui.wait_url("app://kvq/home")
        desktop.ui.wait("return document.querySelector('.power.connected.verified') !== null",
                        timeout=15)
        self.assertEqual(desktop.face(), SERVER_NAME)
        self.assertTrue(desktop.display.wait_until(
            lambda: desktop.display.colour_share(window, CONNECTED_GREEN) > 0.01, 10))
        self.assertEqual(desktop.display.window_title(window), "KVQ VPN")
        self.assertEqual(desktop.display.geometry(window), (350, 650))
        save_screenshot(desktop.ui.session, "home-after-release.png")
        self.assertEqual(desktop.ui.audit(), [])
        # The power button acts on the connection it shows.
        desktop.ui.click_css(".power")
        desktop.wait_disconnected_to_users_settings()

    def test_a_core_killed_while_no_page_exists_is_told_when_the_window_is_shown(self):
        desktop = self.desktop()
        desktop.connect()
        desktop.wait_connected()
        desktop.close_and_wait_released()
        for pid in desktop.cores():
            os.kill(pid, signal.SIGKILL)
        self.assertTrue(desktop.display.wait_until(
            lambda: desktop.gsettings.mode() == "'auto'", 10))
        desktop.tray("Show/Hide")
        desktop.follow_new_view()
        desktop.wait_dialog_containing(LOST)
        desktop.ui.wait("return document.querySelector('.power:not(.connected)') !== null")
        save_screenshot(desktop.ui.session, "connection-lost-after-release.png")
        self.assertEqual(desktop.ui.audit(), [])

    def test_the_trays_connect_with_no_server_picked_opens_the_window_on_the_list(self):
        desktop = self.desktop()
        desktop.close_and_wait_released()
        desktop.tray("Connect")
        desktop.follow_new_view()
        desktop.ui.wait("return document.querySelector('.server-options') !== null", timeout=20)
        self.assertIn(SERVER_NAME, desktop.ui.texts(".server-option > span:first-child"))
        self.assertTrue(desktop.display.is_viewable(desktop.window()))
        save_screenshot(desktop.ui.session, "list-after-release.png")
        self.assertEqual(desktop.ui.audit(), [])

    def test_with_no_page_the_trays_servers_follow_a_refresh_and_connect(self):
        original = self.world.subscription_text
        self.addCleanup(self.world.set_subscription_text, original)
        desktop = self.desktop()
        desktop.close_and_wait_released()
        menu = desktop.tray_menu()
        self.assertEqual(menu.submenu("Servers"), [(SERVER_NAME, False)])

        self.world.set_subscription([self.world.trojan.link(SERVER_NAME),
                                     "trojan://x@other.example.com:443?security=tls#Other"])
        asked = len(self.world.service.requests)
        desktop.tray("Refresh subscription")
        self.assertTrue(desktop.display.wait_until(
            lambda: menu.submenu("Servers") == [(SERVER_NAME, False), ("Other", False)], 20),
            menu.submenu("Servers"))
        self.assertGreater(len(self.world.service.requests), asked)

        desktop.tray(SERVER_NAME)
        self.assertTrue(desktop.display.wait_until(
            lambda: menu.state_line() == "Connected: " + SERVER_NAME, 15), menu.captions())
        self.assertEqual(menu.submenu("Servers"), [(SERVER_NAME, True), ("Other", False)])
        self.assertEqual(desktop.web_processes(), [])
        desktop.tray("Show/Hide")
        desktop.follow_new_view()
        desktop.ui.wait("return document.querySelector('.power.connected') !== null", timeout=15)
        self.assertEqual(desktop.face(), SERVER_NAME)
        desktop.ui.click_css(".power")
        desktop.wait_disconnected_to_users_settings()

    def test_the_settings_window_is_made_again_on_the_ten_clicks_on_the_tab_it_showed(self):
        desktop = self.desktop()
        ui = desktop.ui
        for _ in range(10):
            ui.click_css(".logo")
        desktop.follow_new_view("app://kvq/settings")
        ui.wait("return document.querySelector('#tab-Logs') !== null")
        ui.click_css("#tab-Logs")
        settings = desktop.window("KVQ VPN - Settings")
        size = desktop.display.geometry(settings)
        desktop.close_and_wait_released("KVQ VPN - Settings", "KVQ VPN")

        desktop.tray("Show/Hide")
        desktop.follow_new_view()
        ui.wait_url("app://kvq/home")
        ui.wait("return document.querySelector('.server-face-label') !== null", timeout=15)
        for _ in range(10):
            ui.click_css(".logo")
        desktop.follow_new_view("app://kvq/settings")
        ui.wait("return document.querySelector('#tab-Logs[aria-selected=true]') !== null")
        self.assertEqual(desktop.display.geometry(settings), size)
        self.assertEqual(desktop.display.window_title(settings), "KVQ VPN - Settings")

    def test_switched_off_the_hidden_window_keeps_its_page(self):
        desktop = self.desktop()
        desktop.ui.session.invoke({"cmd": "disable_free_hidden_window", "args": {}})
        self.assertEqual(desktop.ui.session.invoke({"cmd": "get_free_hidden_window"}),
                         {"ok": False})
        web = desktop.web_processes()
        desktop.display.request_close(desktop.window())
        time.sleep(RELEASE_SECONDS + 2)
        self.assertEqual(desktop.web_processes(), web)
        desktop.tray("Show/Hide")
        self.assertEqual(desktop.ui.session.url_now(), "app://kvq/home")


if __name__ == "__main__":
    unittest.main()
