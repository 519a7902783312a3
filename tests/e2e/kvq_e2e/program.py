"""The real program in a throw-away environment: its own data, configuration and runtime folders,
the real gsettings on a keyfile back end, and the display of the test.

    env = ProgramEnv(display)
    driver = WebDriverServer(env.env)            # the program inherits the driver's environment
    session = driver.session(env.binary)
    pid = env.program_pid()
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "integration"))

from kvq_harness.gsettings import KeyfileGsettings  # noqa: E402

BIN_DIR = Path(os.environ.get("KVQ_BIN_DIR", HERE.parents[2] / "build" / "bin"))
# What the program's log says once, hidden, it has let go of its library pages.
PAGES_LET_GO = "MiB of mapped library pages"
SCREENSHOT_DIR = Path(os.environ.get("KVQ_SCREENSHOT_DIR", HERE.parents[2] / "build" / "screenshots"))


class ProgramEnv:
    """`user` (desktop_user.DesktopUser), when given, owns every folder of the program's."""

    def __init__(self, display, extra_env=None, user=None):
        self.root = Path(tempfile.mkdtemp(prefix="kvq-e2e-"))
        self.binary = BIN_DIR / "kvq"
        self.data_home = self.root / "data"
        runtime = self.root / "runtime"
        for folder in (self.data_home, runtime, self.root / "home", self.root / "cache"):
            folder.mkdir(mode=0o700)
        self.gsettings = KeyfileGsettings()
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.root / "home"),
            "LANG": "C.UTF-8",
            "XDG_DATA_HOME": str(self.data_home),
            "XDG_CACHE_HOME": str(self.root / "cache"),
            "XDG_RUNTIME_DIR": str(runtime),
            "NO_AT_BRIDGE": "1",
            **display.env,
            **self.gsettings.env,
            **(extra_env or {}),
        }
        if user is not None:
            user.own(self.root, self.gsettings.config_home)

    @property
    def app_dir(self):
        return self.data_home / "com.kvq.dev"

    def processes(self, name=None):
        """Pids of live processes started in this environment (they inherit XDG_DATA_HOME)."""
        marker = ("XDG_DATA_HOME=%s" % self.data_home).encode()
        found = []
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                if marker not in (entry / "environ").read_bytes().split(b"\0"):
                    continue
                state, parent = (entry / "stat").read_text().rsplit(")", 1)[1].split()[:2]
                comm = (entry / "comm").read_text().strip()
            except OSError:
                continue
            if state != "Z" and (name is None or comm == name):
                found.append((int(entry.name), int(parent)))
        # A child the program has forked and not yet exec'd has its name too: it is not a second
        # program. (Its pid may even be the lower one once the kernel's pids have wrapped.)
        pids = {pid for pid, _ in found}
        return [pid for pid, parent in found if name is None or parent not in pids]

    def program_pid(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            pids = self.processes("kvq")
            if pids:
                return pids[0]
            time.sleep(0.05)
        raise AssertionError("the program is not running")

    def start_plain(self):
        """The program started directly (no WebDriver), with its output captured."""
        return subprocess.Popen([str(self.binary)], env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)

    def day_log(self):
        logs = sorted(self.app_dir.glob("*.log"))
        return logs[-1].read_text(errors="replace") if logs else ""

    def cleanup(self):
        for pid in self.processes():
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        self.gsettings.cleanup()
        shutil.rmtree(self.root, ignore_errors=True)


def save_screenshot(session, name):
    """Saves the window's picture once its fonts are in and two frames have been painted since
    (a face that has just loaded shows only on the next paint)."""
    session.execute_async(
        "const done = arguments[0]; document.fonts.ready.then(() =>"
        " requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 100))));")
    SCREENSHOT_DIR.mkdir(parents=True, exist_ok=True)
    path = SCREENSHOT_DIR / name
    session.screenshot(str(path))
    return path
