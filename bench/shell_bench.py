"""Start-up time and memory of the desktop program under Xvfb against a default WebKitGTK window
(`floor_webview`, a blank custom-scheme page) measured in the same run, alternating, on a fresh
display and data folder each time; then the bridge's round trip and the memory after long use:

- start-up: from exec to the first painted page (the window's pixels stop being one colour);
- memory: proportional set size (PSS) of the program and all its WebKit processes, 3 seconds
  after the first paint, on the start screen and on the home screen with 2,000 servers (imported
  beforehand with the WebDriver build's kvq-invoke), each against the blank window's;
- bridge: mean round trip of `is_tun` through the page's message bridge, against the shell's own
  `app_data_dir` query through the same bridge (answered without the command table);
- long use: memory after 300 connect/disconnect cycles and 100 settings-window opens, against
  memory after the first 10 of each (bench/shell_cycles.py).

    bash scripts/in-test-network.sh python3 bench/shell_bench.py RELEASE_BUILD WEBDRIVER_BUILD [RUNS]

RELEASE_BUILD is the program as shipped (start-up and memory; the floor is built there first);
WEBDRIVER_BUILD is one configured with -DKVQ_WEBDRIVER=ON and the tests (the bridge and long use
need a WebDriver session, long use the `xray` stand-in and the fixed proxy ports of the test
network).
"""
import ctypes
import ctypes.util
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
from big_bench import import_with_runner  # noqa: E402
from process_memory import pss_by_process  # noqa: E402
from shell_cycles import memory_after_cycles  # noqa: E402

xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
xlib.XDefaultRootWindow.restype = ctypes.c_ulong
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XGetImage.restype = ctypes.c_void_p
xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                           ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
xlib.XGetPixel.restype = ctypes.c_ulong
xlib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
xlib.XFree.argtypes = [ctypes.c_void_p]

HOME_SERVERS = 2000
SETTLE_SECONDS = 3


def painted(connection, root):
    """Whether the top-left 350 x 600 area of the screen (where the window maps) shows more than
    one colour: a mapped but unpainted window, or the black root, is a single colour."""
    image = xlib.XGetImage(connection, root, 0, 0, 350, 600, 0xFFFFFFFF, 2)  # ZPixmap
    if not image:
        return False
    try:
        first = xlib.XGetPixel(image, 0, 0)
        return any(xlib.XGetPixel(image, x, y) != first
                   for y in range(0, 600, 7) for x in range(0, 350, 5))
    finally:
        # struct XImage: the data pointer is its 5th field, after four ints (x86-64 layout).
        xlib.XFree(ctypes.cast(image, ctypes.POINTER(ctypes.c_void_p))[2])
        xlib.XFree(image)


def start_and_measure(binary, prepare=None, ready=None):
    """(seconds to the first paint, {process: PSS KiB}) of `binary` on a fresh display and data
    folder; `prepare(env)` fills the folder first, `ready(env)` waits before the settling."""
    display = Display()
    program = ProgramEnv(display)
    connection = xlib.XOpenDisplay(display.name.encode())
    try:
        if prepare:
            prepare(program)
        root = xlib.XDefaultRootWindow(connection)
        started = time.monotonic()
        proc = subprocess.Popen([str(binary)], env=program.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        while not painted(connection, root):
            if time.monotonic() - started > 30:
                raise RuntimeError("%s painted nothing" % binary)
            time.sleep(0.002)
        startup = time.monotonic() - started
        if ready:
            ready(program)
        time.sleep(SETTLE_SECONDS)
        memory = pss_by_process(proc.pid)
        proc.terminate()
        proc.wait()
        return startup, memory
    finally:
        xlib.XCloseDisplay(connection)
        program.cleanup()
        display.stop()


def home_loaded(program):
    deadline = time.monotonic() + 120
    while "Getting selected server" not in program.day_log():
        if time.monotonic() > deadline:
            raise RuntimeError("the home screen never finished loading")
        time.sleep(0.1)


def bridge_round_trips(build, calls=500):
    display = Display()
    program = ProgramEnv(display)
    driver = WebDriverServer(program.env)
    try:
        session = driver.session(build / "bin" / "kvq")
        script = (BRIDGE_POST + "const [message, count, done] = arguments; (async () => {"
                  " for (let i = 0; i < 20; ++i) await bridgePost(message);"
                  " const start = performance.now();"
                  " for (let i = 0; i < count; ++i) await bridgePost(message);"
                  " done((performance.now() - start) / count); })();")
        time.sleep(3)  # the start screen's own calls (a gsettings run among them) finish first
        command, echo = [], []
        for _ in range(3):
            command.append(session.execute_async(script, {"cmd": "is_tun", "args": {}}, calls))
            echo.append(session.execute_async(script, {"shell": "app_data_dir"}, calls))
        session.delete()
        return statistics.median(command), statistics.median(echo)
    finally:
        driver.stop()
        program.cleanup()
        display.stop()


def ratio_line(figure, ours, floor, unit, goal, ours_name="kvq", floor_name="floor"):
    ratio = ours / floor
    verdict = "" if goal is None else "   goal <= %.2f: %s" % (goal, "met" if ratio <= goal
                                                               else "NOT met")
    print("%-40s %s %9.3f %s   %s %9.3f %s   ratio %.2f%s"
          % (figure, ours_name, ours, unit, floor_name, floor, unit, ratio, verdict))


def median_breakdown(samples):
    names = sorted({name for sample in samples for name in sample})
    return ", ".join("%s %.1f" % (name, statistics.median(s.get(name, 0) for s in samples) / 1024)
                     for name in names)


def main():
    release = Path(sys.argv[1]).resolve()
    automation = Path(sys.argv[2]).resolve()
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    subprocess.run(["cmake", "--build", str(release), "--target", "kvq", "floor_webview"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(automation), "--target", "kvq", "kvq-invoke"],
                   check=True, stdout=subprocess.DEVNULL)

    def with_servers(program):
        import_with_runner(automation, program.env, HOME_SERVERS)

    results = {"kvq": [], "floor": [], "home": []}
    for _ in range(runs):
        results["kvq"].append(start_and_measure(release / "bin" / "kvq"))
        results["floor"].append(start_and_measure(release / "bin" / "floor_webview"))
        results["home"].append(start_and_measure(release / "bin" / "kvq", with_servers,
                                                 home_loaded))
    print("runs: %d (alternating, each on a fresh display and data folder; medians)" % runs)

    def median(name, index):
        return statistics.median(
            (r[index] if index == 0 else sum(r[index].values()) / 1024) for r in results[name])

    ratio_line("start-up to first paint", median("kvq", 0), median("floor", 0), "s", 0.9)
    ratio_line("memory after start-up (PSS)", median("kvq", 1), median("floor", 1), "MiB", 0.7)
    ratio_line("memory, home with %d servers" % HOME_SERVERS, median("home", 1),
               median("floor", 1), "MiB", 0.8)
    for name, label in (("kvq", "start screen"), ("home", "home screen"), ("floor", "floor")):
        print("  PSS by process, %s (MiB): %s"
              % (label, median_breakdown([memory for _, memory in results[name]])))

    command, echo = bridge_round_trips(automation)
    ratio_line("bridge round trip", command, echo, "ms", None, "is_tun", "echo")

    early, late = memory_after_cycles(
        automation, lambda env: import_with_runner(automation, env, 1), "127.1.0.1")
    ratio_line("memory after 300 cycles, 100 opens", late / 1024, early / 1024, "MiB", 1.05,
               "300/100", "10/10")


if __name__ == "__main__":
    main()
