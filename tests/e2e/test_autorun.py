# ctest-resource-lock: proxy_ports
# ctest-resource-lock: service_port
"""The program running by itself, in the real program: with `xray` only on PATH (the program
copied alone into a folder of its own) and "Connect when KVQ VPN starts" stored, it connects
without a click and the page shows it green; the Info tab names the core's file and version;
the "Start KVQ VPN when I log in" switch writes a valid autostart entry starting this very
executable and removes it. Started as that entry says, the program stays in the tray when a
tray host is there, and shows its window when none is; an entry for the program where it was
before (a package upgrade moved it) is written afresh at start."""
import os
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from kvq_e2e.display import Display
from kvq_e2e.program import BIN_DIR, ProgramEnv, save_screenshot
from kvq_e2e.standins import StandIns
from kvq_e2e.tray import TrayMenu
from kvq_e2e.tray_host import TrayHost
from kvq_e2e.ui import UiProgram

STANDINS = Path(__file__).resolve().parents[1] / "standins"
ENTRY = Path("autostart") / "com.kvq.dev.desktop"
FOLDER = None  # the program copied alone, and a PATH folder holding xray


def setUpModule():
    global FOLDER
    FOLDER = Path(tempfile.mkdtemp(prefix="kvq-e2e-autorun-"))
    (FOLDER / "alone").mkdir()
    for name in ("kvq", "kvq-guardian"):
        shutil.copy2(BIN_DIR / name, FOLDER / "alone" / name)
    (FOLDER / "path-bin").mkdir()
    shutil.copy2(STANDINS / "xray", FOLDER / "path-bin" / "xray")


def tearDownModule():
    shutil.rmtree(FOLDER, ignore_errors=True)


def program_path():
    return FOLDER / "alone" / "kvq"


def path_with_xray(env):
    return os.pathsep.join([str(FOLDER / "path-bin"), env.get("PATH", "/usr/bin:/bin")])


class RunsByItself(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="kvq-e2e-world-"))
        cls.world = StandIns(cls.folder, service_port=443)
        env = dict(cls.world.env, PATH=path_with_xray(cls.world.env))
        cls.ui = UiProgram(env, prepare=cls.prepare, binary=program_path())
        cls.program = cls.ui.program

    @classmethod
    def prepare(cls, program):
        calls = ['{"cmd": "add_sub", "args": {"sub": "%s"}}' % cls.world.subscription_address,
                 '{"cmd": "get_new"}',
                 '{"cmd": "set_selected_server", "args": {"server": "localhost"}}',
                 '{"cmd": "enable_connect_at_start"}']
        subprocess.run([str(BIN_DIR / "kvq-invoke")], input="\n".join(calls) + "\n", text=True,
                       check=True, env=program.env, capture_output=True, timeout=60)
        (program.app_dir / ("%s.log" % time.strftime("%Y-%m-%d"))).unlink(missing_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.ui.close()
        cls.world.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def invoke(self, cmd, args=None):
        return self.ui.session.invoke({"cmd": cmd, "args": args or {}})

    def open_settings(self):
        ui = self.ui
        if len(ui.session.window_handles()) == 1:
            self.assertEqual(self.invoke("open_settings"), {"ok": None})
            self.assertTrue(ui.display.wait_until(lambda: len(ui.session.window_handles()) == 2))
        [handle] = [h for h in ui.session.window_handles() if h != ui.main_handle]
        ui.session.switch_to_window(handle)
        ui.wait("return document.querySelector('.settings .tabs') !== null")

    def test_1_connects_at_start_through_the_core_on_path_without_a_click(self):
        ui = self.ui
        ui.wait_url("app://kvq/home", timeout=20)
        ui.wait("return document.querySelector('.power.connected') !== null", timeout=20)
        state = self.invoke("get_connection")["ok"]
        self.assertEqual((state["serving"], state["server"]), (True, "localhost"))
        # The page's load (its list and speed test) went by without stopping the connection.
        ui.wait("return document.querySelector('.server-face-label')?.textContent.trim()"
                " === 'Local'", timeout=20)
        self.assertTrue(self.invoke("get_connection")["ok"]["serving"])
        self.assertEqual(self.program.gsettings.proxy("http"), ("127.0.0.1", 61001))
        self.assertIn("Connecting at start", self.program.day_log())
        save_screenshot(ui.session, "connected-at-start.png")
        self.assertEqual(ui.audit(), [])

    def test_2_the_info_tab_names_the_core_found_on_path(self):
        ui = self.ui
        self.open_settings()
        ui.click_css("#tab-Info")
        ui.wait("return document.querySelector('[data-core=xray] .core-path') !== null")
        self.assertEqual(ui.texts("[data-core=xray] .core-path"),
                         [str(FOLDER / "path-bin" / "xray")])
        self.assertEqual(ui.texts("[data-core=xray] .core-version"),
                         ["Xray 1.8.24 (test stand-in) v2ray (go1.19 linux/amd64)"])
        save_screenshot(ui.session, "settings-info-cores.png")
        self.assertEqual(ui.audit(), [])
        ui.session.switch_to_window(ui.main_handle)

    def test_3_the_login_switch_writes_a_valid_entry_and_removes_it(self):
        ui = self.ui
        entry = Path(self.program.env["XDG_CONFIG_HOME"]) / ENTRY
        self.open_settings()
        ui.click_css("#tab-Settings")
        login = "document.querySelectorAll('input[role=switch]')[0]"
        ui.wait("return %s.checked === false" % login)
        self.assertTrue(ui.session.execute("return %s.parentElement.textContent" % login)
                        .startswith("Start KVQ VPN when I log in"))
        save_screenshot(ui.session, "settings-autorun.png")
        ui.session.execute("%s.click()" % login)
        ui.wait("return %s.checked === true" % login)
        self.assertEqual(ui.audit(), [])
        self.assertTrue(ui.display.wait_until(entry.exists))
        check = subprocess.run(["desktop-file-validate", str(entry)], capture_output=True,
                               text=True)
        self.assertEqual((check.returncode, check.stdout + check.stderr), (0, ""))
        [exec_line] = [line for line in entry.read_text().splitlines()
                       if line.startswith("Exec=")]
        self.assertEqual(shlex.split(exec_line[len("Exec="):]),
                         [str(program_path()), "--started-at-login"])
        ui.session.execute("%s.click()" % login)
        ui.wait("return %s.checked === false" % login)
        self.assertFalse(entry.exists())
        # Removed by hand, the entry reads as off.
        self.assertEqual(self.invoke("enable_start_at_login"), {"ok": True})
        entry.unlink()
        self.assertFalse(self.invoke("get_autorun")["ok"]["start_at_login"])
        ui.session.switch_to_window(ui.main_handle)


class StartedAtLogin(unittest.TestCase):
    """The program started with the entry's command line: `PROGRAM --started-at-login`."""

    def setUp(self):
        self.display = Display()
        self.addCleanup(self.display.stop)
        self.program = ProgramEnv(self.display)
        self.addCleanup(self.program.cleanup)

    def start_as_the_entry_says(self):
        proc = subprocess.Popen([str(program_path()), "--started-at-login"],
                                env=self.program.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.kill)
        return proc

    def test_with_a_tray_host_it_stays_in_the_tray_and_answers_it(self):
        with TrayHost(self.program.env):
            proc = self.start_as_the_entry_says()
            tray = TrayMenu(self.program.env, proc.pid)
            self.assertTrue(self.display.wait_until(lambda: tray.entries(), 15),
                            "the tray menu never appeared")
            time.sleep(1)  # a window about to be shown would be mapped by now
            self.assertEqual(self.display.windows_titled("KVQ VPN"), [])
            tray.click("Show/Hide")
            self.assertTrue(self.display.wait_until(
                lambda: self.display.windows_titled("KVQ VPN"), 10))

    def test_without_a_tray_host_it_shows_its_window(self):
        self.start_as_the_entry_says()
        self.assertTrue(self.display.wait_until(
            lambda: self.display.windows_titled("KVQ VPN"), 15))

    def test_an_entry_for_a_program_since_moved_is_written_afresh_at_start(self):
        entry = Path(self.program.env["XDG_CONFIG_HOME"]) / ENTRY
        entry.parent.mkdir(parents=True, exist_ok=True)
        entry.write_text("[Desktop Entry]\nType=Application\nName=KVQ VPN\n"
                         "Exec=env KVQ_AUTOSTART=1 /opt/old-place/kvq\n")
        self.start_as_the_entry_says()

        def exec_words():
            lines = [line for line in entry.read_text().splitlines() if line.startswith("Exec=")]
            return shlex.split(lines[0][len("Exec="):]) if lines else None

        self.assertTrue(self.display.wait_until(
            lambda: exec_words() == [str(program_path()), "--started-at-login"], 15),
            entry.read_text())


if __name__ == "__main__":
    unittest.main()
