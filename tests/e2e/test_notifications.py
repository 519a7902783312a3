# ctest-resource-lock: proxy_ports
# ctest-resource-lock: service_port
"""While the main window is out of sight, the desktop says what the window would have said: a
connection the core lost (its Reconnect connects again), a server that stops answering for two
checks and answers again, each once; a newer version, once. Nothing while the window is in view, nothing for the user's
own Disconnect, nothing with the switch off; and without a notification service the program runs
on and says so once in its log. A newer version found by the daily check while the settings
cannot be changed is an error in the log, and the program runs on."""
import json
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from kvq_e2e.display import Display
from kvq_e2e.endings import kill_core
from kvq_e2e.notifications import NotificationService
from kvq_e2e.program import BIN_DIR, ProgramEnv, save_screenshot
from kvq_e2e.standins import StandIns
from kvq_e2e.tray import TrayMenu
from kvq_e2e.tray_host import TrayHost
from test_connection_truth import USER_PAC, Desktop, points_at_us

CHECK_PERIOD = 2  # seconds, through the test build's override
DISCONNECTED = "KVQ VPN disconnected"
LOST = "The connection was lost: the proxy core xray stopped. Your previous proxy settings were restored."
NOT_ANSWERING = "KVQ VPN: the server does not answer"
ANSWERING = "KVQ VPN: the server answers again"
NO_ANSWER = ("Connected, but the server does not answer. Try another server, or wait: "
             "KVQ VPN keeps checking.")
SWITCH = "Tell me when the connection changes while the window is closed"
QUIET = 3  # seconds in which a notification would have been sent
VERSION_PATH = "/info/desktop_version"
UPDATE_TITLE = "A new version is available!"
# The back end's own check, as the daily one makes it: the page sees only its news.
CHECK = {"cmd": "check_update_required", "args": {}}
LOCK_FAILED = ("ERROR: The daily update check failed: Could not lock the configuration: nothing "
               "was changed")


class NotifyingDesktop:
    """The program signed in, its server picked once in the window and disconnected again."""

    def __init__(self, world, with_service=True):
        self.desktop = Desktop(world, USER_PAC,
                               extra_env={"KVQ_CHECK_PERIOD_SECONDS": str(CHECK_PERIOD)})
        self.ui = self.desktop.ui
        self.display = self.ui.display
        env = self.desktop.program.env
        self.service = NotificationService(env) if with_service else None
        self.tray = TrayMenu(env, self.desktop.program.program_pid())
        [self.window] = self.display.windows_titled("KVQ VPN")
        self.desktop.connect()
        self.desktop.wait_connected()
        self.ui.click_css(".power")
        self.desktop.wait_disconnected_to_users_settings()

    def state(self):
        return self.ui.session.invoke({"cmd": "get_connection", "args": {}})["ok"]

    def hide(self):
        self.display.request_close(self.window)
        assert self.display.wait_until(lambda: not self.display.is_viewable(self.window))

    def show(self):
        """Brought to the front (and given the focus) by the tray's Show/Hide."""
        if self.display.is_viewable(self.window):
            return
        self.tray.click("Show/Hide")
        assert self.display.wait_until(lambda: self.display.is_viewable(self.window))

    def click_tray(self, caption):
        """Once the tray shows the entry: its captions follow the connection a moment later."""
        assert self.display.wait_until(lambda: caption in self.tray.captions(), 5), \
            self.tray.captions()
        self.tray.click(caption)

    def connect_from_tray(self):
        self.click_tray("Connect")
        self.wait_reachable(True, 15)

    def wait_reachable(self, reachable, timeout):
        assert self.display.wait_until(
            lambda: self.state()["serving"] and self.state()["reachable"] is reachable, timeout), \
            self.state()

    def notified_version(self):
        config = self.desktop.program.app_dir / "config.json"
        return json.loads(config.read_text()).get("notified_version")

    def wait_update_notice(self):
        self.ui.wait("return document.querySelector('.dialog .update-title')?.textContent"
                     " === arguments[0]", UPDATE_TITLE)

    def dismiss_update_notice(self):
        self.ui.session.execute("[...document.querySelectorAll('.dialog button')]"
                                ".find((button) => button.textContent === 'Not now')?.click()")

    def wait_not_serving(self):
        assert self.display.wait_until(lambda: not self.state()["serving"], 10), self.state()

    def close(self):
        if self.service:
            self.service.stop()
        self.desktop.close()


class NotificationsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="kvq-e2e-notify-"))
        cls.world = StandIns(cls.folder, service_port=443)
        cls.program = NotifyingDesktop(cls.world)

    @classmethod
    def tearDownClass(cls):
        cls.program.close()
        cls.world.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        program = self.program
        if program.state()["serving"]:
            program.click_tray("Disconnect")
            program.wait_not_serving()
        program.service.clear()
        program.dismiss_update_notice()
        self.addCleanup(program.show)
        program.hide()

    def assert_none_shown(self, already=0):
        time.sleep(QUIET)
        self.assertEqual(len(self.program.service.summaries()), already,
                         self.program.service.summaries())

    def test_a_lost_connection_is_told_once_and_its_reconnect_connects(self):
        program = self.program
        program.connect_from_tray()
        kill_core(program.desktop)
        [shown] = program.service.wait_for(1)
        self.assertEqual((shown["summary"], shown["body"]), (DISCONNECTED, LOST))
        self.assertEqual(shown["app"], "KVQ VPN")
        self.assertEqual(shown["actions"], ["default", "Open KVQ VPN", "reconnect", "Reconnect"])
        self.assertFalse(points_at_us(program.desktop.gsettings), "the user's proxy is back")

        program.service.invoke(shown["id"], "reconnect")
        program.wait_reachable(True, 15)
        self.assertTrue(program.display.wait_until(lambda: points_at_us(program.desktop.gsettings)))
        self.assertFalse(program.display.is_viewable(program.window))
        self.assertEqual(len(program.service.shown), 1, "connecting is no news")
        # The window shown again says nothing more of the connection that was lost.
        program.show()
        program.desktop.wait_connected()
        self.assertEqual(program.ui.texts(".dialog h2"), [])

    def test_a_silent_server_is_told_after_two_checks_and_once_again_when_it_answers(self):
        program = self.program
        program.connect_from_tray()
        self.world.trojan.stop()
        self.addCleanup(lambda: self.world.trojan.proc.poll() is None or self.world.trojan.restart())
        program.wait_reachable(False, CHECK_PERIOD + 5 + 2)
        self.assertEqual(program.service.summaries(), [], "one failed check is not enough")
        [shown] = program.service.wait_for(1, CHECK_PERIOD + 5 + 2)
        self.assertEqual((shown["summary"], shown["body"]), (NOT_ANSWERING, NO_ANSWER))
        self.assertEqual(shown["actions"], ["default", "Open KVQ VPN", "open", "Open KVQ VPN"])
        # Further failed checks say nothing new.
        time.sleep(2 * CHECK_PERIOD + 1)
        self.assertEqual(program.service.summaries(), [NOT_ANSWERING])

        self.world.trojan.restart()
        shown = program.service.wait_for(2, CHECK_PERIOD + 5 + 2)
        self.assertEqual([s["summary"] for s in shown], [NOT_ANSWERING, ANSWERING])
        self.assertEqual(shown[1]["replaces"], shown[0]["id"], "it takes the warning's place")
        time.sleep(2 * CHECK_PERIOD + 1)
        self.assertEqual(len(program.service.shown), 2)

    def test_nothing_while_the_window_is_in_view(self):
        program = self.program
        program.connect_from_tray()
        program.show()
        kill_core(program.desktop)
        program.desktop.wait_dialog_containing(LOST)
        self.assert_none_shown()
        save_screenshot(program.ui.session, "home-connection-lost.png")
        self.assertEqual(program.ui.audit(), [])
        # Its Reconnect connects the server the tray's does, and the dialog goes.
        program.ui.click_text(".dialog button", "Reconnect")
        program.wait_reachable(True, 15)
        program.desktop.wait_connected()
        self.assertEqual(program.ui.texts(".dialog h2"), [])
        self.assert_none_shown()

    def test_nothing_for_the_users_own_disconnect(self):
        program = self.program
        program.connect_from_tray()
        program.click_tray("Disconnect")
        program.wait_not_serving()
        self.assert_none_shown()

    def test_nothing_with_the_switch_off(self):
        program = self.program
        session = program.ui.session
        self.assertEqual(session.invoke({"cmd": "get_notifications", "args": {}})["ok"], True)
        session.invoke({"cmd": "disable_notifications", "args": {}})
        self.addCleanup(session.invoke, {"cmd": "enable_notifications", "args": {}})
        self.assertEqual(session.invoke({"cmd": "get_notifications", "args": {}})["ok"], False)
        program.connect_from_tray()
        kill_core(program.desktop)
        program.wait_not_serving()
        self.assert_none_shown()

    def test_a_newer_version_is_told_once(self):
        program = self.program
        self.publish("9.9.9")
        self.assertEqual(program.ui.session.invoke(CHECK), {"ok": True})
        [shown] = program.service.wait_for(1)
        self.assertEqual(shown["summary"], UPDATE_TITLE)
        self.assertIn("9.9.9", shown["body"])
        self.assertEqual(program.ui.session.invoke(CHECK), {"ok": True})
        self.assert_none_shown(already=1)

    def test_a_newer_version_found_while_the_window_is_shown_is_on_its_home_screen(self):
        program = self.program
        program.show()
        self.publish("9.9.10")
        self.assertEqual(program.ui.session.invoke(CHECK), {"ok": True})
        program.wait_update_notice()
        save_screenshot(program.ui.session, "home-update-found.png")
        self.assertEqual(program.ui.audit(), [])
        self.assert_none_shown()
        self.assertEqual(program.notified_version(), "9.9.10")

    def test_a_newer_version_found_while_hidden_is_told_and_on_the_window_shown(self):
        program = self.program
        self.publish("9.9.11")
        self.assertEqual(program.ui.session.invoke(CHECK), {"ok": True})
        [shown] = program.service.wait_for(1)
        self.assertEqual((shown["summary"], shown["body"]),
                         (UPDATE_TITLE, "KVQ VPN 9.9.11 has been published. Open KVQ VPN to update."))
        self.assertEqual(program.notified_version(), "9.9.11")
        program.show()
        program.wait_update_notice()

    def test_a_newer_version_nobody_could_see_is_told_when_the_window_is_shown(self):
        program = self.program
        session = program.ui.session
        session.invoke({"cmd": "disable_notifications", "args": {}})
        self.addCleanup(session.invoke, {"cmd": "enable_notifications", "args": {}})
        self.publish("9.9.12")
        self.assertEqual(session.invoke(CHECK), {"ok": True})
        self.assert_none_shown()
        self.assertNotEqual(program.notified_version(), "9.9.12")
        program.show()
        program.wait_update_notice()
        self.assertTrue(program.display.wait_until(
            lambda: program.notified_version() == "9.9.12", 5))

    def publish(self, version):
        self.world.service.route(VERSION_PATH, body=version)
        self.addCleanup(self.remove_version_route)

    def remove_version_route(self):
        with self.world.service.lock:
            self.world.service.routes.pop((VERSION_PATH, None), None)

    def test_the_settings_switch_turns_them_off_and_on(self):
        program = self.program
        ui, session = program.ui, program.ui.session
        self.assertEqual(session.invoke({"cmd": "open_settings"}), {"ok": None})
        self.assertTrue(program.display.wait_until(lambda: len(session.window_handles()) == 2))
        [settings] = [h for h in session.window_handles() if h != ui.main_handle]
        session.switch_to_window(settings)
        self.addCleanup(session.switch_to_window, ui.main_handle)
        self.addCleanup(lambda: [program.display.request_close(window) for window in
                                 program.display.windows_titled("KVQ VPN - Settings")])
        switch = ".notifications input[role=switch]"
        ui.wait("return document.querySelector(arguments[0])?.checked === true", switch)
        self.assertEqual(ui.texts(".notifications label"), [SWITCH])
        session.execute("document.querySelector('.notifications').scrollIntoView()")
        save_screenshot(session, "settings-notifications.png")

        for wanted in (False, True):
            ui.click_css(switch)
            ui.wait("return document.querySelector(arguments[0]).checked === arguments[1]",
                    switch, wanted)
            if not wanted:
                self.assertEqual(ui.audit(), [], "the switch off")
            # The box shows the click at once; the back end has it once its answer is in.
            stored = lambda: session.invoke({"cmd": "get_notifications", "args": {}})["ok"]  # noqa
            self.assertTrue(program.display.wait_until(lambda: stored() == wanted, 5), stored())


def world_of_its_own(test, prefix):
    """Stand-ins for one test, gone after it."""
    folder = Path(tempfile.mkdtemp(prefix=prefix))
    test.addCleanup(shutil.rmtree, folder, True)
    world = StandIns(folder, service_port=443)
    test.addCleanup(world.stop)
    return world


class WithoutServiceTest(unittest.TestCase):
    def test_the_program_runs_on_and_logs_once(self):
        world = world_of_its_own(self, "kvq-e2e-notify-none-")
        program = NotifyingDesktop(world, with_service=False)
        self.addCleanup(program.close)
        program.hide()
        for _ in range(2):
            program.connect_from_tray()
            kill_core(program.desktop)
            program.wait_not_serving()
        self.assertTrue(program.display.wait_until(
            lambda: "Desktop notifications cannot be shown" in program.desktop.program.day_log()))
        program.connect_from_tray()
        self.assertEqual(program.desktop.program.day_log().count(
            "Desktop notifications cannot be shown"), 1)


# A program of another's making holding the HTTP port, under a name that is markup.
HOLDER_NAME = '<a href="x">y'
HOLDER = """
import socket, sys
with open("/proc/self/comm", "w") as comm:
    comm.write(sys.argv[1])
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 61001))
server.listen()
print("listening", flush=True)
sys.stdin.read()
"""


class OutsideTextTest(unittest.TestCase):
    """Started at login with "Connect when KVQ VPN starts" on, while another program holds the
    port: the note that says so names that program as text, to a service that reads markup."""

    def test_a_name_from_outside_is_text_in_the_note(self):
        folder = Path(tempfile.mkdtemp(prefix="kvq-e2e-notify-text-"))
        self.addCleanup(shutil.rmtree, folder, True)
        world = StandIns(folder, service_port=443)
        self.addCleanup(world.stop)
        display = Display()
        self.addCleanup(display.stop)
        program = ProgramEnv(display, extra_env=world.env)
        self.addCleanup(program.cleanup)
        calls = ['{"cmd": "add_sub", "args": {"sub": "%s"}}' % world.subscription_address,
                 '{"cmd": "set_selected_server", "args": {"server": "localhost"}}',
                 '{"cmd": "enable_connect_at_start"}']
        subprocess.run([str(BIN_DIR / "kvq-invoke")], input="\n".join(calls) + "\n", text=True,
                       check=True, env=program.env, capture_output=True, timeout=60)
        holder = subprocess.Popen([sys.executable, "-c", HOLDER, HOLDER_NAME], text=True,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(holder.communicate)
        self.addCleanup(holder.kill)
        self.assertEqual(holder.stdout.readline().strip(), "listening")

        with TrayHost(program.env), NotificationService(program.env) as service:
            started = subprocess.Popen([str(program.binary), "--started-at-login"],
                                       env=program.env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            self.addCleanup(started.wait)
            self.addCleanup(started.kill)
            [shown] = service.wait_for(1, 30)
        self.assertEqual(shown["summary"], "KVQ VPN could not connect")
        self.assertIn("Port 61001 is used by another program (&lt;a href=&quot;x&quot;&gt;y).",
                      shown["body"])
        self.assertNotIn("<", shown["body"])


class DailyCheckTest(unittest.TestCase):
    def test_a_newer_version_found_while_the_settings_cannot_be_locked_is_logged_and_survived(self):
        world = world_of_its_own(self, "kvq-e2e-notify-daily-")
        # The daily check every second, through the test build's override.
        desktop = Desktop(world, USER_PAC, extra_env={"KVQ_UPDATE_CHECK_PERIOD_SECONDS": "1"})
        self.addCleanup(desktop.close)
        program = desktop.program
        pid = program.program_pid()
        # A folder that is not empty where the settings' lock file goes: no change can be made.
        lock = program.app_dir / ".config.lock"
        lock.unlink()
        lock.mkdir()
        (lock / "keep").write_text("x")
        world.service.route(VERSION_PATH, body="9.9.9")

        self.assertTrue(desktop.ui.display.wait_until(
            lambda: LOCK_FAILED in program.day_log(), 10), program.day_log()[-3000:])
        self.assertIn("Newest version: 9.9.9", program.day_log())
        self.assertEqual(program.processes("kvq"), [pid])
        answer = desktop.ui.session.invoke({"cmd": "get_connection", "args": {}})
        self.assertEqual(answer["ok"]["serving"], False)
        self.assertNotIn("9.9.9", (program.app_dir / "config.json").read_text())


if __name__ == "__main__":
    unittest.main()
