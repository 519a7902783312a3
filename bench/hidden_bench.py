"""The program hidden in the tray, with its windows' web views let go, against the blank WebKitGTK
window (`floor_webview`) measured in the same run, alternating, on a fresh display and data
folder each time (the shipped build, the home screen listing 2,000 servers):

- memory hidden: PSS of the program and all its WebKit processes (no core runs) once the main
  window has been hidden for the release delay and the program has let go of its library pages, against the blank window's after its start-up;
  with each process's RSS and anonymous memory, and whether a network process was left;
- show: from the tray's Show/Hide to the first painted page of the home screen, against the
  blank window's start-up to its first paint;
- cycles: memory hidden and memory shown (settled) after 100 rounds of hide, release, show,
  against after the first 10, as PSS, RSS and anonymous memory (the goal is judged on the last
  two, see below); a web process left while hidden fails the run, and the rounds where the
  network process was still there a few seconds after it are counted.

    bash scripts/in-test-network.sh python3 bench/hidden_bench.py RELEASE_BUILD WEBDRIVER_BUILD \
        [RUNS] [CYCLE_RUNS]

WEBDRIVER_BUILD only imports the servers beforehand (its `kvq-invoke`). PSS counts a library's
pages less while other programs on the machine map it too, so it moves with whatever else runs
(a WebKit test elsewhere changes it by tens of MiB); RSS and anonymous memory do not, and show
what the rounds themselves leave behind.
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
from kvq_e2e.program import PAGES_LET_GO, ProgramEnv  # noqa: E402
from kvq_e2e.tray import TrayMenu  # noqa: E402
from big_bench import import_with_runner  # noqa: E402
from process_memory import memory_by_process  # noqa: E402
from shell_bench import HOME_SERVERS, SETTLE_SECONDS, home_loaded, painted, ratio_line, \
    start_and_measure, median_breakdown, xlib  # noqa: E402

RELEASE_SECONDS = 2
FIELDS = ("Pss", "Rss", "Anonymous")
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
        self.releases = 0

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
        # The program lets go of its library pages a little after the web process went.
        self.releases += 1
        self.wait(lambda: self.program.day_log().count(PAGES_LET_GO) >= self.releases,
                  "the library pages to be let go", 30)

    def network_process_ends(self, timeout=5):
        """Whether WebKit's network process ends (or is gone) within `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while self.program.processes(NETWORK_PROCESS):
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True

    def show(self):
        """Seconds from the tray's Show/Hide to the first painted page."""
        started = time.monotonic()
        self.tray.click("Show/Hide")
        self.wait(lambda: painted(self.connection, self.root), "the page to paint")
        return time.monotonic() - started

    def memory(self):
        """{field: {process name: KiB}} for each of FIELDS."""
        return {field: memory_by_process(self.proc.pid, field) for field in FIELDS}

    def close(self):
        self.proc.terminate()
        self.proc.wait()
        xlib.XCloseDisplay(self.connection)
        self.program.cleanup()
        self.display.stop()


def hidden_and_shown(release, automation):
    """(memory hidden and released, seconds from Show to the first paint)."""
    hidden = HiddenProgram(release, automation)
    try:
        hidden.hide_and_wait_released()
        time.sleep(SETTLE_SECONDS)
        memory = hidden.memory()
        return memory, hidden.show()
    finally:
        hidden.close()


def cycles(release, automation, rounds=100, first=10):
    """{(hidden or shown, rounds done): memory}, measured settled after `first` and `rounds`
    rounds, and in how many rounds a network process was still there a few seconds after the
    web process ended."""
    hidden = HiddenProgram(release, automation)
    try:
        figures, networks_left = {}, 0
        for done in range(1, rounds + 1):
            hidden.hide_and_wait_released()
            if not hidden.network_process_ends():
                networks_left += 1
            if done in (first, rounds):
                time.sleep(SETTLE_SECONDS)
                figures["hidden", done] = hidden.memory()
            hidden.show()
            if done in (first, rounds):
                time.sleep(SETTLE_SECONDS + 2)
                figures["shown", done] = hidden.memory()
        return figures, networks_left
    finally:
        hidden.close()


def total(memory, field="Pss"):
    return sum(memory[field].values()) / 1024


def print_hidden(ours, floors):
    hidden = statistics.median(total(memory) for memory, _ in ours)
    floor = statistics.median(sum(memory.values()) / 1024 for _, memory in floors)
    ratio_line("memory hidden, views let go (PSS)", hidden, floor, "MiB", 0.2)
    print("  absolute goal <= 40 MiB: %s" % ("met" if hidden <= 40 else "NOT met"))
    for field in FIELDS:
        print("  %s by process, hidden (MiB): %s"
              % (field, median_breakdown([memory[field] for memory, _ in ours])))
    left = sum(1 for memory, _ in ours if NETWORK_PROCESS in memory["Pss"])
    print("  runs with a network process left while hidden: %d of %d" % (left, len(ours)))


def print_cycles(runs, rounds=100, first=10):
    for state in ("hidden", "shown"):
        for field in FIELDS:
            late = statistics.median(total(figures[state, rounds], field) for figures, _ in runs)
            early = statistics.median(total(figures[state, first], field) for figures, _ in runs)
            ratio_line("%s %s after %d rounds" % (state, field, rounds), late, early, "MiB",
                       None if field == "Pss" else 1.05, str(rounds), str(first))
        for done in (first, rounds):
            print("  %s, Anonymous by process after %d (MiB): %s" % (
                state, done, median_breakdown([f[state, done]["Anonymous"] for f, _ in runs])))
    print("  rounds with a network process left while hidden: %s of %d"
          % (", ".join(str(left) for _, left in runs), rounds))


def main():
    release = Path(sys.argv[1]).resolve()
    automation = Path(sys.argv[2]).resolve()
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    cycle_runs = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    subprocess.run(["cmake", "--build", str(release), "--target", "kvq", "floor_webview"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(automation), "--target", "kvq-invoke"],
                   check=True, stdout=subprocess.DEVNULL)
    ours, floors = [], []
    for _ in range(runs):
        ours.append(hidden_and_shown(release, automation))
        floors.append(start_and_measure(release / "bin" / "floor_webview"))
    print("runs: %d (alternating, each on a fresh display and data folder; medians)" % runs)
    print_hidden(ours, floors)
    ratio_line("tray Show to first paint, home", statistics.median(s for _, s in ours),
               statistics.median(s for s, _ in floors), "s", 1.0)
    print("cycle runs: %d (medians)" % cycle_runs)
    print_cycles([cycles(release, automation) for _ in range(cycle_runs)])


if __name__ == "__main__":
    main()
