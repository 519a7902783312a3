"""The traffic counter against the bytes really moved, and what the program costs while connected
and idle, in the test network (scripts/in-test-network.sh), with the WebDriver build's `xray`
stand-in (v2ray) and a local trojan peer (Debian's trojan):

- counted: 100 MiB downloaded (from memory, through the HTTP port 61001, in one connection that
  opens and closes between two of the counter's looks) and 20 MiB uploaded (through the SOCKS
  port 61000), through kvq-invoke's connection; its `get_traffic` totals against curl's own
  byte counts. Goal: within 5 %.
- idle: the desktop program (the real window under Xvfb, its WebKit processes included, the core
  left out) connected and idle for 30 s after it settled, the window shown: its processor time
  over the wall-clock time, in % of one CPU. Goal: at most 1 %.

    bash scripts/in-test-network.sh python3 bench/traffic_bench.py [WEBDRIVER_BUILD] [RUNS]
"""
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else ROOT / "build"
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
os.environ.setdefault("KVQ_BIN_DIR", str(BUILD / "bin"))
os.environ.setdefault("KVQ_BUILD_DIR", str(BUILD))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "tests" / "integration"))
sys.path.insert(0, str(ROOT / "bench"))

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
    """% of one CPU of the program and its WebKit processes, and of the core, over the idle time."""
    world = StandIns(folder, service_port=443)
    desktop = Desktop(world, USER_PAC)
    try:
        desktop.connect()
        desktop.wait_connected()
        desktop.ui.wait("return document.querySelector('.connected-to')?.textContent"
                        ".startsWith('Connected to')", timeout=15)
        time.sleep(SETTLE_SECONDS)
        pid = desktop.program.program_pid()
        processes = names(descendants(pid))
        ours = [p for p, name in processes.items() if name not in CORES]
        cores = [p for p, name in processes.items() if name in CORES]
        start, ours_before, cores_before = time.monotonic(), cpu_seconds(ours), cpu_seconds(cores)
        time.sleep(IDLE_SECONDS)
        wall = time.monotonic() - start
        return (100 * (cpu_seconds(ours) - ours_before) / wall,
                100 * (cpu_seconds(cores) - cores_before) / wall)
    finally:
        desktop.close()
        world.stop()


def main():
    bulk = BulkServer()
    counts, idles = [], []
    try:
        for run in range(RUNS):
            with tempfile.TemporaryDirectory(prefix="kvq-traffic-bench-") as folder:
                counts.append(counted_against_moved(Path(folder), bulk))
            with tempfile.TemporaryDirectory(prefix="kvq-traffic-bench-idle-") as folder:
                idles.append(idle_cpu(Path(folder)))
    finally:
        bulk.stop()
    for counted_down, down, counted_up, up in counts:
        print("counted %.2f MiB down of %.2f (%+.2f %%), %.2f MiB up of %.2f (%+.2f %%)" % (
            counted_down / MiB, down / MiB, 100 * (counted_down - down) / down,
            counted_up / MiB, up / MiB, 100 * (counted_up - up) / up))
    worst = max(max(abs(cd - d) / d, abs(cu - u) / u) for cd, d, cu, u in counts)
    print("counted against moved, worst of %d runs: %.2f %% (goal: within 5 %%)" % (
        RUNS, 100 * worst))
    program = statistics.median(ours for ours, _ in idles)
    core = statistics.median(core for _, core in idles)
    print("connected and idle, %d s: the program and its WebKit processes %.2f %% of one CPU "
          "(median of %d; goal: at most 1 %%); the core itself %.2f %%" % (
              IDLE_SECONDS, program, RUNS, core))


if __name__ == "__main__":
    main()
