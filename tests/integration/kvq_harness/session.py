"""One long-lived kvq-invoke: calls go in one at a time while the runner (and any core it started)
stays alive, so a test can use a running core between `start` and `stop`.

    with InvokeSession(invoker) as session:      # invoker: kvq_harness.invoke.Invoker
        session.call("start", {"server": "localhost"})   # -> {"ok": true}
"""
import json
import subprocess


class InvokeSession:
    def __init__(self, invoker):
        self.proc = subprocess.Popen(
            [str(invoker.program)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True, env=invoker.env)

    def call(self, name, args=None):
        """Sends one synchronous call and returns its decoded answer line."""
        self.proc.stdin.write(json.dumps({"cmd": name, "args": args or {}}) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("kvq-invoke ended: " + self.proc.stderr.read())
        return json.loads(line)

    def close(self, timeout=30):
        """Ends the input; the runner finishes its tasks and exits (its cores die with it)."""
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        for stream in (self.proc.stdout, self.proc.stderr):
            stream.close()
        return self.proc.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
