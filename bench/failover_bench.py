"""How long a connection is down when its server goes silent, in the test network
(scripts/in-test-network.sh): kvq-invoke connected to one of two local trojan peers (Debian's
trojan, v2ray behind the xray stand-in), with the build's own check period (no test hook), and a
local stand-in of the connection check's address. The first peer is stopped; the figure is the
time until a request through the proxy port (61001) is answered again while the connection
serves the second server, the silence beginning right after a check passed (the worst case
for a server whose peer refuses at once). Goal: at most 2 check periods + 10 s.

    bash scripts/in-test-network.sh python3 bench/failover_bench.py [BUILD] [CHECK_PERIOD_S]

CHECK_PERIOD_S is the period the build was configured with (KVQ_CHECK_PERIOD_SECONDS, 30).
"""
import subprocess
import sys
import time

from bench_world import BenchWorld
from kvq_harness.proxy_chain import PageServer
from kvq_harness.session import InvokeSession

PERIOD = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
PASSWORD = "failover-bench-2b9c"


def answered(url):
    result = subprocess.run(["curl", "-sS", "--fail", "--max-time", "1", "--noproxy", "",
                             "-x", "http://127.0.0.1:61001", url],
                            capture_output=True, env={"PATH": "/usr/bin:/bin"})
    return result.returncode == 0


def main():
    page = PageServer("flowing")
    try:
        with BenchWorld("kvq-failover-bench-", PASSWORD) as world:
            peers = [world.trojan_peer(page.port) for _ in range(2)]
            world.invoker.write_config({"servers": []})
            with InvokeSession(world.invoker) as session:
                for peer, name in zip(peers, ("First", "Second")):
                    session.call("add_server", {"s": peer.link(name)})
                records = {r["name"]: r.get("server", r["domain"])
                           for r in session.call("get_servers")["ok"]}
                assert session.call("start", {"server": records["First"]}) == {"ok": True}
                while not answered(page.url):
                    time.sleep(0.2)
                # The worst case: the silence begins right after a check has passed.
                last = session.call("get_connection")["ok"]["checked_at"]
                while session.call("get_connection")["ok"]["checked_at"] == last:
                    time.sleep(0.1)
                peers[0].stop()
                silent = time.monotonic()
                while True:
                    state = session.call("get_connection")["ok"]
                    if state["server"] == records["Second"] and answered(page.url):
                        break
                    time.sleep(0.2)
                down = time.monotonic() - silent
    finally:
        page.stop()
    goal = 2 * PERIOD + 10
    print("from silent to flowing through another server: %.1f s (goal: at most %.0f s, "
          "check period %.0f s) %s" % (down, goal, PERIOD, "ok" if down <= goal else "MISSED"))
    return 0 if down <= goal else 1


if __name__ == "__main__":
    sys.exit(main())
