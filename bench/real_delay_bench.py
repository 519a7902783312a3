"""What the real-delay test costs, in the test network (scripts/in-test-network.sh): kvq-invoke
with SERVERS servers (10 % silent: a listener that never answers; the rest through one local
trojan peer, Debian's trojan) measured through the one test core (v2ray behind the xray stand-in)
to a local stand-in of the connection check's address, 64 in flight, 5 s per server (the
defaults), while a first server is connected:

- the run: its wall time against its floor (the silent servers' time limits shared among the
  places in flight) and the slowest answer; every server must be answered within 2x the time
  limit of its own start (curl's whole-request limit bounds each request, so a run's excess over
  the floor is queueing in our scheduler or the core);
- the test core's memory at its peak (RSS and PSS; goal: at most 300 MiB);
- the connected core's download speed (100 MiB served from memory through 61001) while the test
  runs, against alone just before (goal: at least 0.9x, medians).

    bash scripts/in-test-network.sh python3 bench/real_delay_bench.py [BUILD] [SERVERS]
"""
import http.server
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

from bench_world import BenchWorld
from kvq_harness.listeners import SilentListener
from kvq_harness.session import InvokeSession
from process_memory import descendants, memory_by_process

SERVERS = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
PASSWORD = "bench-secret-93ad"
TIMEOUT_S, IN_FLIGHT = 5, 64
BIG = 100 * 1024 * 1024


class BigFile:
    """100 MiB from memory over plain HTTP on loopback."""

    def __init__(self):
        chunk = b"x" * (1024 * 1024)

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Length", str(BIG))
                self.end_headers()
                for _ in range(BIG // len(chunk)):
                    self.wfile.write(chunk)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/big" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()


def download_speed(url):
    out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-x", "http://127.0.0.1:61001",
                          "-w", "%{speed_download}", url], capture_output=True, text=True,
                         check=True).stdout
    return float(out) / (1024 * 1024)


def call(session, name, args=None):
    """The answer to one call, past the events that come before it."""
    session._write({"cmd": name, "args": args or {}})
    while True:
        line = session._read()
        if "event" not in line:
            return line


def test_core_pid(root):
    for pid in descendants(root):
        try:
            if b"real-delay" in Path("/proc/%d/cmdline" % pid).read_bytes():
                return pid
        except OSError:
            pass
    return None


def measure(session, peer, silent, silent_count, big):
    """The servers added and the first connected, the run measured: its records, wall time, the
    download speeds alone and meanwhile, and the test core's peak memory."""
    for i in range(SERVERS):
        port = silent.port if i >= SERVERS - silent_count else peer.port
        link = "trojan://%s@localhost:%d?security=tls&type=tcp#S%d" % (PASSWORD, port, i)
        assert call(session, "add_server", {"s": link}) == {"ok": True}
    assert call(session, "start", {"server": "localhost"}) == {"ok": True}
    alone = [download_speed(big.url) for _ in range(3)]

    during, peak = [], {"Rss": 0, "Pss": 0}
    finished = threading.Event()

    def download_meanwhile():
        while not finished.is_set():
            during.append(download_speed(big.url))

    def sample_memory():
        while not finished.is_set():
            pid = test_core_pid(session.proc.pid)
            if pid:
                for field in peak:
                    peak[field] = max(peak[field], sum(memory_by_process(pid, field).values()))
            time.sleep(0.2)

    began = time.monotonic()
    workers = [threading.Thread(target=f) for f in (download_meanwhile, sample_memory)]
    for worker in workers:
        worker.start()
    line = call(session, "test_real_delays")
    wall = time.monotonic() - began
    finished.set()
    for worker in workers:
        worker.join()
    if "ok" not in line:
        sys.exit("test_real_delays failed: %s" % line)
    return line["ok"], wall, alone, during, peak


def main():
    big = BigFile()
    silent = SilentListener()
    silent_count = SERVERS // 10
    try:
        with BenchWorld("kvq-real-delay-bench-", PASSWORD) as world:
            world.check._server.socket.listen(1024)  # a queue of 5 would drop most of 64 at once
            peer = world.trojan_peer(big.server.server_address[1])
            with InvokeSession(world.invoker, events=True) as session:
                records, wall, alone, during, peak = measure(session, peer, silent, silent_count,
                                                             big)
    finally:
        silent.close()

    delays = [r.get("real_delay") for r in records]
    missed = [r["name"] for r in records[:SERVERS - silent_count] if r.get("real_delay") is None]
    if missed:
        print("answering servers without an answer:", " ".join(missed[:20]))
    answered = [d for d in delays if d is not None]
    floor = silent_count * TIMEOUT_S / IN_FLIGHT
    print(f"{SERVERS} servers, {silent_count} silent, {IN_FLIGHT} in flight, {TIMEOUT_S} s each")
    print(f"answered {len(answered)} (expected {SERVERS - silent_count}), "
          f"no answer {delays.count(None)}, not measured {sum('real_delay' not in r for r in records)}")
    print(f"run: {wall:.1f} s; floor {floor:.1f} s; ratio {wall / floor:.2f}x")
    print(f"slowest answer {max(answered)} ms, median {statistics.median(answered)} ms "
          f"(goal: every server within {2 * TIMEOUT_S} s of its start)")
    print(f"test core peak: RSS {peak['Rss'] / 1024:.0f} MiB, PSS {peak['Pss'] / 1024:.0f} MiB "
          f"(goal <= 300 MiB)")
    speed_alone, speed_during = statistics.median(alone), statistics.median(during)
    print(f"connected core download: alone {speed_alone:.0f} MiB/s, meanwhile "
          f"{speed_during:.0f} MiB/s ({len(during)} downloads); ratio "
          f"{speed_during / speed_alone:.2f}x (goal >= 0.9x)")


if __name__ == "__main__":
    main()
