"""The real window run by an ordinary user on a machine of the test's own (kvq_harness.system_world,
kvq_e2e.system_wide_desktop), with the system-wide mode really on: turned on in the settings,
beside the failover's switch; all programs through the first server; real delays measured
through each server, "no answer" for one whose proxy refuses the password while its TCP delay
looks fine; the first server stopped mid-connection, replaced by the second while the window
is hidden, told by the notification, the tray's line and the window's, all programs still
through the tunnel; and the second silent in turn within the failover's hold: no switch back,
the red face beside the switched line. Each state with its screenshot and its accessibility audit, colour contrast
included.

The steps run in order on one program; the last turns the kill switch on in the settings,
connects again, kills the core: "Blocked: the VPN is down, reconnecting" in the window and the
tray, direct traffic refused and the LAN open, then green again by itself."""
import base64
import os
import signal
import time
import unittest

from kvq_e2e.program import save_screenshot
from kvq_e2e.system_wide_desktop import SystemWideDesktop
from kvq_harness import netguard_world as world
from kvq_harness import system_world as sw
from test_ui_settings import open_settings_window

WORLD = None
FIRST_PORT, SECOND_PORT = 8443, 8444
SWITCHED = "Switched to Second: First stopped answering"
NOTIFIED = "KVQ VPN switched to Second: First stopped answering"
KILL_SWITCH = "Block the internet while the VPN is down"
BLOCKED = "Blocked: the VPN is down, reconnecting"
ENV = {"KVQ_CHECK_PERIOD_SECONDS": "1",       # the red face comes within seconds
       "KVQ_FAILOVER_HOLD_SECONDS": "600"}    # one switch in this file
# Waits long enough for two failed checks, the measuring and the switch, many times over.
SETTLE = 30


def setUpModule():
    global WORLD
    WORLD = sw.world_for_module()


def tearDownModule():
    if WORLD is not None:
        WORLD.close()


def through_the_tunnel():
    """What a program of the user's that ignores every proxy setting fetches from the far side."""
    return sw.curl(world.CALLER, f"http://{sw.FAR}:{sw.WEB_PORT}/", "--noproxy", "*")


class SystemWideWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.first = WORLD.start_trojan(FIRST_PORT)
        cls.second = WORLD.start_trojan(SECOND_PORT)
        links = [WORLD.share_link("First", port=FIRST_PORT),
                 WORLD.share_link("Second", port=SECOND_PORT),
                 # The world's own server, on another password: its proxy refuses the tunnel.
                 WORLD.share_link("Refusing", password="not-the-password")]
        cls.subscription = base64.b64encode("\n".join(links).encode()).decode()
        cls.desktop = SystemWideDesktop(WORLD, ENV)
        cls.ui = cls.desktop.ui
        cls.ui.sign_in(cls.subscription, manual=True)
        records = cls.ui.session.invoke({"cmd": "get_servers"})["ok"]
        cls.key = {r["name"]: r.get("server", r["domain"]) for r in records}  # what start takes

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def open_list(self):
        ui = self.ui
        if not ui.session.execute("return document.querySelector('.server-options') !== null"):
            ui.click_css(".server-face")
        ui.wait("return document.querySelector('.server-options') !== null")

    def close_list(self):
        self.ui.click_css(".server-face")
        self.ui.wait("return document.querySelector('.server-options') === null")

    def rows(self):
        """{name: speed text} of the open list's rows."""
        return dict(self.ui.session.execute(
            "return [...document.querySelectorAll('.server-option')].map((row) =>"
            " [row.querySelector('.server-name').textContent,"
            "  row.querySelector('.speed')?.textContent ?? '']).filter(([name]) => name)"))

    def overlapping_lines(self):
        """Pairs of the lines under the power button (by class) drawn over one another."""
        return self.ui.session.execute(
            "const lines = [...document.querySelectorAll("
            "'.all-programs, .connection-figures, .resolved-direct, .switched, .reach-warning')];"
            "const overlap = (a, b) => a.top < b.bottom && b.top < a.bottom;"
            "return lines.flatMap((a, i) => lines.slice(i + 1)"
            ".filter((b) => overlap(a.getBoundingClientRect(), b.getBoundingClientRect()))"
            ".map((b) => [a.className, b.className]));")

    def test_1_the_settings_turn_the_mode_on_beside_the_failovers_switch(self):
        ui = self.ui
        open_settings_window(ui)
        ui.click_text(".tab", "Settings")
        ui.wait("return document.querySelector('.settings-section.failover') !== null")
        switches = ("return [...document.querySelectorAll("
                    "'.system-wide input[role=switch], .failover input[role=switch]')]"
                    ".map((input) => [input.parentNode.textContent, input.checked, input.disabled])")
        self.assertEqual(ui.session.execute(switches)[0],
                         ["Send all my programs through KVQ VPN", False, False])
        self.assertEqual(ui.texts(".system-wide-reason"), [], "the mode works for this user")
        ui.click_css(".system-wide input[role=switch]")
        ui.wait("return document.querySelector('.system-wide input[role=switch]').checked")
        self.assertEqual(ui.session.invoke({"cmd": "get_system_wide"})["ok"]["on"], True)
        self.assertIn(["Switch to another server when this one stops answering", True, False],
                      ui.session.execute(switches))
        for section, picture in ((".system-wide", "system-wide-settings.png"),
                                 (".failover", "system-wide-settings-failover.png")):
            ui.session.execute("document.querySelector(arguments[0]).scrollIntoView()", section)
            save_screenshot(ui.session, picture)
        self.assertEqual(ui.audit(), [])
        [settings] = self.desktop.display.windows_titled("KVQ VPN - Settings")
        self.desktop.display.request_close(settings)
        ui.session.switch_to_window(ui.main_handle)

    def test_2_all_programs_go_through_the_first_server(self):
        ui = self.ui
        self.open_list()
        ui.click_text(".server-option .server-name", "First")
        ui.wait_text(".all-programs", "Connected to First, all programs", timeout=SETTLE)
        state = self.desktop.state()
        self.assertEqual((state["server"], state["all_programs"]), (self.key["First"], True), state)
        self.assertEqual(through_the_tunnel(), sw.PAGE)
        self.assertEqual(self.desktop.tray_status(), "Connected: First, all programs")
        save_screenshot(ui.session, "system-wide-home.png")
        self.assertEqual(ui.audit(), [])

    def test_3_real_delays_through_each_server(self):
        ui = self.ui
        ui.record_bridge()
        ui.click_css("button[aria-label='Test speed']")
        ui.wait_answered("test_real_delays", timeout=SETTLE)
        ui.wait("return document.querySelector('.delay-progress') === null")
        self.open_list()
        rows = self.rows()
        self.assertRegex(rows["First"], r"^real delay \d+ ms$")
        self.assertRegex(rows["Second"], r"^real delay \d+ ms$")
        self.assertEqual(rows["Refusing"], "no answer")
        # Its port answers: the TCP test alone would have called it fine.
        tcp = {record["name"]: record["speed"] for record in
               ui.session.invoke({"cmd": "test_servers", "args": {"timeout": 5}})["ok"]}
        self.assertGreater(tcp["Refusing"], 0, tcp)
        save_screenshot(ui.session, "system-wide-real-delay.png")
        self.assertEqual(ui.audit(), [])
        self.close_list()
        self.assertEqual(through_the_tunnel(), sw.PAGE, "the measuring left the tunnel alone")

    def test_4_a_server_stopped_mid_connection_is_replaced_while_hidden(self):
        desktop, ui = self.desktop, self.ui
        desktop.notifications.clear()
        desktop.hide()
        world.stop(self.first)
        # Two failed checks tell of the silent server first; the switch's note takes its place.
        self.assertTrue(desktop.display.wait_until(
            lambda: NOTIFIED in desktop.notifications.summaries(), SETTLE),
            desktop.notifications.shown)
        state = desktop.state()
        self.assertEqual(state["switched"], {"from": self.key["First"], "to": self.key["Second"]})
        self.assertEqual((state["serving"], state["all_programs"]), (True, True), state)
        self.assertEqual(through_the_tunnel(), sw.PAGE)
        self.assertTrue(desktop.display.wait_until(lambda: desktop.tray_status() == SWITCHED, 5),
                        desktop.tray_status())
        desktop.show()
        ui.wait_text(".switched", SWITCHED)
        ui.wait_text(".all-programs", "Connected to Second, all programs", timeout=SETTLE)
        self.assertEqual(self.overlapping_lines(), [])
        save_screenshot(ui.session, "system-wide-switched.png")
        self.assertEqual(ui.audit(), [])

    def test_5_the_second_silent_within_the_hold_stays_red_and_says_both(self):
        desktop, ui = self.desktop, self.ui
        type(self).first = WORLD.start_trojan(FIRST_PORT)  # the first answers again
        world.stop(self.second)
        ui.wait("return document.querySelector('.reach-warning') !== null", timeout=SETTLE)
        time.sleep(3)  # failed checks enough for a switch back, were it not within the hold
        ui.wait_text(".switched", SWITCHED)
        self.assertEqual(desktop.state()["server"], self.key["Second"])
        self.assertEqual(self.overlapping_lines(), [])
        self.assertEqual(desktop.tray_status(), "Server does not answer: Second")
        save_screenshot(ui.session, "system-wide-switched-red.png")
        self.assertEqual(ui.audit(), [])
        type(self).second = WORLD.start_trojan(SECOND_PORT)
        ui.wait_text(".all-programs", "Connected to Second, all programs", timeout=SETTLE)
        self.assertEqual(desktop.state()["switched"]["to"], self.key["Second"])

    def test_6_the_kill_switch_blocks_a_killed_core_and_the_connection_comes_back(self):
        desktop, ui = self.desktop, self.ui
        open_settings_window(ui)
        ui.click_text(".tab", "Settings")
        ui.wait("return document.querySelector('.system-wide input[role=switch]') !== null")
        ui.session.execute(
            "[...document.querySelectorAll('.system-wide input[role=switch]')]"
            ".find((input) => input.parentNode.textContent === arguments[0]).click()", KILL_SWITCH)
        self.assertTrue(desktop.display.wait_until(
            lambda: ui.session.invoke({"cmd": "get_system_wide"})["ok"]["kill_switch"], 5))
        [settings] = desktop.display.windows_titled("KVQ VPN - Settings")
        desktop.display.request_close(settings)
        ui.session.switch_to_window(ui.main_handle)
        # The switch holds from the next connection on.
        ui.click_css(".power")
        ui.wait("return document.querySelector('.power:not(.connected)') !== null")
        self.open_list()
        ui.click_text(".server-option .server-name", "Second")
        ui.wait_text(".all-programs", "Connected to Second, all programs", timeout=SETTLE)

        allow = sw.cores_cannot_start(WORLD, self)
        for pid in sw.cgroup_pids(WORLD.caller_group / "kvq-core"):
            os.kill(pid, signal.SIGKILL)
        ui.wait_text(".blocked-line", BLOCKED, timeout=SETTLE)
        self.assertEqual(desktop.tray_status(), BLOCKED)
        self.assertEqual(sw.probe(world.CALLER, "tcp", sw.FAR, sw.WEB_PORT), "refused")
        self.assertEqual(sw.probe(world.CALLER, "tcp", sw.LAN, sw.LAN_PORT), "reply:lan")
        save_screenshot(ui.session, "system-wide-blocked.png")
        self.assertEqual(ui.audit(), [])
        allow()
        ui.wait_text(".all-programs", "Connected to Second, all programs", timeout=SETTLE)
        self.assertEqual(through_the_tunnel(), sw.PAGE)
        save_screenshot(ui.session, "system-wide-back-after-block.png")
        self.assertEqual(ui.audit(), [])


if __name__ == "__main__":
    unittest.main()
