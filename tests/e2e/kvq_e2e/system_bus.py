"""A private system bus with a system-like policy (only root may own logind's name), and a logind
stand-in on it that tells the program the machine went to sleep and woke up again.

    bus = SystemBus(folder)
    env = {**env, **bus.env}    # DBUS_SYSTEM_BUS_ADDRESS for the program
    bus.suspend_and_resume()    # PrepareForSleep(true), then PrepareForSleep(false)
    bus.stop()
"""
import os
import subprocess
from pathlib import Path

from .program import BIN_DIR

CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_destination="org.freedesktop.DBus"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
  </policy>
  <policy user="root">
    <allow own="org.freedesktop.login1"/>
  </policy>
</busconfig>
"""


class SystemBus:
    def __init__(self, folder: Path):
        folder = Path(folder)
        config = folder / "system-bus.conf"
        config.write_text(CONFIG % (folder / "system_bus_socket"))
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--config-file", str(config), "--nofork", "--print-address"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.daemon.stdout.readline().strip()
        self.daemon.stdout.close()
        self.env = {"DBUS_SYSTEM_BUS_ADDRESS": self.address}
        self.logind = subprocess.Popen(
            [str(BIN_DIR / "fake_logind")], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            env={**os.environ, **self.env}, text=True)
        if self.logind.stdout.readline().strip() != "ready":
            self.stop()
            raise RuntimeError("the logind stand-in could not own its name")

    def _send(self, line):
        self.logind.stdin.write(line + "\n")
        self.logind.stdin.flush()
        assert self.logind.stdout.readline().strip() == "sent"

    def suspend_and_resume(self):
        self._send("sleep")
        self._send("resume")

    def stop(self):
        for proc in (self.logind, self.daemon):
            if proc.poll() is None:
                proc.terminate()
            proc.wait()
