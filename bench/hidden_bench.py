"""The program hidden in the tray, with its windows' web views let go, against the blank WebKitGTK
window (`floor_webview`) measured in the same run, alternating, on a fresh display and data
folder each time (the shipped build, the home screen listing 2,000 servers):

- memory hidden: PSS of the program and all its WebKit processes (no core runs) once the main
  window has been hidden for the release delay, against the blank window's after its start-up;
- show: from the tray's Show/Hide to the first painted page of the home screen, against the
  blank window's start-up to its first paint;
- cycles: memory (shown, settled) after 100 rounds of hide, release, show, against after the
  first 10; and whether a web process was ever left while hidden.

    bash scripts/in-test-network.sh python3 bench/hidden_bench.py RELEASE_BUILD WEBDRIVER_BUILD [RUNS]

WEBDRIVER_BUILD only imports the servers beforehand (its `kvq-invoke`).
"""
import json
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "bench"))

from kvq_e2e.display import Display  # noqa: E402
from kvq_e2e.program import ProgramEnv  # noqa: E402
from kvq_e2e.tray import TrayMenu  # noqa: E402
from big_bench import import_with_runner  # noqa: E402
from process_memory import pss_by_process, pss_kib  # noqa: E402
from shell_bench import HOME_SERVERS, SETTLE_SECONDS, home_loaded, painted, ratio_line, \
    start_and_measure, median_breakdown, xlib  # noqa: E402

RELEASE_SECONDS = 2
WEB_PROCESS = "WebKitWebProces"
NETWORK_PROCESS = "WebKitNetworkPr"


class HiddenProgram:
    """The shipped program on the home screen with HOME_SERVERS servers, its hidden windows
    releasing their views after RELEASE_SECONDS."""

    def __init__(self, release, automation):
        self.display = Display()
        self.program = ProgramEnv(self.display)
        import_with_runner(automation, self.program.env, HOME_SERVERS)
        config = self.program.app_dir / "config.json"
        document = json.loads(config.read_text())
        document["free_hidden_window_after_seconds"] = RELEASE_SECONDS
        config.write_text(json.dumps(document))
        self.connection = xlib.XOpenDisplay(self.display.name.encode())
        self.root = xlib.XDefaultRootWindow(self.connection)
        self.proc = subprocess.Popen([str(release / "bin" / "kvq")], env=self.program.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait(lambda: painted(self.connection, self.root), "the first paint")
        home_loaded(self.program)
        self.tray = TrayMenu(self.program.env, self.proc.pid)

    def wait(self, condition, what, timeout=60):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise RuntimeError("timed out waiting for " + what)
            time.sleep(0.002)

    def web_processes(self):
        return self.program.processes(WEB_PROCESS)

    def hide_and_wait_released(self):
        [window] = self.display.windows_titled("KVQ VPN")
        self.display.request_close(window)
        self.wait(lambda: not self.web_processes(), "the web process to end", RELEASE_SECONDS + 30)

    def show(self):
        """Seconds from the tray's Show/Hide to the first painted page."""
        started = time.monotonic()
        self.tray.click("Show/Hide")
        self.wait(lambda: painted(self.connection, self.root), "the page to paint")
        return time.monotonic() - started

    def memory(self):
        return pss_by_process(self.proc.pid)

    def close(self):
        self.proc.terminate()
        self.proc.wait()
        xlib.XCloseDisplay(self.connection)
        self.program.cleanup()
        self.display.stop()


def hidden_and_shown(release, automation):
    """({process: PSS KiB} hidden and released, seconds from Show to the first paint)."""
    hidden = HiddenProgram(release, automation)
    try:
        hidden.hide_and_wait_released()
        time.sleep(SETTLE_SECONDS)
        memory = hidden.memory()
        return memory, hidden.show()
    finally:
        hidden.close()


def cycles(release, automation, rounds=100, first=10):
    """(PSS KiB after `first` rounds, after `rounds`), each measured shown and settled."""
    hidden = HiddenProgram(release, automation)
    try:
        figures = {}
        for done in range(1, rounds + 1):
            hidden.hide_and_wait_released()
            hidden.show()
            home_loaded(hidden.program)
            if done in (first, rounds):
                time.sleep(SETTLE_SECONDS + 2)
                figures[done] = pss_kib(hidden.proc.pid)
        return figures[first], figures[rounds]
    finally:
        hidden.close()


def main():
    release = Path(sys.argv[1]).resolve()
    automation = Path(sys.argv[2]).resolve()
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    subprocess.run(["cmake", "--build", str(release), "--target", "kvq", "floor_webview"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(automation), "--target", "kvq-invoke"],
                   check=True, stdout=subprocess.DEVNULL)
    ours, floors = [], []
    for _ in range(runs):
        ours.append(hidden_and_shown(release, automation))
        floors.append(start_and_measure(release / "bin" / "floor_webview"))
    print("runs: %d (alternating, each on a fresh display and data folder; medians)" % runs)
    hidden = statistics.median(sum(memory.values()) / 1024 for memory, _ in ours)
    floor = statistics.median(sum(memory.values()) / 1024 for _, memory in floors)
    ratio_line("memory hidden, views let go (PSS)", hidden, floor, "MiB", 0.2)
    print("  PSS by process, hidden (MiB): %s" % median_breakdown([m for m, _ in ours]))
    ratio_line("tray Show to first paint, home", statistics.median(s for _, s in ours),
               statistics.median(s for s, _ in floors), "s", 1.0)
    early, late = cycles(release, automation)
    ratio_line("memory after 100 hide/release/show", late / 1024, early / 1024, "MiB", 1.05,
               "100", "10")


if __name__ == "__main__":
    main()
