"""What the end-to-end check costs and how fast it notices, in the WebDriver build under Xvfb,
over the real trojan chain (Debian's trojan on loopback) and the service's HTTPS stand-in:

- connect -> serving vs connect -> verified: `start` sent through the page's bridge; the time
  until it answers (the core holds its ports) and until the `connection` event reports the first
  check passed (goal: the check adds at most 300 ms, median over RUNS rounds);
- server stopped -> warning: connected and verified, the trojan server killed; the time until
  the page gets the news that the server does not answer (goal: at most one check period + 5 s,
  the slowest of 10 rounds). The check period is shortened to PERIOD seconds for this.

    bash scripts/in-test-network.sh python3 bench/reach_bench.py WEBDRIVER_BUILD [RUNS] [PERIOD]

It needs the test network namespace (fixed proxy ports and the service host kvq.test).
"""
import os
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else ROOT / "build"
os.environ.setdefault("KVQ_BIN_DIR", str(BUILD / "bin"))
os.environ.setdefault("KVQ_BUILD_DIR", str(BUILD))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "tests" / "integration"))

from kvq_e2e.display import Display  # noqa: E402
from kvq_e2e.program import ProgramEnv  # noqa: E402
from kvq_e2e.standins import StandIns  # noqa: E402
from kvq_e2e.webdriver import BRIDGE_POST, WebDriverServer  # noqa: E402

# Sends `start` and answers when it was answered and when the first check passed (ms).
CONNECT = BRIDGE_POST + """
const [server, done] = [arguments[0], arguments[arguments.length - 1]];
const t0 = performance.now();
const verified = new Promise((resolve) => {
  const listener = (event) => {
    if (event.detail && event.detail.serving && event.detail.reachable === true) {
      window.removeEventListener('kvq:connection', listener);
      resolve(performance.now() - t0);
    }
  };
  window.addEventListener('kvq:connection', listener);
});
const serving = bridgePost({cmd: 'start', args: {server}}).then(() => performance.now() - t0);
Promise.all([serving, verified]).then(([s, v]) => done({serving: s, verified: v}));
"""

# Answers once the page hears that the connection's reachability became `arguments[0]`.
NEWS = """
const [wanted, done] = [arguments[0], arguments[arguments.length - 1]];
const listener = (event) => {
  if (event.detail && event.detail.reachable === wanted) {
    window.removeEventListener('kvq:connection', listener);
    done(true);
  }
};
window.addEventListener('kvq:connection', listener);
"""


def connect_rounds(session, runs):
    serving, verified = [], []
    for _ in range(runs):
        times = session.execute_async(CONNECT, "localhost")
        serving.append(times["serving"] / 1000)
        verified.append(times["verified"] / 1000)
        session.invoke({"cmd": "stop", "args": {}})
    return serving, verified


def outage_rounds(session, world, runs):
    session.execute_async(CONNECT, "localhost")
    times = []
    for _ in range(runs):
        world.trojan.stop()
        stopped = time.monotonic()
        session.execute_async(NEWS, False)
        times.append(time.monotonic() - stopped)
        world.trojan.restart()
        session.execute_async(NEWS, True)
    session.invoke({"cmd": "stop", "args": {}})
    return times


def main():
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    period = float(sys.argv[3]) if len(sys.argv) > 3 else 5.0
    folder = Path(tempfile.mkdtemp(prefix="kvq-reach-bench-"))
    world = StandIns(folder, service_port=443)
    display = Display()
    program = ProgramEnv(display, extra_env={**world.env, "KVQ_CHECK_PERIOD_SECONDS": str(period)})
    program.binary = BUILD / "bin" / "kvq"
    driver = WebDriverServer(program.env)
    try:
        session = driver.session(program.binary)
        session._call("POST", "/timeouts", {"script": int((period + 30) * 1000)})
        time.sleep(3)  # the start screen's own calls finish first
        link = world.trojan.link("Local")
        assert session.invoke({"cmd": "add_server", "args": {"s": link}}) == {"ok": True}
        serving, verified = connect_rounds(session, runs)
        outages = outage_rounds(session, world, 10)
        session.delete()
    finally:
        driver.stop()
        program.cleanup()
        display.stop()
        world.stop()
        shutil.rmtree(folder, ignore_errors=True)
    added = statistics.median(verified) - statistics.median(serving)
    print("runs: %d (connect), 10 (outage); check period %.1f s" % (runs, period))
    print("connect -> serving    median %.3f s   max %.3f s"
          % (statistics.median(serving), max(serving)))
    print("connect -> verified   median %.3f s   max %.3f s" % (statistics.median(verified),
                                                               max(verified)))
    print("added by the check    median %.3f s   (goal: <= 0.300 s; ratio to goal %.2f)"
          % (added, added / 0.3))
    goal = period + 5
    print("server stopped -> warning   median %.3f s   max %.3f s   (goal: max <= %.1f s; "
          "ratio to goal %.2f)" % (statistics.median(outages), max(outages), goal,
                                   max(outages) / goal))


if __name__ == "__main__":
    main()
