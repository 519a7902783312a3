"""Big subscriptions against small ones, each pair measured in the same run on the same machine:

- list open: from the click on the server list's face to two painted frames, 2,000 vs 20 servers;
- memory: proportional set size (PSS) of the program and its WebKit processes on the home
  screen, 2,000 vs 20 servers;
- Logs tab: from the click on "Logs" (and on "⟳", which fetches the end afresh) to the log's last
  line shown, the log of a 20,000-server import vs that of a 20-server one;
- a small command: `get_selected_server` through `kvq-invoke`, 2,000 servers vs an empty
  configuration;
- `get_servers` with 20,000 servers through the page's bridge vs through `kvq-invoke`.

The servers are a manual subscription of trojan links to distinct loopback addresses (port 1,
so delay tests are refused at once and nothing leaves the machine).

    python3 bench/big_bench.py BUILD [RUNS]

BUILD is a build configured with -DKVQ_WEBDRIVER=ON (the default is build/). Import per link is
measured by `bench_import` in the same build folder.
"""
import base64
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
from kvq_e2e.webdriver import BRIDGE_POST, WebDriverServer  # noqa: E402
from process_memory import pss_kib  # noqa: E402

CLICK_TO_TWO_FRAMES = """
const done = arguments[0];
const face = document.querySelector('.server-face');
const start = performance.now();
face.click();
requestAnimationFrame(() => requestAnimationFrame(() => {
  const shown = document.querySelectorAll('[role=option]').length;
  done([performance.now() - start, shown]);
}));
"""

# Clicks `arguments[0]` and waits until the log viewer shows its last line, scrolled to the
# bottom, and that line reads `arguments[1]` (unless null); answers the milliseconds from the
# click, two frames included.
CLICK_TO_LAST_LINE = """
const [selector, expected, done] = arguments;
const start = performance.now();
document.querySelector(selector).click();
const check = () => {
  const view = document.querySelector('.log-viewer');
  const texts = view ? view.querySelectorAll('.log-text') : [];
  const last = texts[texts.length - 1];
  if (last && (expected === null || last.textContent === expected) &&
      view.scrollTop + view.clientHeight >= view.scrollHeight - 2) {
    requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - start)));
  } else if (performance.now() - start > 600000) {
    done(-1);
  } else {
    requestAnimationFrame(check);
  }
};
check();
"""

BRIDGE_CALL = BRIDGE_POST + """
const [message, done] = arguments;
const start = performance.now();
bridgePost(message).then((envelope) => {
  done([performance.now() - start, Array.isArray(envelope.ok) ? envelope.ok.length : -1]);
});
"""


def subscription(count):
    """Base64 text of `count` trojan links, each to its own loopback address."""
    links = ["trojan://pw-%d@127.%d.%d.%d:1?security=tls&type=tcp#Server%%20%d"
             % (i, 1 + i // 62500, i // 250 % 250, 1 + i % 250, i) for i in range(count)]
    return base64.b64encode("\n".join(links).encode()).decode()


class Runner:
    """kvq-invoke on a data folder, one call at a time."""

    def __init__(self, build, env):
        self.proc = subprocess.Popen([str(build / "bin" / "kvq-invoke")], env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)

    def call(self, cmd, args=None):
        """(seconds, answer line) of one call, from the request written to the answer read."""
        start = time.monotonic()
        self.proc.stdin.write(json.dumps({"cmd": cmd, "args": args or {}}) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        return time.monotonic() - start, line

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def import_with_runner(build, env, count):
    """A signed-in data folder with `count` servers, past the first-run warning."""
    runner = Runner(build, env)
    runner.call("get_new")
    _, answer = runner.call("add_sub", {"sub": subscription(count)})
    runner.close()
    assert json.loads(answer) == {"ok": True}, answer


def small_command_ms(build, env, calls=300):
    runner = Runner(build, env)
    runner.call("get_selected_server")
    times = [runner.call("get_selected_server")[0] for _ in range(calls)]
    runner.close()
    return statistics.median(times) * 1000


def get_servers_with_runner_ms(build, env, runs):
    runner = Runner(build, env)
    times = []
    for _ in range(runs):
        seconds, answer = runner.call("get_servers")
        times.append(seconds)
    runner.close()
    return statistics.median(times) * 1000, len(json.loads(answer)["ok"])


class Program:
    """The program under Xvfb with a WebDriver session, on a data folder `prepare` fills first."""

    def __init__(self, build, prepare=None):
        self.display = Display()
        self.env = ProgramEnv(self.display)
        if prepare:
            prepare(self.env)
        self.driver = WebDriverServer(self.env.env)
        self.session = self.driver.session(build / "bin" / "kvq")

    def wait(self, script, *args, timeout=120):
        if not self.session.wait_for(script, *args, timeout=timeout):
            raise RuntimeError("timed out waiting for: " + script)

    def wait_log(self, text, timeout=120):
        deadline = time.monotonic() + timeout
        while text not in self.env.day_log():
            if time.monotonic() > deadline:
                raise RuntimeError("the log never showed " + text)
            time.sleep(0.2)

    def home_loaded(self):
        """Waits for the home screen's load: the list, the delay tests and the saved selection."""
        self.wait("return document.URL === 'app://kvq/home'")
        self.wait_log("Getting selected server")
        time.sleep(2)

    def close(self):
        self.session.delete()
        self.driver.stop()
        self.env.cleanup()
        self.display.stop()


def home_screen_figures(build, servers, runs):
    """(median ms from click to two frames, rows in the document, PSS KiB) on the home screen."""
    program = Program(build, lambda env: import_with_runner(build, env.env, servers))
    try:
        program.home_loaded()
        memory = pss_kib(program.env.program_pid())
        opens = []
        for _ in range(runs):
            opens.append(program.session.execute_async(CLICK_TO_TWO_FRAMES))
            program.session.execute("document.querySelector('.server-face').click()")
            time.sleep(0.3)
        return statistics.median(ms for ms, _ in opens), opens[0][1], memory
    finally:
        program.close()


def last_log_line(env):
    return env.day_log().rstrip("\n").rsplit("\n", 1)[-1]


def log_and_bridge_figures(build, servers, runs):
    """Imports `servers` links in the running program, then: ms from the Logs tab's click and
    from the ⟳ button's to the last line shown, the log's size, and (for the bridge figure)
    get_servers through the bridge and through kvq-invoke."""
    program = Program(build, lambda env: import_with_runner(build, env.env, 1))
    session = program.session
    try:
        program.home_loaded()
        # A long import outlasts a WebDriver script call: start it, and poll for its answer.
        session.execute(BRIDGE_POST + "window.imported = false; bridgePost(arguments[0])"
                        ".then(() => { window.imported = true; })",
                        {"cmd": "add_sub", "args": {"sub": subscription(servers)}})
        program.wait("return window.imported", timeout=1800)
        bridge = [session.execute_async(BRIDGE_CALL, {"cmd": "get_servers", "args": {}})
                  for _ in range(runs)]
        assert bridge[0][1] >= servers, bridge[0]  # the imported ones and the first one
        session.execute_async(BRIDGE_POST + "bridgePost({cmd: 'open_settings', args: {}})"
                              ".then(() => arguments[0]())")
        program.wait("return true")
        main = session.window_handle()
        deadline = time.monotonic() + 30
        while len(session.window_handles()) < 2 and time.monotonic() < deadline:
            time.sleep(0.1)
        [settings] = [h for h in session.window_handles() if h != main]
        session.switch_to_window(settings)
        program.wait("return document.querySelector('#tab-Logs') !== null")
        time.sleep(1)  # the page's own first calls are answered and logged
        log_bytes = len(program.env.day_log().encode())
        # The tab shows the end as the page read it when it opened (the page's own later calls
        # add lines after it); the ⟳ button reads the end afresh.
        tabs = []
        for _ in range(runs):
            tabs.append(session.execute_async(CLICK_TO_LAST_LINE, "#tab-Logs", None))
            session.execute("document.querySelector('#tab-Settings').click()")
            time.sleep(0.3)
        session.execute("document.querySelector('#tab-Logs').click()")
        reloads = []
        for _ in range(runs):
            reloads.append(session.execute_async(CLICK_TO_LAST_LINE, ".log-refresh",
                                                 last_log_line(program.env)))
        runner, listed = get_servers_with_runner_ms(build, program.env.env, runs)
        assert listed == bridge[0][1]
        return {"tab": statistics.median(tabs), "reload": statistics.median(reloads), "log_bytes": log_bytes,
                "bridge": statistics.median(ms for ms, _ in bridge), "runner": runner}
    finally:
        program.close()


def small_command_figures(build):
    figures = {}
    for servers in (0, 2000):
        display = Display()  # only for the program environment's folders
        env = ProgramEnv(display)
        try:
            if servers:
                import_with_runner(build, env.env, servers)
                # A file changed within the last second is read afresh on every command (its
                # time stamp may not yet tell edits apart): measure the steady state after it.
                time.sleep(1.5)
            figures[servers] = small_command_ms(build, env.env)
        finally:
            env.cleanup()
            display.stop()
    return figures


def line(figure, small, big, unit, goal, small_name, big_name):
    print("%-44s %s %10.2f %s   %s %10.2f %s   ratio %5.2f (goal <= %s)"
          % (figure, small_name, small, unit, big_name, big, unit, big / small, goal))


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build").resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    print("runs: %d per figure (medians)" % runs)

    small = small_command_figures(build)
    line("small command (get_selected_server, runner)", small[0], small[2000], "ms", "2",
         "empty", "2,000")

    home = {n: home_screen_figures(build, n, runs) for n in (20, 2000)}
    line("list open, click to two frames", home[20][0], home[2000][0], "ms", "1.5", "   20",
         "2,000")
    print("%-44s    20 %10d rows    2,000 %10d rows" % ("rows in the document when open",
                                                        home[20][1], home[2000][1]))
    line("memory on the home screen (PSS)", home[20][2] / 1024, home[2000][2] / 1024, "MiB",
         "1.1", "   20", "2,000")

    logs = {n: log_and_bridge_figures(build, n, runs) for n in (20, 20000)}
    print("%-44s    20 %10.2f MiB  20,000 %9.2f MiB" % ("day log after the import",
                                                        logs[20]["log_bytes"] / 2**20,
                                                        logs[20000]["log_bytes"] / 2**20))
    line("Logs tab click to last line shown", logs[20]["tab"], logs[20000]["tab"], "ms", "2",
         "   20", "20,000")
    line("⟳ click to last line shown", logs[20]["reload"], logs[20000]["reload"], "ms", "2",
         "   20", "20,000")
    line("get_servers, 20,000 servers", logs[20000]["runner"], logs[20000]["bridge"], "ms", "2",
         "runner", "bridge")


if __name__ == "__main__":
    main()
