"""A desktop settings tool (gsettings, kwriteconfig5) wrapped so that it pauses, once, after its
Nth write: a test kills the program there, between two writes, and sees what is left, or holds
the program there while it clicks and then lets the tool go on."""
import shutil
import sys

WRAPPER = """#!%(python)s
import os, sys, subprocess, time
folder = os.path.dirname(os.path.abspath(__file__))
result = subprocess.run([%(real)r] + sys.argv[1:]).returncode
counted = %(counts)r
counts = counted is None or sys.argv[1:2] == [counted]
if counts and not os.path.exists(os.path.join(folder, "paused")):
    count_file = os.path.join(folder, "count")
    count = int(open(count_file).read()) + 1 if os.path.exists(count_file) else 1
    open(count_file, "w").write(str(count))
    if count == int(open(os.path.join(folder, "pause-at")).read()):
        open(os.path.join(folder, "paused"), "w").write(str(os.getpid()))
        deadline = time.monotonic() + 600
        while not os.path.exists(os.path.join(folder, "release")) and time.monotonic() < deadline:
            time.sleep(0.05)
sys.exit(result)
"""


def pausing_tool(folder, name, pause_at, counts=None):
    """A folder for the front of PATH whose `name` pauses after write number `pause_at`: every
    run is a write, or with `counts` only the runs whose first argument it is (gsettings "set").
    Once paused, the folder's file "paused" holds the pausing process's id; a file "release" made
    in the folder lets it go on. The file "pause-at" may be rewritten meanwhile, "count" holds the
    writes counted so far."""
    real = shutil.which(name)
    folder.mkdir(parents=True, exist_ok=True)
    tool = folder / name
    tool.write_text(WRAPPER % {"python": sys.executable, "real": real, "counts": counts})
    tool.chmod(0o755)
    (folder / "pause-at").write_text(str(pause_at))
    return folder
