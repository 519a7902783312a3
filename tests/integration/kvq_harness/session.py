"""One long-lived kvq-invoke: calls go in one at a time while the runner (and any core it started)
stays alive, so a test can use a running core between `start` and `stop`.

    with InvokeSession(invoker) as session:      # invoker: kvq_harness.invoke.Invoker
        session.call("start", {"server": "localhost"})   # -> {"ok": true}
        number = session.send("start", {"server": "localhost"})  # answered later, tagged "id"
        session.answers(1)                                # -> {number: {"ok": true, "id": number}}
"""
import json
import subprocess


class InvokeSession:
    def __init__(self, invoker, preexec_fn=None, events=False):
        """`preexec_fn` runs in the child before kvq-invoke (to start it as another user); with
        `events`, the page's events come as lines of their own ({"event", "payload"})."""
        self.proc = subprocess.Popen(
            [str(invoker.program)] + (["--events"] if events else []), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True, env=invoker.env, preexec_fn=preexec_fn)
        self.lines_sent = 0

    def _write(self, line):
        self.proc.stdin.write(json.dumps(line) + "\n")
        self.proc.stdin.flush()
        self.lines_sent += 1
        return self.lines_sent

    def _read(self):
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("kvq-invoke ended: " + self.proc.stderr.read())
        return json.loads(line)

    def send(self, name, args=None):
        """Sends one asynchronous call and returns its number, the "id" its answer will carry."""
        return self._write({"cmd": name, "args": args or {}, "async": True})

    def answers(self, count):
        """The next `count` answer lines, by the number of the call they answer (None for a
        synchronous call's), in the order they came as a dict keeps it."""
        lines = [self._read() for _ in range(count)]
        return {line.get("id"): line for line in lines}

    def call(self, name, args=None):
        """Sends one synchronous call and returns its decoded answer line (with no asynchronous
        call outstanding: theirs could come first)."""
        self._write({"cmd": name, "args": args or {}})
        return self._read()

    def close(self, timeout=30):
        """Ends the input; the runner finishes its tasks and exits (its cores die with it)."""
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            stream.close()
        return self.proc.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
