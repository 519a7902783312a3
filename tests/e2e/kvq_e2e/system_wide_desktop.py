"""The real window on a machine of the test's own (kvq_harness.system_world), run by its ordinary
user: the program starts as the world's caller in the caller's delegated cgroup, on a display and
a session bus of that user's, so that pkexec and polkitd decide for it as for a person at a
desktop and kvq-netguard really sends all programs through the tunnel. Beside it, on the user's
bus: the notification service's stand-in and the tray's menu.

    world = SystemWorld()                                   # root, once per test file
    desktop = SystemWideDesktop(world, {"KVQ_CHECK_PERIOD_SECONDS": "1"})
    desktop.ui.sign_in(subscription, manual=True)           # kvq_e2e.ui.UiProgram
    desktop.state()                                         # get_connection's answer
    desktop.hide(); desktop.show()
    desktop.close()
"""
from kvq_harness import netguard_world
from kvq_harness.invoke import BIN_DIR
from kvq_harness.proxy_chain import wait_until

from .desktop_user import DesktopUser
from .notifications import NotificationService
from .tray import TrayMenu
from .ui import UiProgram


class SystemWideDesktop:
    def __init__(self, world, extra_env=None):
        self.world = world
        self.user = DesktopUser(netguard_world.CALLER, world.caller_group)
        env = {
            "USER": "nobody", "LOGNAME": "nobody",
            "SSL_CERT_FILE": str(world.tls.ca_cert), "CURL_CA_BUNDLE": str(world.tls.ca_cert),
            # The build's xray stand-in runs v2ray, a copy of the world's without its capability.
            "PATH": f"{BIN_DIR}:{world.core_bin}:/usr/sbin:/usr/bin:/sbin:/bin",
            **(extra_env or {}),
        }
        self.ui = UiProgram(env, user=self.user)
        self.display = self.ui.display
        env = self.ui.program.env
        self.notifications = NotificationService(env)
        self.tray = TrayMenu(env, self.ui.program.program_pid())
        self.ui.wait_text("h1", "KVQ VPN")
        [self.window] = self.display.windows_titled("KVQ VPN")

    def state(self):
        return self.ui.session.invoke({"cmd": "get_connection", "args": {}})["ok"]

    def wait_state(self, predicate, timeout=30.0):
        """The connection's state once `predicate` holds for it (fails after `timeout`)."""
        seen = []

        def holds():
            seen[:] = [self.state()]
            return predicate(seen[0])

        assert wait_until(holds, timeout), seen
        return seen[0]

    def tray_status(self):
        """The tray menu's first entry: its line about the connection, without the rates."""
        return self.tray.state_line()

    def hide(self):
        """The main window closed as its close button does (the program runs on, hidden)."""
        self.ui.session.switch_to_window(self.ui.main_handle)
        self.display.request_close(self.window)
        assert self.display.wait_until(lambda: not self.display.is_viewable(self.window))

    def show(self):
        """Brought back by the tray's Show/Hide."""
        self.tray.click("Show/Hide")
        assert self.display.wait_until(lambda: self.display.is_viewable(self.window))
        self.ui.session.switch_to_window(self.ui.main_handle)

    def close(self):
        self.notifications.stop()
        self.ui.close()
