"""Runs kvq-invoke on a temporary data folder and decodes its answers."""
import json
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

BIN_DIR = Path(os.environ.get("KVQ_BIN_DIR", Path(__file__).resolve().parents[3] / "build" / "bin"))
SOURCE_DIR = Path(os.environ.get("KVQ_SOURCE_DIR", Path(__file__).resolve().parents[3]))
FIXTURES_DIR = SOURCE_DIR / "tests" / "fixtures"


class Invoker:
    """A temporary XDG_DATA_HOME and a way to run calls through kvq-invoke against it."""

    def __init__(self, extra_env=None, program=None):
        self.root = Path(tempfile.mkdtemp(prefix="kvq-it-"))
        self.program = Path(program) if program else BIN_DIR / "kvq-invoke"
        self.data_home = self.root / "data"
        self.data_home.mkdir()
        self.env = dict(os.environ)
        self.env["XDG_DATA_HOME"] = str(self.data_home)
        self.env["HOME"] = str(self.root)
        if extra_env:
            self.env.update(extra_env)

    @property
    def app_dir(self) -> Path:
        return self.data_home / "com.kvq.dev"

    @property
    def config_path(self) -> Path:
        return self.app_dir / "config.json"

    def config(self):
        return json.loads(self.config_path.read_text())

    def write_config(self, value):
        self.app_dir.mkdir(parents=True, exist_ok=True)
        text = value if isinstance(value, (str, bytes)) else json.dumps(value)
        mode = "wb" if isinstance(text, bytes) else "w"
        with open(self.config_path, mode) as f:
            f.write(text)

    def log_text(self) -> str:
        logs = sorted(self.app_dir.glob("*.log"))
        return logs[-1].read_text(errors="replace") if logs else ""

    def run_lines(self, lines, timeout=120):
        """Feeds raw input lines; returns the decoded output lines in print order."""
        proc = subprocess.run(
            [str(self.program)],
            input="".join(line + "\n" for line in lines),
            capture_output=True, text=True, env=self.env, timeout=timeout)
        if proc.returncode != 0:
            raise RuntimeError(f"kvq-invoke exited {proc.returncode}: {proc.stderr}")
        # Split at line feeds only: answers may hold U+2028 and the like, which splitlines() cuts.
        return [json.loads(line) for line in proc.stdout.split("\n") if line]

    def calls(self, *calls, timeout=120):
        """Each call is (name,) or (name, args); returns the output lines."""
        lines = []
        for call in calls:
            name, args = (call[0], call[1] if len(call) > 1 else {})
            lines.append(json.dumps({"cmd": name, "args": args}))
        return self.run_lines(lines, timeout=timeout)

    def call(self, name, args=None, timeout=120):
        """One call in a fresh kvq-invoke; returns {"ok": ...} or {"err": ...}."""
        return self.calls((name, args or {}), timeout=timeout)[0]

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)
