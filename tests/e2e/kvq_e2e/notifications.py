"""A desktop notification service stand-in on the session bus of `env`, in a process of its own
(notification_server.py): it records every notification it is asked to show and can pick one of
a notification's actions, as a click on its button does.

    with NotificationService(env) as service:
        service.wait_for(1)
        [shown] = service.shown
        service.invoke(shown["id"], "reconnect")
"""
import json
import subprocess
import threading
import time
from pathlib import Path

SERVER = Path(__file__).resolve().parent / "notification_server.py"
# Debian's own interpreter: python3-gi is installed for it, whatever runs the tests.
SYSTEM_PYTHON = "/usr/bin/python3"


class NotificationService:
    def __init__(self, env):
        self.proc = subprocess.Popen([SYSTEM_PYTHON, str(SERVER)], env=env, text=True,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        if self.proc.stdout.readline().strip() != "owned":
            self.stop()
            raise RuntimeError("the notification service stand-in did not start")
        self.shown = []
        self.lock = threading.Lock()
        threading.Thread(target=self._record, daemon=True).start()

    def _record(self):
        for line in self.proc.stdout:
            with self.lock:
                self.shown.append(json.loads(line))

    def clear(self):
        with self.lock:
            self.shown.clear()

    def summaries(self):
        with self.lock:
            return [shown["summary"] for shown in self.shown]

    def wait_for(self, count, timeout=10.0):
        """The notifications shown, once there are at least `count` (fails after `timeout`)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                if len(self.shown) >= count:
                    return list(self.shown)
            time.sleep(0.05)
        raise AssertionError("%d notification(s) expected, shown: %s" % (count, self.shown))

    def invoke(self, notification_id, key):
        self.proc.stdin.write(json.dumps({"invoke": notification_id, "key": key}) + "\n")
        self.proc.stdin.flush()

    def stop(self):
        self.proc.kill()
        self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
