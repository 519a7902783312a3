# ctest-resource-lock: proxy_ports
# ctest-resource-lock: service_port
"""On a KDE Plasma session of a distribution the program does not know, it connects without
asking for the proxy by hand: Plasma's own settings (kioslaverc, read back with kreadconfig5) name
our ports while the button is green, running programs are told to reload them, and the user's
Plasma and GNOME settings come back key for key after the power button, a quit, a core that dies,
a program that is killed (also between two writes), and at the next start after a power loss.
With every desktop tool hanging, Quit still ends within its bound and the guardian puts them back."""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import unittest
from pathlib import Path

from kvq_e2e.program import save_screenshot
from kvq_e2e.standins import PAGE_TEXT, StandIns
from kvq_e2e.endings import kill_core, kill_program, power_button, quit_from_tray
from kvq_e2e.tray import TrayMenu
from kvq_harness.plasma import (RELOAD_MEMBER, USER_STATES, GROUP, kioslaverc_group,
                                misbehaving_tools, pausing_kwriteconfig, tools_available)
from kvq_harness.plasma_case import exceptions_while_connected
from kvq_harness.proxy_chain import fetch
from kvq_harness.stub_programs import StubProgram
from test_connection_truth import USER_PAC, Desktop, snapshot

OURS = {"ProxyType": "1", "httpProxy": "http://127.0.0.1 61001",
        "httpsProxy": "http://127.0.0.1 61001", "socksProxy": "socks://127.0.0.1 61000"}
MANUAL_NOTICE = "not fully supported"


class PlasmaDesktop(Desktop):
    """The program on a Plasma session whose kioslaverc holds `plasma_user`, its GNOME settings
    USER_PAC; `left_ours` leaves kioslaverc on our ports with the user's copy saved, as a run
    that lost power would."""

    def __init__(self, world, plasma_user, tools=None, left_ours=False):
        self.plasma_user = plasma_user
        self.left_ours = left_ours
        super().__init__(world, USER_PAC, tools=tools)

    def prepare(self, program, user_settings):
        super().prepare(program, user_settings)
        self.config_home = program.gsettings.config_home
        env = {**os.environ, **program.env}
        env["PATH"] = os.environ["PATH"]  # the real kwriteconfig5, not a pausing one
        for key, value in self.plasma_user.items():
            subprocess.run(["kwriteconfig5", "--file", "kioslaverc", "--group", GROUP,
                            "--key", key, "--", value], check=True, env=env)
        if self.left_ours:
            saved = {"kde": {key: self.plasma_user.get(key) for key in
                             ("ProxyType", "httpProxy", "httpsProxy", "socksProxy",
                              "ReversedException")}}
            (program.app_dir / "saved-proxy.json").write_text(json.dumps(saved))
            for key, value in OURS.items():
                subprocess.run(["kwriteconfig5", "--file", "kioslaverc", "--group", GROUP,
                                "--key", key, value], check=True, env=env)
        self.monitor_file = Path(self.config_home) / "bus-monitor.txt"
        with open(self.monitor_file, "w") as out:
            self.monitor = subprocess.Popen(
                ["dbus-monitor", "--address", program.env["DBUS_SESSION_BUS_ADDRESS"],
                 "type='signal',interface='org.kde.KIO.Scheduler'"], stdout=out,
                stderr=subprocess.DEVNULL)

    def plasma(self):
        return kioslaverc_group(self.config_home)

    def reloads(self):
        return self.monitor_file.read_text().count(RELOAD_MEMBER)

    def users_own_everywhere(self):
        return self.plasma() == self.plasma_user and snapshot(self.gsettings) == self.user

    def close(self):
        self.monitor.kill()
        self.monitor.wait()
        super().close()


@unittest.skipUnless(tools_available(), "kwriteconfig5 and kreadconfig5 are not installed")
class PlasmaConnectionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="kvq-e2e-plasma-"))
        cls.world = StandIns(cls.folder, service_port=443)
        # A distribution outside the supported list: only the Plasma session counts.
        StubProgram(cls.world.tools, "lsb_release", {"-i": (b"Distributor ID:\tArch\n", 0),
                                                     "-r -s": (b"rolling\n", 0)})
        cls.world.env["XDG_CURRENT_DESKTOP"] = "KDE"

    @classmethod
    def tearDownClass(cls):
        cls.world.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def wait(self, desktop, condition, timeout=5.0):
        return desktop.ui.display.wait_until(condition, timeout)

    def test_the_users_plasma_proxy_comes_back_however_the_connection_ends(self):
        cases = [("manual with NoProxyFor", power_button), ("PAC", quit_from_tray),
                 ("environment variables", kill_core), ("no proxy group", kill_program),
                 ("manual, proxy only for the listed hosts", kill_program)]
        for state, end in cases:
            with self.subTest(state, end=end.__name__):
                desktop = PlasmaDesktop(self.world, USER_STATES[state])
                try:
                    self.assertTrue(desktop.users_own_everywhere(), "opening changed them")
                    desktop.connect()
                    desktop.wait_connected()
                    # Plasma's settings are written after GNOME's.
                    self.assertTrue(self.wait(desktop, lambda: {
                        key: desktop.plasma().get(key) for key in OURS} == OURS),
                        desktop.plasma())
                    reading = subprocess.run(
                        ["kreadconfig5", "--file", "kioslaverc", "--group", GROUP, "--key",
                         "httpProxy"], capture_output=True, text=True,
                        env={**os.environ, **desktop.program.env}).stdout.strip()
                    self.assertEqual(reading, "http://127.0.0.1 61001")
                    self.assertEqual(desktop.plasma().get("NoProxyFor"), exceptions_while_connected(
                        USER_STATES[state], desktop.program.env))
                    self.assertTrue(self.wait(desktop, lambda: desktop.reloads() >= 1))
                    self.assertNotIn(MANUAL_NOTICE, desktop.dialog_text())
                    self.assertEqual(fetch(self.world.page.url, http_proxy=61001), PAGE_TEXT)
                    end(desktop)
                    self.assertTrue(self.wait(desktop, desktop.users_own_everywhere),
                                    (desktop.plasma(), snapshot(desktop.gsettings)))
                    if end is power_button:
                        desktop.wait_disconnected_to_users_settings()
                        self.assertTrue(self.wait(desktop, lambda: desktop.reloads() >= 2))
                finally:
                    desktop.close()

    def test_a_tray_connect_on_a_locked_plasma_proxy_group_is_told_in_the_window(self):
        desktop = PlasmaDesktop(self.world, USER_STATES["PAC"])
        self.addCleanup(desktop.close)
        desktop.connect()  # picks the server the tray then connects
        desktop.wait_connected()
        power_button(desktop)
        desktop.wait_disconnected_to_users_settings()
        # The user's group is locked now: no program may change it.
        rc = Path(desktop.config_home) / "kioslaverc"
        locked = rc.read_text().replace("[%s]\n" % GROUP, "[%s][$i]\n" % GROUP, 1)
        rc.write_text(locked)
        [window] = desktop.ui.display.windows_titled("KVQ VPN")
        desktop.ui.display.request_close(window)
        tray = TrayMenu(desktop.program.env, desktop.program.program_pid())
        tray.click("Connect")
        self.assertTrue(self.wait(desktop, lambda: desktop.cores() != [], 15))
        desktop.wait_dialog_containing("Set the proxy by hand")
        self.assertEqual(rc.read_text(), locked)
        tray.click("Show/Hide")
        self.assertTrue(self.wait(desktop, lambda: desktop.ui.display.window_title(window)
                                  == "KVQ VPN"))
        save_screenshot(desktop.ui.session, "tray-connect-plasma-locked.png")
        self.assertEqual(desktop.ui.audit(), [])

    def test_killed_between_any_two_plasma_writes_the_guardian_puts_it_back(self):
        # Six writes for this user: three entries, the exception list's sense, the loopback
        # exceptions, the type.
        state = "manual, proxy only for the listed hosts"
        for pause_at in range(1, 7):
            with self.subTest(after_write=pause_at):
                tools = pausing_kwriteconfig(self.folder / ("kwriteconfig-%d" % pause_at),
                                             pause_at)
                desktop = PlasmaDesktop(self.world, USER_STATES[state], tools=tools)
                try:
                    desktop.connect()
                    self.assertTrue(self.wait(desktop, lambda: (tools / "paused").exists()
                                              and (tools / "paused").read_text(), 15))
                    os.kill(desktop.program.program_pid(), signal.SIGKILL)
                    os.kill(int((tools / "paused").read_text()), signal.SIGKILL)
                    self.assertTrue(self.wait(desktop, desktop.users_own_everywhere),
                                    (desktop.plasma(), snapshot(desktop.gsettings)))
                finally:
                    desktop.close()

    def test_quit_with_every_tool_hanging_ends_and_the_guardian_puts_the_proxy_back(self):
        tools = misbehaving_tools(self.folder / "hanging",
                                  ("gsettings", "kwriteconfig5", "kreadconfig5"))
        (tools / "spare-guardian").write_text("")
        desktop = PlasmaDesktop(self.world, USER_STATES["PAC"], tools=tools)
        try:
            desktop.connect()
            desktop.wait_connected()
            self.assertTrue(self.wait(desktop, lambda: {
                key: desktop.plasma().get(key) for key in OURS} == OURS), desktop.plasma())
            (tools / "mode").write_text("hang")
            quit_from_tray(desktop)
            # The exit routine gives up after a few seconds; the wait is only a hang guard.
            self.assertTrue(self.wait(desktop, lambda: not desktop.program.processes("kvq"), 30),
                            "the program did not end")
            self.assertTrue(self.wait(desktop, desktop.users_own_everywhere, 15),
                            (desktop.plasma(), snapshot(desktop.gsettings)))
            self.assertIn("The exit routine did not finish", desktop.program.day_log())
            self.assertEqual(desktop.program.processes("sleep"), [], "a hanging tool lives on")
        finally:
            desktop.close()

    def test_start_puts_back_the_plasma_settings_a_run_that_lost_power_left_on_our_ports(self):
        desktop = PlasmaDesktop(self.world, USER_STATES["PAC"], left_ours=True)
        try:
            self.assertTrue(self.wait(desktop, desktop.users_own_everywhere),
                            (desktop.plasma(), snapshot(desktop.gsettings)))
            self.assertIn("put back the settings from before", desktop.program.day_log())
        finally:
            desktop.close()


if __name__ == "__main__":
    unittest.main()
