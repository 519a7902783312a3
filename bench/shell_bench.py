"""Start-up time, memory and bridge round trip of the desktop program under Xvfb, each against
a floor measured in the same run:

- start-up: from exec to the first painted page (the window's pixels stop being blank), for
  `kvq` and for `floor_webview` (a default WebKitGTK window showing a static custom-scheme page);
- memory: proportional set size (PSS) of the program and all its WebKit processes once loaded;
- bridge: mean round trip of `is_tun` through the page's message bridge, against the shell's own
  `app_data_dir` query through the same bridge (answered without the command table).

    python3 bench/shell_bench.py RELEASE_BUILD WEBDRIVER_BUILD [RUNS]

RELEASE_BUILD is the program as shipped (start-up and memory); WEBDRIVER_BUILD is one configured
with -DKVQ_WEBDRIVER=ON (the bridge figure needs a WebDriver session).
"""
import ctypes
import ctypes.util
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from kvq_e2e.display import Display  # noqa: E402
from kvq_e2e.program import ProgramEnv  # noqa: E402
from kvq_e2e.webdriver import WebDriverServer  # noqa: E402

xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XDefaultRootWindow.restype = ctypes.c_ulong
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XGetImage.restype = ctypes.c_void_p
xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                           ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
xlib.XGetPixel.restype = ctypes.c_ulong
xlib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
xlib.XDestroyImage = None  # a macro in Xlib; images are freed with XFree on their data below
xlib.XFree.argtypes = [ctypes.c_void_p]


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


def descendants(pid):
    children = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                ppid = int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
            children.setdefault(ppid, []).append(int(entry.name))
    found, queue = [], [pid]
    while queue:
        current = queue.pop()
        found.append(current)
        queue.extend(children.get(current, []))
    return found


def pss_kib(pid):
    total = 0
    for process in descendants(pid):
        try:
            for line in Path("/proc/%d/smaps_rollup" % process).read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


def start_and_measure(command, env, display):
    connection = xlib.XOpenDisplay(display.name.encode())
    root = xlib.XDefaultRootWindow(connection)
    started = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    while not painted(connection, root):
        if time.monotonic() - started > 30:
            raise RuntimeError("%s painted nothing" % command[0])
        time.sleep(0.002)
    startup = time.monotonic() - started
    time.sleep(3)  # let the web process settle before reading memory
    memory = pss_kib(proc.pid)
    proc.terminate()
    proc.wait()
    return startup, memory


def bridge_round_trips(build, calls=500):
    display = Display()
    program = ProgramEnv(display)
    driver = WebDriverServer(program.env)
    try:
        session = driver.session(build / "bin" / "kvq")
        script = ("const [message, count, done] = arguments; const bridge ="
                  " window.webkit.messageHandlers.kvq; (async () => {"
                  " for (let i = 0; i < 20; ++i) await bridge.postMessage(message);"
                  " const start = performance.now();"
                  " for (let i = 0; i < count; ++i) await bridge.postMessage(message);"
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


def main():
    release = Path(sys.argv[1]).resolve()
    automation = Path(sys.argv[2]).resolve()
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    results = {"kvq": [], "floor": []}
    for _ in range(runs):
        for name, binary in (("kvq", release / "bin" / "kvq"),
                             ("floor", release / "bin" / "floor_webview")):
            display = Display()
            program = ProgramEnv(display)
            try:
                results[name].append(start_and_measure([str(binary)], program.env, display))
            finally:
                program.cleanup()
                display.stop()
    print("runs: %d (alternating, each on a fresh display and data folder)" % runs)
    for figure, index, unit in (("start-up to first paint", 0, "s"), ("memory (PSS, all processes)", 1, "KiB")):
        ours = statistics.median(r[index] for r in results["kvq"])
        floor = statistics.median(r[index] for r in results["floor"])
        print("%-30s kvq %10.3f %s   floor %10.3f %s   ratio %.2f" % (figure, ours, unit, floor, unit, ours / floor))
    command, echo = bridge_round_trips(automation)
    print("%-30s is_tun %.3f ms   echo %.3f ms   ratio %.2f" % ("bridge round trip", command, echo, command / echo))


if __name__ == "__main__":
    main()
