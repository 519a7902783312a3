"""Stand-in programs put first on PATH: each run appends what it was given to a record file
(arguments, standard input when asked, descriptors left open beyond 0-2), then prints the output
configured for its arguments and exits with the configured status."""
import json
import os
import sys
from pathlib import Path

_STUB = r'''#!{python}
import json, os, sys

def is_open(fd):
    try:
        os.fstat(fd)
        return True
    except OSError:
        return False

leaked = [fd for fd in range(3, 256) if is_open(fd)]
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, {name!r} + ".json")) as f:
    behaviour = json.load(f)
args = sys.argv[1:]
entry = {{"args": args, "leaked_fds": leaked}}
if behaviour["read_stdin"]:
    entry["stdin"] = sys.stdin.buffer.read().decode("latin-1")
with open(os.path.join(here, {name!r} + ".record"), "a") as f:
    f.write(json.dumps(entry) + "\n")
answer = behaviour["outputs"].get(" ".join(args), {{"stdout": "", "exit": 0}})
sys.stdout.buffer.write(answer["stdout"].encode("latin-1"))
sys.stdout.flush()
sys.exit(answer["exit"])
'''


class StubProgram:
    """A program called `name` in `folder`. outputs maps the space-joined arguments to
    (stdout bytes, exit status); other arguments print nothing and exit 0."""

    def __init__(self, folder: Path, name: str, outputs=None, read_stdin=False):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.name = name
        self.path = self.folder / name
        self.path.write_text(_STUB.format(python=sys.executable, name=name))
        self.path.chmod(0o755)
        self.configure(outputs or {}, read_stdin)

    def configure(self, outputs, read_stdin=False):
        behaviour = {
            "read_stdin": read_stdin,
            "outputs": {args: {"stdout": out.decode("latin-1"), "exit": status}
                        for args, (out, status) in outputs.items()},
        }
        (self.folder / (self.name + ".json")).write_text(json.dumps(behaviour))
        self.clear()

    def clear(self):
        (self.folder / (self.name + ".record")).unlink(missing_ok=True)

    def runs(self):
        """Every run so far, in order: dicts with args, leaked_fds and (if read) stdin."""
        record = self.folder / (self.name + ".record")
        if not record.exists():
            return []
        return [json.loads(line) for line in record.read_text().splitlines()]


def path_with(folder: Path) -> str:
    """PATH with `folder` in front of the current one."""
    return os.pathsep.join([str(folder), os.environ.get("PATH", os.defpath)])
