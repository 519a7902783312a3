"""An ordinary user (not root) whose desktop the real program runs on: its uid and, as systemd
delegates one to each user, the cgroup its programs start in.

    user = DesktopUser(65534, cgroup)
    user.own(folder)                      # the folder and all in it become the user's
    subprocess.Popen(command, preexec_fn=user.preexec())
"""
import os
from pathlib import Path

from . import program  # noqa: F401  (puts the integration harness on the import path)
from kvq_harness.system_world import demoted  # noqa: E402


class DesktopUser:
    def __init__(self, uid, cgroup=None):
        self.uid, self.cgroup = uid, cgroup

    def preexec(self):
        """Runs a child as the user, in the user's cgroup and a session of its own (no
        controlling terminal, as a program started from a desktop has)."""
        return demoted(self.uid, self.cgroup, session=True)

    def own(self, *folders):
        for folder in map(Path, folders):
            for path in [folder, *folder.rglob("*")]:
                os.chown(path, self.uid, self.uid, follow_symlinks=False)
