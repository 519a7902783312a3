# ctest-resource-lock: proxy_ports
# ctest-resource-lock: service_port
"""Connected means the traffic flows: the program checks each connection end to end (a request
through its core, over the real trojan chain, to the service's stand-in), shows green only when
that passes and a warning, with the proxy still ours, when the server stops answering; it checks
again by itself, at once on a resume from suspend or a network change; and the tray shows and
changes the same connection as the window, each click in turn (a Disconnect clicked while its
Connect still sets the proxy ends that connection). A service that is down while the tunnel works is no
reason to warn: a second address, asked through the tunnel, tells the two apart."""
import shutil
import socket
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from kvq_e2e.program import SCREENSHOT_DIR, save_screenshot
from kvq_e2e.standins import SERVER_NAME, TUNNEL_CHECK, StandIns
from kvq_e2e.system_bus import SystemBus
from kvq_e2e.tray import TrayMenu
from kvq_harness.pausing_tool import pausing_tool
from test_connection_truth import USER_PAC, Desktop, points_at_us, snapshot

NO_ANSWER = ("Connected, but the server does not answer. Try another server, or wait: "
             "KVQ VPN keeps checking.")
CHECK_PERIOD = 2  # seconds, through the test build's override
FACE = "return document.querySelector('.power')?.className"
VERSION_PATH = "/info/desktop_version"


class ReachTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="kvq-e2e-reach-"))
        cls.world = StandIns(cls.folder, service_port=443, tunnel_check=True)
        cls.system_bus = SystemBus(cls.folder)

    @classmethod
    def tearDownClass(cls):
        cls.system_bus.stop()
        cls.world.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def desktop(self, period=CHECK_PERIOD, tools=None):
        desktop = Desktop(self.world, USER_PAC, tools=tools, extra_env={
            "KVQ_CHECK_PERIOD_SECONDS": str(period), **self.system_bus.env})
        self.addCleanup(desktop.close)
        return desktop

    def stop_trojan(self):
        self.world.trojan.stop()
        self.addCleanup(lambda: self.world.trojan.proc.poll() is None or self.world.trojan.restart())

    def connection(self, desktop):
        return desktop.ui.session.invoke({"cmd": "get_connection", "args": {}})["ok"]

    def wait_face(self, desktop, state, timeout):
        desktop.ui.wait("return document.querySelector('.power.%s') !== null" % state,
                        timeout=timeout)

    def warning_shown(self, desktop):
        return NO_ANSWER in desktop.ui.texts(".reach-warning")

    def tray(self, desktop):
        return TrayMenu(desktop.program.env, desktop.program.program_pid())

    def wait_checked_after(self, desktop, moment_ms, timeout):
        """The state once a check reported after `moment_ms` (milliseconds since 1970)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            state = self.connection(desktop)
            if (state["checked_at"] or 0) > moment_ms:
                return state
            time.sleep(0.2)
        self.fail("no check reported in %s s" % timeout)

    def test_a_service_that_is_down_is_not_blamed_on_the_server(self):
        self.assertEqual(socket.gethostbyname(TUNNEL_CHECK.hostname), "127.0.0.2",
                         "configure the test build with "
                         "-DKVQ_TUNNEL_CHECK_ADDRESS=https://check.kvq.test/generate_204")
        desktop = self.desktop()
        desktop.connect()
        self.wait_face(desktop, "verified", 15)
        self.assertEqual(self.world.tunnel_check.requests, [], "the service answered: no need")

        # The service's version address answers only after 12 s; the tunnel carries the rest.
        self.world.service.route(VERSION_PATH, body="late", delay=12)
        self.addCleanup(self.remove_version_route)
        slow_since = int(time.time() * 1000)
        state = self.wait_checked_after(desktop, slow_since + 5000, CHECK_PERIOD + 5 + 5 + 3)
        self.assertIs(state["reachable"], True)
        self.assertIn("verified", desktop.ui.session.execute(FACE).split())
        self.assertFalse(self.warning_shown(desktop))
        self.assertIn(TUNNEL_CHECK.path, [path for path, _ in self.world.tunnel_check.requests])

        # A dead tunnel still warns, whatever the service does.
        self.stop_trojan()
        self.wait_face(desktop, "unreachable", CHECK_PERIOD + 5 + 5 + 3)
        self.assertTrue(self.warning_shown(desktop))

    def remove_version_route(self):
        with self.world.service.lock:
            self.world.service.routes.pop((VERSION_PATH, None), None)

    def test_green_only_while_the_server_answers_and_again_by_itself(self):
        desktop = self.desktop()
        desktop.connect()
        self.wait_face(desktop, "verified", 15)
        state = self.connection(desktop)
        self.assertEqual((state["serving"], state["reachable"]), (True, True))
        self.assertIsInstance(state["checked_at"], int)
        self.assertTrue(points_at_us(desktop.gsettings))
        tray = self.tray(desktop)
        desktop.ui.display.wait_until(lambda: tray.state_line() == "Connected: " + SERVER_NAME, 2)
        save_screenshot(desktop.ui.session, "home-connected.png")
        self.assertEqual(desktop.ui.audit(), [])
        self.assertEqual([tray.state_line(), tray.captions()[1]],
                         ["Connected: " + SERVER_NAME, "Disconnect"])
        # The line carries the rates of each second, the icon says connected.
        self.assertTrue(desktop.ui.display.wait_until(
            lambda: "\u2193 " in tray.captions()[0] and "/s \u2191 " in tray.captions()[0], 3),
            tray.captions())
        self.assertEqual(tray.icon_name(), "com.kvq.dev-tray-connected")
        SCREENSHOT_DIR.mkdir(parents=True, exist_ok=True)
        tray.render(SCREENSHOT_DIR / "tray-menu-connected.png")
        cores = desktop.cores()

        self.stop_trojan()
        stopped = time.monotonic()
        self.wait_face(desktop, "unreachable", CHECK_PERIOD + 5 + 2)
        self.assertLess(time.monotonic() - stopped, CHECK_PERIOD + 5 + 2)
        self.assertTrue(self.warning_shown(desktop))
        save_screenshot(desktop.ui.session, "server-does-not-answer.png")
        self.assertEqual(desktop.ui.audit(), [])
        self.assertIs(self.connection(desktop)["reachable"], False)
        self.assertTrue(points_at_us(desktop.gsettings), "the proxy must stay ours meanwhile")
        self.assertEqual(desktop.cores(), cores)
        self.assertTrue(desktop.ui.display.wait_until(
            lambda: tray.state_line() == "Server does not answer: " + SERVER_NAME, 2))
        self.assertEqual(tray.icon_name(), "com.kvq.dev-tray-no-answer")
        SCREENSHOT_DIR.mkdir(parents=True, exist_ok=True)
        tray.render(SCREENSHOT_DIR / "tray-menu-no-answer.png")
        log = desktop.program.day_log()
        self.assertEqual(log.count("the service does not answer through the proxy core"), 1)

        self.world.trojan.restart()
        self.wait_face(desktop, "verified", CHECK_PERIOD + 5 + 2)
        self.assertFalse(self.warning_shown(desktop))
        self.assertTrue(desktop.ui.display.wait_until(
            lambda: tray.state_line() == "Connected: " + SERVER_NAME, 2))

        # The power button still disconnects from the warning state.
        self.stop_trojan()
        self.wait_face(desktop, "unreachable", CHECK_PERIOD + 5 + 2)
        desktop.ui.click_css(".power")
        desktop.wait_disconnected_to_users_settings()
        self.assertEqual(desktop.cores(), [])
        self.assertTrue(desktop.ui.display.wait_until(
            lambda: tray.icon_name() == "com.kvq.dev-tray", 2), tray.icon_name())

    def test_a_wrong_password_warns_at_connect(self):
        original = self.world.subscription_text
        link = "trojan://wrong-password@localhost:%d?security=tls&type=tcp#%s" % (
            self.world.trojan.port, SERVER_NAME)
        self.world.set_subscription([link])
        try:
            desktop = self.desktop()
        finally:
            self.world.set_subscription_text(original)
        desktop.connect()
        self.wait_face(desktop, "unreachable", 15)
        self.assertTrue(self.warning_shown(desktop))
        self.assertEqual(self.connection(desktop)["serving"], True)
        self.assertTrue(points_at_us(desktop.gsettings))

    def test_the_automatic_choice_is_checked_as_a_whole(self):
        desktop = self.desktop()
        desktop.ui.click_css(".server-face")
        desktop.ui.click_text(".server-option > span:first-child", "🚀 Auto select")
        self.wait_face(desktop, "verified", 15)
        state = self.connection(desktop)
        self.assertEqual((state["mode"], state["reachable"]), ("clash", True))
        tray = self.tray(desktop)
        self.assertTrue(desktop.ui.display.wait_until(
            lambda: tray.state_line() == "Connected: Auto select", 2))

    def test_a_resume_from_suspend_checks_at_once(self):
        desktop = self.desktop(period=600)
        desktop.connect()
        self.wait_face(desktop, "verified", 15)
        checked = self.connection(desktop)["checked_at"]
        self.stop_trojan()
        time.sleep(1)
        self.assertEqual(self.connection(desktop)["checked_at"], checked, "no check was due")
        self.system_bus.suspend_and_resume()
        resumed = time.monotonic()
        self.wait_face(desktop, "unreachable", 5 + 2)
        self.assertLess(time.monotonic() - resumed, 5 + 2)
        self.assertIn("Resumed from suspend", desktop.program.day_log())

    def test_a_network_back_a_moment_after_a_resume_turns_green_soon(self):
        desktop = self.desktop(period=600)
        desktop.connect()
        self.wait_face(desktop, "verified", 15)
        self.stop_trojan()
        self.system_bus.suspend_and_resume()
        self.wait_face(desktop, "unreachable", 5 + 2)
        self.world.trojan.restart()
        # Far sooner than the period: the failed check after the resume is retried.
        self.wait_face(desktop, "verified", 2 + 4 + 5 + 3)

    def test_a_network_change_checks_at_once(self):
        desktop = self.desktop(period=600)
        desktop.connect()
        self.wait_face(desktop, "verified", 15)
        self.stop_trojan()
        # A new route in the test's own network namespace is a network change to GIO.
        route = ["10.255.0.0/24", "dev", "lo"]
        subprocess.run(["ip", "route", "add", *route], check=True)
        self.addCleanup(subprocess.run, ["ip", "route", "del", *route])
        self.wait_face(desktop, "unreachable", 5 + 2)

    def test_the_tray_shows_and_changes_the_same_connection_as_the_window(self):
        desktop = self.desktop()
        display = desktop.ui.display
        tray = self.tray(desktop)
        self.assertEqual([item[1:] for item in tray.items()],
                         [("Not connected", False), ("Connect", True), ("Servers", True),
                          ("Refresh subscription", True), (None, True), ("Show/Hide", True),
                          (None, True), ("Quit", True)])

        # No server picked yet: Connect brings the hidden window up on the list.
        [window] = display.windows_titled("KVQ VPN")
        display.request_close(window)
        self.assertTrue(display.wait_until(lambda: not display.is_viewable(window)))
        tray.click("Connect")
        self.assertTrue(display.wait_until(lambda: display.is_viewable(window), 5))
        desktop.ui.wait("return document.querySelector('.server-options') !== null", timeout=5)
        self.assertEqual(desktop.cores(), [])
        desktop.connect()
        self.wait_face(desktop, "verified", 15)
        self.assertTrue(display.wait_until(lambda: tray.captions()[1] == "Disconnect", 2))
        SCREENSHOT_DIR.mkdir(parents=True, exist_ok=True)
        tray.render(SCREENSHOT_DIR / "tray-menu-connected.png")

        tray.click("Disconnect")
        desktop.wait_disconnected_to_users_settings(timeout=2)
        self.assertEqual(desktop.cores(), [])
        self.assertEqual(self.connection(desktop)["serving"], False)
        self.assertTrue(display.wait_until(lambda: tray.captions()[:2] == ["Not connected",
                                                                           "Connect"], 1))

        # The selected server is remembered: Connect now connects it, window and all.
        tray.click("Connect")
        desktop.ui.wait("return document.querySelector('.power.connected') !== null", timeout=5)
        self.assertTrue(display.wait_until(lambda: points_at_us(desktop.gsettings), 5))
        self.assertNotEqual(desktop.cores(), [])
        self.wait_face(desktop, "verified", 10)
        self.assertTrue(display.wait_until(
            lambda: tray.state_line() == "Connected: " + SERVER_NAME, 2))

        # And the window's own button ends what the tray started, for the tray too.
        desktop.ui.click_css(".power")
        desktop.wait_disconnected_to_users_settings()
        self.assertTrue(display.wait_until(lambda: tray.captions()[:2] == ["Not connected",
                                                                           "Connect"], 1))
        self.assertEqual(snapshot(desktop.gsettings), desktop.user)


    def test_a_server_clicked_in_the_trays_servers_is_connected_as_the_list_does(self):
        original = self.world.subscription_text
        self.addCleanup(self.world.set_subscription_text, original)
        self.world.set_subscription([self.world.trojan.link(SERVER_NAME),
                                     "trojan://x@other.example.com:443?security=tls#Other"])
        desktop = self.desktop()
        display = desktop.ui.display
        tray = self.tray(desktop)
        self.assertTrue(display.wait_until(
            lambda: tray.submenu("Servers") == [(SERVER_NAME, False), ("Other", False)], 5),
            tray.submenu("Servers"))

        tray.click(SERVER_NAME)
        self.wait_face(desktop, "verified", 15)
        self.assertTrue(display.wait_until(
            lambda: tray.state_line() == "Connected: " + SERVER_NAME, 2))
        self.assertTrue(points_at_us(desktop.gsettings))
        self.assertEqual(tray.submenu("Servers"), [(SERVER_NAME, True), ("Other", False)])
        desktop.ui.wait("return document.querySelector('.server-face-label')?.textContent.trim()"
                        " === arguments[0]", SERVER_NAME, timeout=5)

        # Another server: the core now runs its file, the proxy stays ours, and it is the
        # selected one, for the window and the next start.
        tray.click("Other")
        self.assertTrue(display.wait_until(
            lambda: tray.state_line() == "Server does not answer: Other", 10),
            tray.captions())
        self.assertEqual(tray.submenu("Servers"), [(SERVER_NAME, False), ("Other", True)])
        self.assertEqual(self.connection(desktop)["server"], "other.example.com")
        self.assertTrue(points_at_us(desktop.gsettings))
        self.assertEqual(desktop.ui.session.invoke(
            {"cmd": "get_selected_server", "args": {}})["ok"], "other.example.com")
        desktop.ui.wait("return document.querySelector('.server-face-label')?.textContent.trim()"
                        " === 'Other'", timeout=5)
        SCREENSHOT_DIR.mkdir(parents=True, exist_ok=True)
        tray.render(SCREENSHOT_DIR / "tray-menu-servers.png")

    def test_a_disconnect_clicked_while_the_tray_connect_sets_the_proxy_ends_that_connection(self):
        tools = pausing_tool(self.folder / "gsettings-held", "gsettings", 10 ** 6, counts="set")
        desktop = self.desktop(tools=tools)
        display = desktop.ui.display
        tray = self.tray(desktop)
        desktop.connect()  # picks the server the tray then connects
        desktop.wait_connected()
        desktop.ui.click_css(".power")
        desktop.wait_disconnected_to_users_settings()
        # The tray connect's first proxy write is held: the core serves, the menu offers
        # Disconnect, and the connect has not ended yet.
        counted = tools / "count"
        (tools / "pause-at").write_text(str(int(counted.read_text()) + 1))
        tray.click("Connect")
        self.assertTrue(display.wait_until(lambda: (tools / "paused").exists(), 15))
        self.assertTrue(display.wait_until(lambda: tray.captions()[1] == "Disconnect", 5),
                        tray.captions())
        tray.click("Disconnect")
        time.sleep(1)  # for the click to reach the program while the write is held
        (tools / "release").touch()

        self.assertTrue(display.wait_until(lambda: snapshot(desktop.gsettings) == desktop.user,
                                           15), snapshot(desktop.gsettings))
        self.assertTrue(display.wait_until(lambda: tray.captions()[:2] == ["Not connected",
                                                                           "Connect"], 5),
                        tray.captions())
        self.assertEqual(self.connection(desktop)["serving"], False)
        self.assertEqual(desktop.cores(), [])
        desktop.ui.wait("return document.querySelector('.power:not(.connected)') !== null")


if __name__ == "__main__":
    unittest.main()
