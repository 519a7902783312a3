"""The traffic counter against the bytes really moved, and what the program costs while connected
and idle, in the test network (scripts/in-test-network.sh), with the WebDriver build's `xray`
stand-in (v2ray) and a local trojan peer (Debian's trojan):

- counted: 100 MiB downloaded (from memory, through the HTTP port 61001, in one connection that
  opens and closes between two of the counter's looks) and 20 MiB uploaded (through the SOCKS
  port 61000), through kvq-invoke's connection; its `get_traffic` totals against curl's own
  byte counts. Goal: within 5 %.
- idle: the desktop program (the real window under Xvfb, its WebKit processes included, the core
  left out) connected and idle for 30 s after it settled, with the window shown (its figures
  drawn each second), then closed to the tray: its processor time over the wall-clock time, in %
  of one CPU. Goal: at most 1 %.

    bash scripts/in-test-network.sh python3 bench/traffic_bench.py [WEBDRIVER_BUILD] [RUNS] [RELEASE_BUILD]

With RELEASE_BUILD (a build as shipped, such as build-package/ of scripts/package.sh), the idle
figure with the window shown is measured for it too.
"""
import base64
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else ROOT / "build"
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
RELEASE = Path(sys.argv[3]).resolve() if len(sys.argv) > 3 else None
os.environ.setdefault("KVQ_BIN_DIR", str(BUILD / "bin"))
os.environ.setdefault("KVQ_BUILD_DIR", str(BUILD))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "tests" / "integration"))
sys.path.insert(0, str(ROOT / "bench"))

from kvq_e2e.display import Display  # noqa: E402
from kvq_e2e.program import ProgramEnv  # noqa: E402
from kvq_e2e.standins import StandIns  # noqa: E402
from kvq_harness.invoke import Invoker  # noqa: E402
from kvq_harness.proxy_chain import BulkServer, TrojanServer, move, port_open, wait_until  # noqa: E402
from kvq_harness.session import InvokeSession  # noqa: E402
from kvq_harness.tls import make_tls  # noqa: E402
from process_memory import descendants  # noqa: E402
from test_connection_truth import USER_PAC, Desktop  # noqa: E402

MiB = 1 << 20
CORES = ("xray", "v2ray", "mihomo")
IDLE_SECONDS = 30
SETTLE_SECONDS = 5
TICKS = os.sysconf("SC_CLK_TCK")


def counted_against_moved(folder, bulk):
    tls = make_tls(folder / "tls")
    peer = TrojanServer(folder, tls, "traffic-bench-5e1d", bulk.port)
    invoker = Invoker({"SSL_CERT_FILE": str(tls.ca_cert)})
    try:
        with InvokeSession(invoker) as session:
            session.call("add_server", {"s": peer.link("Local")})
            assert session.call("start", {"server": "localhost"}) == {"ok": True}
            assert wait_until(lambda: port_open(61000) and port_open(61001))
            before = session.call("get_traffic")["ok"]
            down, _ = move(bulk.url, http_proxy=61001, download=100 * MiB)
            _, up = move(bulk.url, socks_port=61000, upload=20 * MiB)
            time.sleep(1.5)  # the news of the last closed socket, a moment after it closed
            after = session.call("get_traffic")["ok"]
            return (after["down_total"] - before["down_total"], down,
                    after["up_total"] - before["up_total"], up)
    finally:
        peer.stop()
        invoker.cleanup()


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            fields = Path("/proc/%d/stat" % pid).read_text().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except OSError:
            pass
    return total / TICKS


def names(pids):
    found = {}
    for pid in pids:
        try:
            found[pid] = Path("/proc/%d/comm" % pid).read_text().strip()
        except OSError:
            pass
    return found


def idle_cpu(folder):
    """% of one CPU over the idle time, window shown then hidden (closed to the tray): the program
    with its WebKit processes, the program's own process, and the core."""
    world = StandIns(folder, service_port=443)
    desktop = Desktop(world, USER_PAC)
    try:
        desktop.connect()
        desktop.wait_connected()
        desktop.ui.wait("return document.querySelector('.connected-to')?.textContent"
                        ".startsWith('Connected to')", timeout=15)
        time.sleep(SETTLE_SECONDS)
        pid = desktop.program.program_pid()
        shown = idle_figures(pid)
        [window] = desktop.ui.display.windows_titled("KVQ VPN")
        desktop.ui.display.request_close(window)
        time.sleep(SETTLE_SECONDS)
        return shown, idle_figures(pid)
    finally:
        desktop.close()
        world.stop()


def shipped_idle(folder):
    """The same, window shown, for the shipped build (RELEASE_BUILD: no WebDriver, its views never
    composite), connected by itself at start (connect_at_start) to the one server of a
    subscription typed in by hand. The service's real host is not reached in the test network:
    the connection stays in its "does not answer" state, the figures drawn all the same."""
    tls = make_tls(folder / "tls")
    page = BulkServer()
    peer = TrojanServer(folder, tls, "traffic-bench-shipped", page.port)
    display = Display()
    program = ProgramEnv(display, {"SSL_CERT_FILE": str(tls.ca_cert)})
    program.binary = RELEASE / "bin" / "kvq"
    program.env["PATH"] = str(BUILD / "bin") + os.pathsep + program.env["PATH"]  # the xray stand-in
    lines = "".join(json.dumps(call) + "\n" for call in (
        # A subscription typed in by hand: nothing to fetch from the service.
        {"cmd": "add_sub", "args": {"sub": base64.b64encode(peer.link("Local").encode()).decode()}},
        {"cmd": "set_selected_server", "args": {"server": "localhost"}},
        {"cmd": "enable_connect_at_start", "args": {}}, {"cmd": "get_new", "args": {}}))
    subprocess.run([str(RELEASE / "bin" / "kvq-invoke")], input=lines, text=True, check=True,
                   env=program.env, capture_output=True, timeout=60)
    started = program.start_plain()
    try:
        assert wait_until(lambda: port_open(61001) and "page has loaded" in program.day_log(), 60)
        time.sleep(SETTLE_SECONDS * 2)
        return idle_figures(started.pid)
    finally:
        started.kill()
        started.communicate()
        program.cleanup()
        display.stop()
        peer.stop()
        page.stop()


def idle_figures(pid):
    processes = names(descendants(pid))
    groups = {"all": [p for p, name in processes.items() if name not in CORES], "program": [pid],
              "core": [p for p, name in processes.items() if name in CORES]}
    start = time.monotonic()
    before = {group: cpu_seconds(pids) for group, pids in groups.items()}
    time.sleep(IDLE_SECONDS)
    wall = time.monotonic() - start
    return {group: 100 * (cpu_seconds(pids) - before[group]) / wall
            for group, pids in groups.items()}


def main():
    bulk = BulkServer()
    counts, idles, shipped = [], [], []
    try:
        for run in range(RUNS):
            with tempfile.TemporaryDirectory(prefix="kvq-traffic-bench-") as folder:
                counts.append(counted_against_moved(Path(folder), bulk))
            with tempfile.TemporaryDirectory(prefix="kvq-traffic-bench-idle-") as folder:
                idles.append(idle_cpu(Path(folder)))
            if RELEASE:
                with tempfile.TemporaryDirectory(prefix="kvq-traffic-bench-shipped-") as folder:
                    shipped.append(shipped_idle(Path(folder)))
    finally:
        bulk.stop()
    for counted_down, down, counted_up, up in counts:
        print("counted %.2f MiB down of %.2f (%+.2f %%), %.2f MiB up of %.2f (%+.2f %%)" % (
            counted_down / MiB, down / MiB, 100 * (counted_down - down) / down,
            counted_up / MiB, up / MiB, 100 * (counted_up - up) / up))
    worst = max(max(abs(cd - d) / d, abs(cu - u) / u) for cd, d, cu, u in counts)
    print("counted against moved, worst of %d runs: %.2f %% (goal: within 5 %%)" % (
        RUNS, 100 * worst))
    for index, window in enumerate(("shown", "hidden in the tray")):
        median = {group: statistics.median(run[index][group] for run in idles)
                  for group in ("all", "program", "core")}
        print("connected and idle %d s, window %s: the program and its WebKit processes %.2f %% "
              "of one CPU (the program's own process %.2f %%; median of %d; goal: at most 1 %%); "
              "the core itself %.2f %%" % (IDLE_SECONDS, window, median["all"],
                                           median["program"], RUNS, median["core"]))
    if shipped:
        median = {group: statistics.median(run[group] for run in shipped)
                  for group in ("all", "program", "core")}
        print("connected and idle %d s, shipped build, window shown: the program and its WebKit "
              "processes %.2f %% of one CPU (the program's own process %.2f %%; median of %d; "
              "goal: at most 1 %%)" % (IDLE_SECONDS, median["all"], median["program"], RUNS))

if __name__ == "__main__":
    main()
