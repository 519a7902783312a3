# ctest-resource-lock: proxy_ports
# ctest-resource-lock: service_port
"""The window, the desktop's proxy and the core agree, on desktops that are not blank fixtures:
the user's own proxy (a PAC address, a manual proxy) survives opening the program and comes back
after a disconnect, a quit, a core that dies and a program that is killed, also when it is killed
between two proxy writes; a second launch presents the first window and changes nothing; a port
another program holds, a missing core, a refresh while connected and a crashed web process each
leave the three in agreement, with the reason on screen."""
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from kvq_e2e.program import BIN_DIR, save_screenshot
from kvq_e2e.standins import PAGE_TEXT, SERVER_NAME, StandIns
from kvq_e2e.endings import kill_core, kill_program, power_button, quit_from_tray
from kvq_e2e.ui import UiProgram
from kvq_harness.pausing_tool import pausing_tool
from kvq_harness.proxy_chain import fetch

SCHEMA = "org.gnome.system.proxy"
KINDS = ("http", "https", "socks")
CORES = ("v2ray", "xray")
USER_PAC = {("", "mode"): "'auto'", ("", "autoconfig-url"): "'http://wpad.corp/proxy.pac'"}
USER_MANUAL = {("", "mode"): "'manual'", **{(kind, key): value for kind in KINDS for key, value in
                                            (("host", "'proxy.corp'"), ("port", "3128"))}}
LOST = "The connection was lost"
CONNECTED_GREEN = 0x39D836



def schema_of(kind):
    return SCHEMA + ("." + kind if kind else "")


def apply(gsettings, settings):
    for (kind, key), value in settings.items():
        gsettings.set(schema_of(kind), key, value)


def snapshot(gsettings):
    keys = [("", "mode"), ("", "autoconfig-url")] + [(k, key) for k in KINDS
                                                    for key in ("host", "port")]
    return {key: gsettings.get(schema_of(key[0]), key[1]) for key in keys}


def points_at_us(gsettings):
    return gsettings.mode() == "'manual'" and gsettings.proxy("http") == ("127.0.0.1", 61001)


def environment(pid):
    """The environment process `pid` started with."""
    return Path("/proc/%d/environ" % pid).read_bytes().decode(errors="replace").split("\0")


class Desktop:
    """The program signed in (through kvq-invoke, before it starts) to the service stand-in, on a
    desktop whose proxy holds `user_settings`."""

    def __init__(self, world, user_settings, tools=None, binary=None, extra_env=None):
        self.world = world
        env = dict(world.env, **(extra_env or {}))
        if tools:
            env["PATH"] = str(tools) + os.pathsep + env["PATH"]
        self.ui = UiProgram(env, prepare=lambda program: self.prepare(program, user_settings),
                            binary=binary)
        self.program = self.ui.program
        self.gsettings = self.program.gsettings
        self.ui.wait_url("app://kvq/home", timeout=20)
        self.ui.wait("return document.querySelector('.server-face-label')?.textContent.trim()"
                     " === 'Select a server'", timeout=20)

    def prepare(self, program, user_settings):
        apply(program.gsettings, user_settings)
        self.user = snapshot(program.gsettings)
        lines = '{"cmd": "add_sub", "args": {"sub": "%s"}}\n{"cmd": "get_new"}\n' % (
            self.world.subscription_address)
        subprocess.run([str(BIN_DIR / "kvq-invoke")], input=lines, text=True, check=True,
                       env=program.env, capture_output=True, timeout=60)
        (program.app_dir / ("%s.log" % time.strftime("%Y-%m-%d"))).unlink(missing_ok=True)

    def connect(self):
        ui = self.ui
        if not ui.session.execute("return document.querySelector('.server-options') !== null"):
            ui.click_css(".server-face")
        ui.click_text(".server-option > span:first-child", SERVER_NAME)

    def wait_connected(self):
        self.ui.wait("return document.querySelector('.power.connected') !== null", timeout=15)
        assert self.ui.display.wait_until(lambda: points_at_us(self.gsettings), 10), \
            "the proxy does not point at us: %s\nthe program's log ends:\n%s" % (
                snapshot(self.gsettings), self.program.day_log()[-4000:])

    def wait_disconnected_to_users_settings(self, timeout=10.0):
        self.ui.wait("return document.querySelector('.power:not(.connected)') !== null",
                     timeout=timeout)
        assert self.ui.display.wait_until(lambda: snapshot(self.gsettings) == self.user, timeout), \
            snapshot(self.gsettings)

    def cores(self):
        return [pid for name in CORES for pid in self.program.processes(name)]

    def dialog_text(self):
        return " ".join(self.ui.texts(".dialog h2"))

    def wait_dialog_containing(self, text, timeout=15.0):
        self.ui.wait("return [...document.querySelectorAll('.dialog h2')]"
                     ".some((node) => node.textContent.includes(arguments[0]))", text,
                     timeout=timeout)

    def close(self):
        self.ui.close()


class ConnectionTruthTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="kvq-e2e-truth-"))
        cls.world = StandIns(cls.folder, service_port=443)

    @classmethod
    def tearDownClass(cls):
        cls.world.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def desktop(self, user_settings=USER_PAC, **options):
        desktop = Desktop(self.world, user_settings, **options)
        self.addCleanup(desktop.close)
        self.assertEqual(snapshot(desktop.gsettings), desktop.user,
                         "opening the program changed the user's proxy")
        return desktop

    def test_the_users_proxy_comes_back_however_the_connection_ends(self):
        cases = [("PAC, power button", USER_PAC, power_button, True),
                 ("manual proxy, power button", USER_MANUAL, power_button, True),
                 ("PAC, tray Quit", USER_PAC, quit_from_tray, False),
                 ("PAC, core killed", USER_PAC, kill_core, True),
                 ("manual proxy, program killed", USER_MANUAL, kill_program, False)]
        for label, user_settings, end, window_stays in cases:
            with self.subTest(label):
                desktop = Desktop(self.world, user_settings)
                try:
                    self.assertEqual(snapshot(desktop.gsettings), desktop.user)
                    desktop.connect()
                    desktop.wait_connected()
                    self.assertEqual(fetch(self.world.page.url, http_proxy=61001), PAGE_TEXT)
                    end(desktop)
                    self.assertTrue(desktop.ui.display.wait_until(
                        lambda: snapshot(desktop.gsettings) == desktop.user, 5),
                        snapshot(desktop.gsettings))
                    if window_stays:
                        desktop.wait_disconnected_to_users_settings()
                    if end is kill_core:
                        desktop.wait_dialog_containing(LOST)
                        save_screenshot(desktop.ui.session, "connection-lost.png")
                finally:
                    desktop.close()

    def test_killed_between_any_two_proxy_writes_the_guardian_puts_the_users_proxy_back(self):
        for pause_at in range(1, 8):  # six entries, then the mode
            with self.subTest(after_write=pause_at):
                tools = pausing_tool(self.folder / ("gsettings-%d" % pause_at), "gsettings",
                                     pause_at, counts="set")
                desktop = Desktop(self.world, USER_PAC, tools=tools)
                try:
                    desktop.connect()
                    self.assertTrue(desktop.ui.display.wait_until(
                        lambda: (tools / "paused").exists(), 15))
                    os.kill(desktop.program.program_pid(), signal.SIGKILL)
                    os.kill(int((tools / "paused").read_text()), signal.SIGKILL)
                    self.assertTrue(desktop.ui.display.wait_until(
                        lambda: snapshot(desktop.gsettings) == desktop.user, 5),
                        snapshot(desktop.gsettings))
                finally:
                    desktop.close()

    def test_a_guardian_killed_on_its_own_is_replaced_at_once(self):
        desktop = self.desktop(USER_MANUAL)
        desktop.connect()
        desktop.wait_connected()
        [guardian] = desktop.program.processes("kvq-guardian")
        os.kill(guardian, signal.SIGKILL)
        self.assertTrue(desktop.ui.display.wait_until(
            lambda: desktop.program.processes("kvq-guardian") not in ([], [guardian]), 5))
        os.kill(desktop.program.program_pid(), signal.SIGKILL)
        self.assertTrue(desktop.ui.display.wait_until(
            lambda: snapshot(desktop.gsettings) == desktop.user, 5), snapshot(desktop.gsettings))

    def test_a_second_launch_presents_the_first_window_and_changes_nothing(self):
        desktop = self.desktop()
        desktop.connect()
        desktop.wait_connected()
        [window] = desktop.ui.display.windows_titled("KVQ VPN")
        desktop.ui.display.request_close(window)
        self.assertTrue(desktop.ui.display.wait_until(
            lambda: not desktop.ui.display.is_viewable(window)))
        log_before = desktop.program.day_log()
        config_before = (desktop.program.app_dir / "config.json").read_text()

        second = desktop.program.start_plain()
        self.assertEqual(second.wait(timeout=10), 0)
        self.assertTrue(desktop.ui.display.wait_until(
            lambda: desktop.ui.display.is_viewable(window), 5))
        self.assertTrue(desktop.program.day_log().startswith(log_before))
        self.assertEqual((desktop.program.app_dir / "config.json").read_text(), config_before)
        self.assertTrue(points_at_us(desktop.gsettings))
        self.assertEqual(len(desktop.program.processes("kvq")), 1)
        desktop.ui.wait("return document.querySelector('.power.connected') !== null")

    def test_a_port_another_program_holds_is_named_and_nothing_is_pointed_at_it(self):
        desktop = self.desktop()
        with socket.socket() as other:
            other.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            other.bind(("127.0.0.1", 61001))
            other.listen()
            desktop.connect()
            desktop.wait_dialog_containing("Port 61001 is used by another program")
            save_screenshot(desktop.ui.session, "port-taken.png")
            self.assertEqual(desktop.ui.audit(), [])
            self.assertEqual(snapshot(desktop.gsettings), desktop.user)
            self.assertEqual(desktop.cores(), [])
            desktop.ui.wait("return document.querySelector('.power:not(.connected)') !== null")

    def test_on_a_desktop_that_ignores_gnomes_proxy_the_window_says_to_set_it_by_hand(self):
        # Debian 12 on XFCE: GLib's programs do not read GNOME's settings there.
        desktop = self.desktop(extra_env={"XDG_CURRENT_DESKTOP": "XFCE"})
        desktop.connect()
        desktop.ui.wait("return document.querySelector('.power.connected') !== null", timeout=15)
        desktop.wait_dialog_containing("not fully supported")
        self.assertIn("127.0.0.1 host and 61001 port", desktop.dialog_text())
        save_screenshot(desktop.ui.session, "manual-proxy-xfce.png")
        self.assertEqual(desktop.ui.audit(), [])
        self.assertEqual(snapshot(desktop.gsettings), desktop.user)
        self.assertNotEqual(desktop.cores(), [])

    def test_a_missing_core_says_which_and_where_it_goes(self):
        alone = self.folder / "alone"
        alone.mkdir(exist_ok=True)
        for name in ("kvq", "kvq-guardian"):
            shutil.copy2(BIN_DIR / name, alone / name)
        desktop = self.desktop(binary=alone / "kvq")
        desktop.connect()
        desktop.wait_dialog_containing("KVQ VPN needs the proxy core xray to connect")
        self.assertIn("Put the xray program in %s and try again." % alone,
                      desktop.ui.texts(".dialog details p"))
        save_screenshot(desktop.ui.session, "core-missing.png")
        self.assertEqual(snapshot(desktop.gsettings), desktop.user)

    def test_refresh_while_connected_keeps_the_connection_or_ends_it_cleanly(self):
        desktop = self.desktop()
        desktop.connect()
        desktop.wait_connected()
        ui = desktop.ui
        ui.click_css("button[aria-label='Refresh subscription']")
        ui.wait_text(".dialog h2", "Subscription was successfully updated!", timeout=20)
        self.assertEqual(ui.session.invoke({"cmd": "get_connection", "args": {}})["ok"]["server"],
                         "localhost")
        self.assertTrue(points_at_us(desktop.gsettings))
        self.assertEqual(fetch(self.world.page.url, http_proxy=61001), PAGE_TEXT)

        # The service drops the server: the refresh ends the connection and says why.
        original = self.world.subscription_text
        self.world.set_subscription(["trojan://x@other.example.com:443?security=tls#Other"])
        try:
            ui.wait("return document.querySelector('.dialog') === null", timeout=10)
            ui.record_bridge()
            ui.click_css("button[aria-label='Refresh subscription']")
            ui.wait_text(".dialog h2",
                         "Your server is no longer in the subscription, so you were disconnected.",
                         timeout=20)
            save_screenshot(desktop.ui.session, "server-dropped.png")
            self.assertEqual(ui.audit(), [])
            desktop.wait_disconnected_to_users_settings()
            # The refresh's real-delay test runs a core of its own until it ends.
            ui.wait_answered("test_real_delays", timeout=30)
            self.assertEqual(desktop.cores(), [])
        finally:
            self.world.set_subscription_text(original)

    def test_a_crashed_web_process_reloads_the_page_with_the_connection_as_it_is(self):
        desktop = self.desktop()
        desktop.connect()
        desktop.wait_connected()
        display = desktop.ui.display
        [window] = display.windows_titled("KVQ VPN")
        # The power button's green, as a person sees it (WebDriver's session ends with the page).
        self.assertTrue(display.wait_until(
            lambda: display.colour_share(window, CONNECTED_GREEN) > 0.01, 5))
        cores = desktop.cores()
        loads = desktop.program.day_log().count("Getting servers")
        stops = desktop.program.day_log().count("Stopping")
        for pid in desktop.program.processes("WebKitWebProces"):
            os.kill(pid, signal.SIGKILL)
        # The page is loaded afresh (it lists the servers again) and shows the connection.
        self.assertTrue(display.wait_until(
            lambda: desktop.program.day_log().count("Getting servers") > loads, 20))
        # The cores, started by the same program, never had the web process's engine settings.
        for core in cores:
            self.assertNotIn("JSC_useJIT=false", environment(core))
        self.assertTrue(display.wait_until(
            lambda: display.colour_share(window, CONNECTED_GREEN) > 0.01, 10))
        self.assertEqual(desktop.program.day_log().count("Stopping"), stops)
        self.assertEqual(desktop.cores(), cores)
        self.assertTrue(points_at_us(desktop.gsettings))


if __name__ == "__main__":
    unittest.main()
