"""How fast the desktop comes back to the truth, in the WebDriver build under Xvfb, over RUNS
rounds each:

- core killed -> proxy restored: the program connected (the desktop's proxy on our ports, the
  user's own PAC set up before), the core killed with SIGKILL; the time until the desktop's proxy
  settings are the user's again (goal: at most 1 s, the slowest round);
- program killed -> proxy restored: the same, but the program itself killed with SIGKILL, so
  its guardian puts the settings back and ends the core (goal: at most 1 s, the slowest round);
- second launch -> first window mapped: the main window hidden by a close request, the program
  launched again; the time until the first instance's window is mapped again (goal: median at
  most 1 s).

    bash scripts/in-test-network.sh python3 bench/connection_bench.py WEBDRIVER_BUILD [RUNS]

It needs the test network namespace (fixed proxy ports, no clash with a connected KVQ VPN).
"""
import os
import signal
import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "tests" / "integration"))

from kvq_e2e.display import Display  # noqa: E402
from kvq_e2e.program import ProgramEnv  # noqa: E402
from kvq_e2e.webdriver import WebDriverServer  # noqa: E402

LINK = "trojan://secret@localhost:9?security=tls&type=tcp#Local"
PAC = "'http://wpad.corp/proxy.pac'"
CORES = ("v2ray", "xray")


def wait_until(predicate, timeout=10.0, step=0.002):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    raise RuntimeError("timed out")


def user_settings_back(gsettings):
    return gsettings.mode() == "'auto'" and gsettings.get(
        "org.gnome.system.proxy.http", "port") != "61001"


def core_deaths(session, program, runs):
    gsettings = program.gsettings
    gsettings.set("org.gnome.system.proxy", "autoconfig-url", PAC)
    gsettings.set("org.gnome.system.proxy", "mode", "'auto'")
    session.invoke({"cmd": "add_server", "args": {"s": LINK}})
    times = []
    for _ in range(runs):
        assert session.invoke({"cmd": "start", "args": {"server": "localhost"}}) == {"ok": True}
        session.invoke({"cmd": "set_proxy", "args": {}})
        wait_until(lambda: gsettings.mode() == "'manual'")
        cores = [pid for name in CORES for pid in program.processes(name)]
        killed = time.monotonic()
        for pid in cores:
            os.kill(pid, signal.SIGKILL)
        wait_until(lambda: user_settings_back(gsettings), step=0.005)
        times.append(time.monotonic() - killed)
        session.invoke({"cmd": "stop", "args": {}})
    return times


def program_deaths(driver, program, runs):
    """Each round launches the program afresh; it is gone at the end of the round."""
    gsettings = program.gsettings
    times = []
    for _ in range(runs):
        session = driver.session(program.binary)
        try:
            time.sleep(3)  # the start screen's own calls finish first
            assert session.invoke({"cmd": "start", "args": {"server": "localhost"}}) == {"ok": True}
            session.invoke({"cmd": "set_proxy", "args": {}})
            wait_until(lambda: gsettings.mode() == "'manual'")
            killed = time.monotonic()
            os.kill(program.program_pid(), signal.SIGKILL)
            wait_until(lambda: user_settings_back(gsettings) and not any(
                program.processes(name) for name in CORES), step=0.005)
            times.append(time.monotonic() - killed)
        finally:
            session.delete()
        wait_until(lambda: not program.processes("kvq-guardian"))
    return times


def second_launches(display, program, runs):
    [window] = display.windows_titled("KVQ VPN")
    times = []
    for _ in range(runs):
        display.request_close(window)
        wait_until(lambda: not display.is_viewable(window))
        launched = time.monotonic()
        second = program.start_plain()
        wait_until(lambda: display.is_viewable(window))
        times.append(time.monotonic() - launched)
        second.wait(timeout=10)
    return times


def main():
    build = Path(sys.argv[1]).resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    display = Display()
    program = ProgramEnv(display)
    program.binary = build / "bin" / "kvq"
    driver = WebDriverServer(program.env)
    try:
        session = driver.session(program.binary)
        time.sleep(3)  # the start screen's own calls finish first
        deaths = core_deaths(session, program, runs)
        launches = second_launches(display, program, runs)
        session.delete()
        kills = program_deaths(driver, program, runs)
    finally:
        driver.stop()
        program.cleanup()
        display.stop()
    print("runs: %d" % runs)
    print("core killed -> proxy restored   median %.3f s   max %.3f s   (goal: max <= 1 s)"
          % (statistics.median(deaths), max(deaths)))
    print("program killed -> proxy restored median %.3f s   max %.3f s   (goal: max <= 1 s)"
          % (statistics.median(kills), max(kills)))
    print("second launch -> window mapped  median %.3f s   max %.3f s   (goal: median <= 1 s)"
          % (statistics.median(launches), max(launches)))


if __name__ == "__main__":
    main()
