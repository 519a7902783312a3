"""Memory after long use, against memory after a short one, in one program (WebDriver build):
connect/disconnect cycles through the page's bridge (start, set_proxy, stop, unset_proxy, as the
home screen's power button does) on a one-server subscription, and opens of the settings window
(open_settings, then a close request as a window manager sends it).

It needs the fixed proxy ports: run it in the test network (scripts/in-test-network.sh). The
`xray` stand-in beside the WebDriver build's program serves as the core.
"""
import time

from kvq_e2e.display import Display
from kvq_e2e.program import ProgramEnv
from kvq_e2e.webdriver import WebDriverServer
from process_memory import pss_kib

SETTINGS_TITLE = "KVQ VPN - Settings"
SETTLE_SECONDS = 5  # the web processes' collectors run; the figure stops moving


class CyclingProgram:
    def __init__(self, build, prepare):
        self.display = Display()
        self.env = ProgramEnv(self.display)
        prepare(self.env.env)
        self.driver = WebDriverServer(self.env.env)
        self.session = self.driver.session(build / "bin" / "kvq")

    def wait_home(self):
        if not self.session.wait_for("return document.URL === 'app://kvq/home'", timeout=60):
            raise RuntimeError("the home screen never showed")
        deadline = time.monotonic() + 60
        while "Getting selected server" not in self.env.day_log():
            if time.monotonic() > deadline:
                raise RuntimeError("the home screen never finished loading")
            time.sleep(0.2)

    def call(self, cmd, args=None):
        envelope = self.session.invoke({"cmd": cmd, "args": args or {}})
        if "ok" not in envelope:
            raise RuntimeError("%s answered %r" % (cmd, envelope))
        return envelope["ok"]

    def connect_disconnect(self, server):
        if self.call("start", {"server": server}) is not True:
            raise RuntimeError("the core did not start: " + self.env.day_log()[-2000:])
        self.call("set_proxy")
        self.call("stop")
        self.call("unset_proxy")

    def open_and_close_settings(self):
        self.call("open_settings")
        if not self.display.wait_until(lambda: self.display.windows_titled(SETTINGS_TITLE), 30):
            raise RuntimeError("the settings window never showed")
        [window] = self.display.windows_titled(SETTINGS_TITLE)
        self.display.request_close(window)
        if not self.display.wait_until(lambda: not self.display.is_viewable(window), 30):
            raise RuntimeError("the settings window stayed shown")

    def memory_kib(self):
        time.sleep(SETTLE_SECONDS)
        # The core and the guardian are not the program's: only the program and WebKit count.
        return pss_kib(self.env.program_pid(), skip=("v2ray", "xray", "kvq-guardian"))

    def close(self):
        self.session.delete()
        self.driver.stop()
        self.env.cleanup()
        self.display.stop()


def memory_after_cycles(build, prepare, server, cycles=300, opens=100, first=10):
    """(PSS KiB after the first `first` cycles and opens, PSS KiB after all of them)."""
    program = CyclingProgram(build, prepare)
    try:
        program.wait_home()
        figures = []
        done_cycles = done_opens = 0
        for target in (first, None):
            want_cycles, want_opens = (target, target) if target else (cycles, opens)
            while done_cycles < want_cycles or done_opens < want_opens:
                if done_cycles < want_cycles:
                    program.connect_disconnect(server)
                    done_cycles += 1
                # Opens spread over the cycles, so both reach their counts together.
                if done_opens * want_cycles < done_cycles * want_opens:
                    program.open_and_close_settings()
                    done_opens += 1
            figures.append(program.memory_kib())
        return figures[0], figures[1]
    finally:
        program.close()
