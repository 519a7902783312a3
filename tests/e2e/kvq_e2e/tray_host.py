"""A tray host stand-in: owns org.kde.StatusNotifierWatcher on the session bus (through libdbus,
by ctypes; the machine has no Python D-Bus module) until it is stopped. Registrations sent to it
go unanswered; the program only looks at whether the name is owned.

    with TrayHost(env):          # env: holds DBUS_SESSION_BUS_ADDRESS
        ...
"""
import subprocess
import sys

WATCHER = "org.kde.StatusNotifierWatcher"

OWNER = r"""
import ctypes, sys, time
dbus = ctypes.CDLL("libdbus-1.so.3")
dbus.dbus_bus_get.restype = ctypes.c_void_p
error = ctypes.create_string_buffer(64)  # a DBusError, opaque and smaller than this
dbus.dbus_error_init(error)
bus = dbus.dbus_bus_get(0, error)  # DBUS_BUS_SESSION
if not bus:
    sys.exit("no session bus")
# DBUS_NAME_FLAG_DO_NOT_QUEUE; 1 is DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
if dbus.dbus_bus_request_name(ctypes.c_void_p(bus), sys.argv[1].encode(), 4, error) != 1:
    sys.exit("the name is taken")
print("owned", flush=True)
while True:
    time.sleep(3600)
"""


class TrayHost:
    def __init__(self, env):
        self.proc = subprocess.Popen([sys.executable, "-c", OWNER, WATCHER], env=env,
                                     stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "owned":
            self.stop()
            raise RuntimeError("the tray host stand-in could not own " + WATCHER)

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
