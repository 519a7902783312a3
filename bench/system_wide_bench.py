"""What the system-wide mode costs, in the test's own machine (tests/integration/kvq_harness/
system_world.py: kvq-invoke as an unprivileged user, real pkexec and polkitd, Debian's trojan as
the server, v2ray behind the xray stand-in), each figure against its floor measured in the same
run, alternately:

- 100 MiB from the far side (served from memory) through the tunnel: by `curl --noproxy '*'`
  with all programs sent through the core, against `curl -x http://127.0.0.1:61001`, the
  desktop proxy's way (goal: at most 1.1x, medians of RUNS);
- opening a connection (TCP connect to the far side, a request sent, the first byte of the
  answer) redirected by the mode, against the same through the HTTP proxy (CONNECT first) (goal:
  at most +1 ms, medians of 50 per run over RUNS runs);
- connecting: `start` answered with the mode on (running file, cgroup, pkexec, the helper's
  table) against off (goal: at most +300 ms, medians of RUNS).

    sudo python3 bench/system_wide_bench.py [BUILD] [RUNS]

BUILD is a test build (default build/) configured as scripts/test.sh does, so that pkexec starts
its own kvq-netguard. It needs root (for the namespaces); nothing leaves them.
"""
import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else ROOT / "build"
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
os.environ["KVQ_BIN_DIR"] = str(BUILD / "bin")
os.environ["KVQ_SOURCE_DIR"] = str(ROOT)
sys.path.insert(0, str(ROOT / "tests" / "integration"))

from kvq_harness import netguard_world as world  # noqa: E402
from kvq_harness import system_world as sw  # noqa: E402

BIG = f"http://{sw.FAR}:{sw.WEB_PORT}/big"
OPENS = 50

# Times OPENS connections to the far side's greeting port, each until the first byte of its
# answer to a request (an HTTP one, which the core's sniffing knows at once), directly
# (redirected by the mode) or through the HTTP proxy; prints the times in seconds as JSON.
OPEN_TIMES = r"""
import json, socket, sys, time
way, host, port, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
times = []
for _ in range(count):
    began = time.perf_counter()
    if way == "proxy":
        s = socket.create_connection(("127.0.0.1", 61001))
        s.sendall(b"CONNECT %s:%d HTTP/1.1\r\nHost: %s:%d\r\n\r\n" % (host.encode(), port,
                                                                   host.encode(), port))
        head = b""
        while b"\r\n\r\n" not in head:
            head += s.recv(1)
    else:
        s = socket.create_connection((host, port))
    s.sendall(b"GET / HTTP/1.1\r\nHost: %s\r\n\r\n" % host.encode())
    first = s.recv(1)
    times.append(time.perf_counter() - began)
    assert first == b"h", first
    s.close()
print(json.dumps(times))
"""


def fetch_time(*options):
    result = subprocess.run(
        ["curl", "-sS", "-o", "/dev/null", "-w", "%{time_total} %{size_download}", *options, BIG],
        preexec_fn=sw.demoted(world.CALLER), capture_output=True, text=True, check=True,
        env={"PATH": "/usr/bin:/bin"})
    seconds, size = result.stdout.split()
    assert int(size) == sw.BIG_SIZE, result.stdout
    return float(seconds)


def open_times(way):
    result = subprocess.run([world.USER_PYTHON, "-c", OPEN_TIMES, way, sw.FAR,
                             str(sw.GREETING_PORT), str(OPENS)],
                            preexec_fn=sw.demoted(world.CALLER), capture_output=True, text=True,
                            check=True)
    return statistics.median(json.loads(result.stdout))


def start_time(all_programs):
    with sw.Program(WORLD, all_programs=all_programs) as program:
        began = time.perf_counter()
        answer = program.start()
        seconds = time.perf_counter() - began
        state = program.connection()
        assert answer == {"ok": True} and state["all_programs"] == all_programs, state
        program.call("stop")
    return seconds


def line(what, floor, figure, goal):
    print(f"{what:<44} {floor:>9} {figure:>9} {goal}")


def main():
    global WORLD
    WORLD = sw.world_for_bench("system_wide_bench")
    try:
        with sw.Program(WORLD) as program:
            assert program.start() == {"ok": True}
            assert program.connection()["all_programs"], program.connection()
            proxy, mode = [], []
            for _ in range(RUNS):
                proxy.append(fetch_time("-x", "http://127.0.0.1:61001"))
                mode.append(fetch_time("--noproxy", "*"))
            opens_proxy, opens_mode = [], []
            for _ in range(RUNS):
                opens_proxy.append(open_times("proxy"))
                opens_mode.append(open_times("direct"))
        starts_off, starts_on = [], []
        for _ in range(RUNS):
            starts_off.append(start_time(False))
            starts_on.append(start_time(True))
    finally:
        WORLD.close()
    print(f"medians of {RUNS} alternating runs")
    line("what", "floor", "mode", "goal")
    fetch_proxy, fetch_mode = statistics.median(proxy), statistics.median(mode)
    line("100 MiB through the tunnel (s)", f"{fetch_proxy:.3f}", f"{fetch_mode:.3f}",
         f"ratio {fetch_mode / fetch_proxy:.2f}x (goal <= 1.1x)")
    open_proxy, open_mode = statistics.median(opens_proxy), statistics.median(opens_mode)
    line("connect + first byte (ms)", f"{open_proxy * 1000:.2f}", f"{open_mode * 1000:.2f}",
         f"{(open_mode - open_proxy) * 1000:+.2f} ms (goal <= +1 ms)")
    start_off, start_on = statistics.median(starts_off), statistics.median(starts_on)
    line("start answered (ms)", f"{start_off * 1000:.0f}", f"{start_on * 1000:.0f}",
         f"{(start_on - start_off) * 1000:+.0f} ms (goal <= +300 ms)")


if __name__ == "__main__":
    main()
