"""The program's life in the real window and tray: hiding instead of closing, the two ways out
(tray "Quit", the end of the event loop on a quit signal), and the proxy guardian that switches
the desktop's proxy off when the program is killed while connected. Every way out ends the core
together with the helper process it started."""
# ctest-resource-lock: proxy_ports
import os
import signal
import subprocess
import time
import unittest

from kvq_e2e.display import Display
from kvq_e2e.program import ProgramEnv
from kvq_e2e.tray import TrayMenu
from kvq_e2e.webdriver import WebDriverServer

HERE = os.path.dirname(os.path.abspath(__file__))
# The xray stand-in runs v2ray on this file; the peer need not exist for the proxy to listen.
LINK = "trojan://secret@localhost:9?security=tls&type=tcp#Local"
CORES = ("v2ray", "xray")


class Running:
    """The program launched by WebDriver through a wrapper that records its output and status."""

    def __init__(self, display):
        self.display = display
        self.program = ProgramEnv(display)
        self.stdout_file = self.program.root / "stdout"
        self.exit_file = self.program.root / "exit"
        # The xray stand-in starts a helper process in its group, as a core running plugins does.
        self.helper_file = self.program.root / "core-helper"
        env = dict(self.program.env, KVQ_PROGRAM=str(self.program.binary),
                   KVQ_STDOUT_FILE=str(self.stdout_file), KVQ_EXIT_FILE=str(self.exit_file),
                   XRAY_STANDIN_HELPER_PID_FILE=str(self.helper_file))
        self.driver = WebDriverServer(env)
        self.session = None

    def launch(self):
        for stale in (self.stdout_file, self.exit_file):
            stale.unlink(missing_ok=True)
        self.session = self.driver.session(os.path.join(HERE, "kvq_e2e", "record_exit.sh"))
        self.pid = self.program.program_pid()
        # The start screen switches the proxy off when it shows, then reads the subscription:
        # let it finish before the test connects.
        assert self.display.wait_until(lambda: self.start_screen_settled(), 20)
        return self

    def start_screen_settled(self):
        log = self.program.day_log()
        unset = log.find("Reseting system proxy")
        return unset >= 0 and "Successfully read config" in log[unset:]

    def connect(self):
        if not (self.program.app_dir / "servers" / "localhost.json").exists():
            assert self.session.invoke({"cmd": "add_server", "args": {"s": LINK}}) == {"ok": True}
            # The first run is over: a later launch goes home with the server added by hand and
            # must not stop on the first-run alert.
            self.session.invoke({"cmd": "get_new", "args": {}})
        # With the server added by hand, a later launch's page goes on home, whose loading stops
        # a core it was not told of (a leftover, to the page): such a start is made again.
        for _ in range(3):
            assert self.session.invoke(
                {"cmd": "start", "args": {"server": "localhost"}}) == {"ok": True}
            if self.display.wait_until(lambda: self.core_helper() is not None, 5):
                break
        assert self.core_helper() is not None
        self.session.invoke({"cmd": "set_proxy", "args": {}})
        assert self.program.gsettings.mode() == "'manual'"
        assert self.program.gsettings.proxy("http") == ("127.0.0.1", 61001)

    def cores(self):
        return [pid for name in CORES for pid in self.program.processes(name)]

    def core_helper(self):
        """The helper process the running core started, while it lives."""
        try:
            pid = int(self.helper_file.read_text())
        except (OSError, ValueError):
            return None
        return pid if pid in self.program.processes("sleep") else None

    def exit_status(self, timeout=15.0):
        self.display.wait_until(lambda: self.exit_file.exists() and self.exit_file.read_text(),
                                timeout)
        return int(self.exit_file.read_text())

    def close(self):
        if self.session:
            self.session.delete()
        self.driver.stop()
        self.program.cleanup()


class LifecycleTest(unittest.TestCase):
    def setUp(self):
        self.display = Display()
        self.run_ = Running(self.display)

    def tearDown(self):
        self.run_.close()
        self.display.stop()

    def test_close_request_hides_and_show_hide_brings_back_the_same_page(self):
        run = self.run_.launch()
        [window] = self.display.windows_titled("KVQ VPN")
        run.session.execute("window.keptState = 1")
        self.display.request_close(window)
        self.assertTrue(self.display.wait_until(lambda: not self.display.is_viewable(window)))
        self.assertIsNone(run.exit_file.exists() and run.exit_file.read_text() or None)

        tray = TrayMenu(run.program.env, run.pid)
        self.assertEqual(tray.captions(), ["Not connected", "Connect", "Servers",
                                           "Refresh subscription", None, "Show/Hide", None, "Quit"])
        tray.click("Show/Hide")
        self.assertTrue(self.display.wait_until(lambda: self.display.is_viewable(window)))
        self.assertEqual(run.session.execute("return window.keptState"), 1)
        tray.click("Show/Hide")
        self.assertTrue(self.display.wait_until(lambda: not self.display.is_viewable(window)))
        self.assertIn("Hide from tray", run.program.day_log())

    def test_tray_quit_while_connected_resets_the_proxy_and_stops_the_core(self):
        run = self.run_.launch()
        run.connect()
        self.assertTrue(run.cores())
        TrayMenu(run.program.env, run.pid).click("Quit")
        self.assertEqual(run.exit_status(), 0)
        self.assertEqual(run.program.gsettings.mode(), "'none'")
        self.assertTrue(self.display.wait_until(lambda: not run.cores(), 5))
        self.assertTrue(self.display.wait_until(lambda: run.core_helper() is None, 5))
        self.assertIn("Quit from tray", run.program.day_log())
        self.assertTrue(self.display.wait_until(
            lambda: not run.program.processes("kvq-guardian"), 5))

    def test_quit_signals_run_the_exit_routine_and_exit_zero(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=number.name):
                run = self.run_.launch()
                try:
                    self.quit_by_signal(run, number)
                finally:
                    run.session.delete()

    def quit_by_signal(self, run, number):
        run.connect()
        os.kill(run.pid, number)
        self.assertEqual(run.exit_status(), 0)
        self.assertEqual(run.stdout_file.read_text(), "Quit from RunEvent\n")
        self.assertEqual(run.program.gsettings.mode(), "'none'")
        self.assertTrue(self.display.wait_until(lambda: not run.cores(), 5))
        self.assertTrue(self.display.wait_until(lambda: run.core_helper() is None, 5))
        # A clean quit leaves no guardian behind.
        self.assertTrue(self.display.wait_until(
            lambda: not run.program.processes("kvq-guardian"), 5))

    def test_sigkill_while_connected_resets_the_proxy_and_ends_the_core(self):
        # How fast the guardian does it is measured by bench/connection_bench.py; here every
        # attempt, whatever the timing of the kill, must end with the proxy off and no core.
        slowest = 0.0
        for attempt in range(20):
            with self.subTest(attempt=attempt):
                run = self.run_.launch()
                try:
                    run.connect()
                    os.kill(run.pid, signal.SIGKILL)
                    killed = time.monotonic()
                    # The guardian puts the proxy back and ends the core's whole group.
                    reset = self.display.wait_until(
                        lambda: run.program.gsettings.mode() == "'none'" and not run.cores()
                        and run.core_helper() is None, 10)
                    self.assertTrue(reset, "after %.3f s: mode %s, cores %s, helper %s" % (
                        time.monotonic() - killed, run.program.gsettings.mode(), run.cores(),
                        run.core_helper()))
                    slowest = max(slowest, time.monotonic() - killed)
                    self.assertTrue(self.display.wait_until(
                        lambda: not run.program.processes("kvq-guardian"), 5))
                finally:
                    run.session.delete()
                    # A failed attempt must not leave its guardian at work under the next one.
                    self.display.wait_until(lambda: not run.program.processes("kvq-guardian"), 5)
        print("slowest reset after SIGKILL: %.3f s" % slowest)

    def test_a_launch_the_session_bus_cannot_stop_is_stopped_by_the_data_folders_lock(self):
        # Another session bus (a second login of the same user) hears nothing of the first.
        run = self.run_.launch()
        run.connect()
        cores = run.cores()
        second = subprocess.run(["dbus-run-session", "--", str(run.program.binary)],
                                env=dict(os.environ, **run.program.env), capture_output=True,
                                text=True, timeout=60)
        self.assertEqual((second.returncode, second.stdout), (0, "KVQ VPN is already running.\n"))
        self.assertEqual(run.program.processes("kvq"), [run.pid])
        self.assertEqual(run.cores(), cores)
        self.assertEqual(run.program.gsettings.proxy("http"), ("127.0.0.1", 61001))
        self.assertEqual(run.session.invoke({"cmd": "get_connection", "args": {}})["ok"]["server"],
                         "localhost")

    def test_guardian_leaves_a_proxy_the_user_changed_alone(self):
        run = self.run_.launch()
        run.connect()
        gsettings = run.program.gsettings
        gsettings.set("org.gnome.system.proxy.http", "host", "'10.1.2.3'")
        gsettings.set("org.gnome.system.proxy.http", "port", "3128")
        os.kill(run.pid, signal.SIGKILL)
        self.assertTrue(self.display.wait_until(
            lambda: not run.program.processes("kvq-guardian"), 5))
        self.assertEqual(gsettings.mode(), "'manual'")
        self.assertEqual(gsettings.proxy("http"), ("10.1.2.3", 3128))

    def test_start_puts_back_the_settings_before_a_proxy_left_on_our_ports(self):
        gsettings = self.run_.program.gsettings
        for kind, port in (("http", 61001), ("https", 61001), ("socks", 61000)):
            gsettings.set("org.gnome.system.proxy." + kind, "host", "'127.0.0.1'")
            gsettings.set("org.gnome.system.proxy." + kind, "port", str(port))
        gsettings.set("org.gnome.system.proxy", "mode", "'manual'")
        self.run_.launch()
        self.assertEqual(gsettings.mode(), "'none'")
        self.assertIn("put back the settings from before", self.run_.program.day_log())

    def test_start_leaves_a_proxy_of_the_users_own_alone(self):
        gsettings = self.run_.program.gsettings
        gsettings.set("org.gnome.system.proxy.http", "host", "'127.0.0.1'")
        gsettings.set("org.gnome.system.proxy.http", "port", "3128")
        gsettings.set("org.gnome.system.proxy", "mode", "'manual'")
        self.run_.launch()
        self.assertNotIn("put back the settings", self.run_.program.day_log())
        self.assertEqual(gsettings.mode(), "'manual'", "the start screen leaves it alone too")
        self.assertEqual(gsettings.proxy("http"), ("127.0.0.1", 3128))


if __name__ == "__main__":
    unittest.main()
