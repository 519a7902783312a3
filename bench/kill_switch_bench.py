"""How fast the kill switch refuses, in the system-wide test's own machine
(tests/integration/kvq_harness/system_world.py: kvq-invoke as an unprivileged user with the
system-wide mode and the kill switch on, real pkexec and polkitd, Debian's trojan as the server,
v2ray behind the xray stand-in). A program of the caller's keeps connecting to the far host while
the core is killed, KILLS times:

- refused: from the kill to the first of its direct connections begun after it that is refused
  (a reset at once, not a timeout) (goal: median at most 50 ms);
- blocked: from the kill to the helper's table blocking (the kill switch's own step);
- back: from the kill to the first answer through the core started again by itself;
- none of the caller's packets to the far host leaves the client meanwhile (counted after
  routing by a table of the bench's own), and every connection is answered or refused (a reset
  from the core as it is killed counts as refused), none times out.

    bash scripts/in-test-network.sh python3 bench/kill_switch_bench.py [BUILD] [KILLS]

BUILD is a test build (default build/) whose kvq-netguard pkexec starts. It needs root (for the
namespaces); nothing leaves them.
"""
import os
import signal
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else ROOT / "build"
KILLS = int(sys.argv[2]) if len(sys.argv) > 2 else 20
os.environ["KVQ_BIN_DIR"] = str(BUILD / "bin")
os.environ["KVQ_SOURCE_DIR"] = str(ROOT)
sys.path.insert(0, str(ROOT / "tests" / "integration"))

from kvq_harness import netguard_world as world  # noqa: E402
from kvq_harness import system_world as sw  # noqa: E402
from kvq_harness.proxy_chain import wait_until  # noqa: E402

GOAL_MS = 50

# Connects to the far host again and again; prints "BEGAN ENDED OUTCOME" for each attempt
# (monotonic seconds; the outcome "reply", "refused", "reset", "timeout" or "error:NAME").
PROGRAM = r"""
import socket, sys, time
host, port = sys.argv[1], int(sys.argv[2])
while True:
    began = time.monotonic()
    s = socket.socket()
    s.settimeout(1)
    try:
        s.connect((host, port))
        s.sendall(b"GET / HTTP/1.0\r\n\r\n")
        outcome = "reply" if s.recv(64) else "closed"
    except ConnectionRefusedError:
        outcome = "refused"
    except (ConnectionResetError, BrokenPipeError):
        outcome = "reset"  # accepted by the core as it was killed
    except socket.timeout:
        outcome = "timeout"
    except OSError as e:
        outcome = "error:" + type(e).__name__
    s.close()
    print(began, time.monotonic(), outcome, flush=True)
    time.sleep(0.001)
"""

LEAK_TABLE = "kvq_kill_switch_bench"


def count_leaks():
    """A table of the bench's own counting the caller's packets to the far host that leave."""
    subprocess.run(["nft", "-f", "-"], check=True, text=True, input=(
        f"table inet {LEAK_TABLE} {{\n chain out {{\n"
        "  type filter hook postrouting priority 100; policy accept;\n"
        f"  meta skuid {world.CALLER} ip daddr {sw.FAR} counter\n }}\n}}\n"))


def leaked_packets():
    text = subprocess.run(["nft", "list", "table", "inet", LEAK_TABLE], check=True,
                          capture_output=True, text=True).stdout
    return int(text.split("counter packets ")[1].split()[0])


class Attempts:
    """The program's attempts as they are printed."""

    def __init__(self, proc):
        self.lines = []
        threading.Thread(target=self.read, args=(proc,), daemon=True).start()

    def read(self, proc):
        for line in proc.stdout:
            began, ended, outcome = line.split()
            self.lines.append((float(began), float(ended), outcome))

    def after(self, moment):
        return [attempt for attempt in list(self.lines) if attempt[0] >= moment]


def blocked_table():
    return "caller_blocked" in world.ruleset()


def one_kill(program, attempts):
    """The times (s) from the kill to refused, blocked and back, and the attempts that neither
    were answered nor refused (timed out, or failed otherwise) meanwhile."""
    pids = sw.cgroup_pids(program.core_group)
    killed = time.monotonic()
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
    blocked = None
    while time.monotonic() - killed < 5:
        if blocked_table():
            blocked = time.monotonic() - killed
            break
    assert wait_until(lambda: any(a[2] == "reply" for a in attempts.after(killed)), 30), \
        "no answer after the restart"
    assert wait_until(lambda: program.connection()["serving"], 10), program.connection()
    seen = attempts.after(killed)
    refused = next(a[1] - killed for a in seen if a[2] == "refused")
    back = next(a[1] - killed for a in seen if a[2] == "reply")
    timeouts = sum(1 for a in seen if a[2] not in ("reply", "refused", "reset"))
    return refused, blocked, back, timeouts


def median_ms(values):
    return statistics.median(values) * 1000


def main():
    global WORLD
    WORLD = sw.world_for_bench("kill_switch_bench")
    results = []
    try:
        count_leaks()
        with sw.Program(WORLD) as program:
            assert program.call("enable_kill_switch") == {"ok": None}
            assert program.start() == {"ok": True}
            assert program.connection()["all_programs"], program.connection()
            caller = subprocess.Popen([world.USER_PYTHON, "-c", PROGRAM, sw.FAR,
                                       str(sw.WEB_PORT)], preexec_fn=sw.demoted(world.CALLER),
                                      stdout=subprocess.PIPE, text=True)
            try:
                attempts = Attempts(caller)
                for _ in range(KILLS):
                    results.append(one_kill(program, attempts))
                    time.sleep(0.5)  # the check's first look at the new core
                flowing = sw.curl(world.CALLER, f"http://{sw.FAR}:{sw.WEB_PORT}/",
                                  "--noproxy", "*")
            finally:
                world.stop(caller)
        leaks = leaked_packets()
    finally:
        subprocess.run(["nft", "delete", "table", "inet", LEAK_TABLE], capture_output=True)
        WORLD.close()
    refused = [r[0] for r in results]
    blocked = [r[1] for r in results if r[1] is not None]
    back = [r[2] for r in results]
    timeouts = sum(r[3] for r in results)
    print(f"{KILLS} kills of the core, a program connecting to the far host throughout")
    print(f"refused after the kill (ms): median {median_ms(refused):.1f}, "
          f"max {max(refused) * 1000:.1f} (goal: median <= {GOAL_MS} ms)")
    if blocked:
        print(f"table blocking after the kill (ms): median {median_ms(blocked):.1f}, "
              f"max {max(blocked) * 1000:.1f} ({len(blocked)} of {KILLS} seen)")
    print(f"answered again through the restarted core (ms): median {median_ms(back):.0f}, "
          f"max {max(back) * 1000:.0f}")
    print(f"caller's packets to the far host that left the client: {leaks}; "
          f"connections neither answered nor refused: {timeouts}")
    print(f"traffic after the last reconnect: {'flows' if flowing == sw.PAGE else flowing}")
    met = median_ms(refused) <= GOAL_MS and leaks == 0 and timeouts == 0 and flowing == sw.PAGE
    print(f"median refused {median_ms(refused):.1f} ms against the {GOAL_MS} ms goal: "
          f"{'met' if met else 'NOT met'}")


if __name__ == "__main__":
    main()
