"""is_supported through kvq-invoke with an lsb_release stand-in on PATH and a chosen
XDG_CURRENT_DESKTOP (and, for Plasma, stand-ins of its configuration tools)."""
import itertools
import os
import shutil
import tempfile
import unittest
from pathlib import Path

from kvq_harness.invoke import Invoker
from kvq_harness.stub_programs import StubProgram

ID_ARGS = ["-i"]
RELEASE_ARGS = ["-r", "-s"]


def lsb(distribution, release, status=0):
    return {"-i": (b"Distributor ID:\t" + distribution + b"\n", status),
            "-r -s": (release + b"\n", status)}


# (label, lsb_release outputs or None when the tool is missing, desktop or None, answer, runs)
CASES = [
    ("Debian 12", lsb(b"Debian", b"12"), None, True, [ID_ARGS, RELEASE_ARGS]),
    # Plasma's programs do not read GNOME's settings; without its tools nothing sets its own.
    ("Debian 12 on KDE", lsb(b"Debian", b"12"), b"KDE", False, [ID_ARGS, RELEASE_ARGS]),
    ("Debian 11 on GNOME", lsb(b"Debian", b"11"), b"GNOME", True, [ID_ARGS, RELEASE_ARGS]),
    ("Debian 11 on KDE", lsb(b"Debian", b"11"), b"KDE", False, [ID_ARGS, RELEASE_ARGS]),
    ("Debian testing n/a on GNOME", lsb(b"Debian", b"n/a"), b"GNOME", True,
     [ID_ARGS, RELEASE_ARGS]),
    ("Debian testing n/a", lsb(b"Debian", b"n/a"), None, False, [ID_ARGS, RELEASE_ARGS]),
    ("Debian 12.5", lsb(b"Debian", b"12.5"), None, False, [ID_ARGS, RELEASE_ARGS]),
    ("lowercase debian 12", lsb(b"debian", b"12"), None, False, [ID_ARGS]),
    ("Ubuntu 22.04", lsb(b"Ubuntu", b"22.04"), None, True, [ID_ARGS, RELEASE_ARGS]),
    ("Ubuntu 23.10", lsb(b"Ubuntu", b"23.10"), b"ubuntu:GNOME", True, [ID_ARGS, RELEASE_ARGS]),
    ("Ubuntu 20.04 on GNOME", lsb(b"Ubuntu", b"20.04"), b"GNOME", True, [ID_ARGS, RELEASE_ARGS]),
    ("Ubuntu 20.04", lsb(b"Ubuntu", b"20.04"), None, False, [ID_ARGS, RELEASE_ARGS]),
    ("Fedora on GNOME", lsb(b"Fedora", b"39"), b"GNOME", True, [ID_ARGS]),
    ("colon-listed desktops", lsb(b"Fedora", b"39"), b"ubuntu:GNOME", False, [ID_ARGS]),
    ("gnome in lowercase", lsb(b"Fedora", b"39"), b"gnome", False, [ID_ARGS]),
    ("desktop not UTF-8", lsb(b"Fedora", b"39"), b"GNOME\xff", False, [ID_ARGS]),
    ("lsb_release fails", lsb(b"Debian", b"12", status=1), None, False, [ID_ARGS]),
    ("distribution not UTF-8", lsb(b"Debian\xff", b"12"), b"GNOME", True, [ID_ARGS]),
    ("missing lsb_release on GNOME", None, b"GNOME", True, []),
    ("missing lsb_release", None, None, False, []),
]


class DesktopSupportTest(unittest.TestCase):
    def setUp(self):
        self.bin = Path(tempfile.mkdtemp(prefix="kvq-lsb-"))

    def tearDown(self):
        shutil.rmtree(self.bin, ignore_errors=True)

    def is_supported(self, desktop):
        # Only the stand-in folder: the machine's own lsb_release must not answer instead.
        invoker = Invoker({"PATH": str(self.bin)})
        invoker.env.pop("XDG_CURRENT_DESKTOP", None)
        env = {os.fsencode(k): os.fsencode(v) for k, v in invoker.env.items()}
        if desktop is not None:
            env[b"XDG_CURRENT_DESKTOP"] = desktop
        invoker.env = env
        try:
            return invoker.call("is_supported")
        finally:
            invoker.cleanup()

    def test_decision_table(self):
        stub = StubProgram(self.bin, "lsb_release", read_stdin=True)
        for label, outputs, desktop, supported, runs in CASES:
            with self.subTest(label):
                if outputs is None:
                    stub.path.unlink(missing_ok=True)
                    stub.clear()
                else:
                    stub = StubProgram(self.bin, "lsb_release", outputs, read_stdin=True)
                self.assertEqual(self.is_supported(desktop), {"ok": supported})
                recorded = stub.runs()
                self.assertEqual([r["args"] for r in recorded], runs)
                for run in recorded:
                    self.assertEqual(run["stdin"], "")  # never our command input
                    self.assertEqual(run["leaked_fds"], [])

    def test_a_release_counts_only_where_the_desktops_programs_read_gnomes_settings(self):
        # GLib's resolver takes GNOME's settings only where XDG_CURRENT_DESKTOP names GNOME
        # (anywhere in it); on the others its programs go direct, so the user must be told.
        desktops = [(b"GNOME", True), (b"ubuntu:GNOME", True), (b"Budgie:GNOME", True),
                    (b"GNOME-Classic:GNOME", True), (b"X-Cinnamon", False), (b"XFCE", False),
                    (b"Unity", False), (b"Unity:Unity7:ubuntu", False), (b"LXQt", False),
                    (b"MATE", False), (b"LXDE", False), (b"gnome", False),
                    (b"", True), (None, True)]  # no desktop named: the release decides
        for release in (lsb(b"Debian", b"12"), lsb(b"Ubuntu", b"22.04")):
            StubProgram(self.bin, "lsb_release", release)
            for desktop, supported in desktops:
                with self.subTest(release=release["-i"][0], desktop=desktop):
                    self.assertEqual(self.is_supported(desktop), {"ok": supported})

    def test_plasma_counts_where_its_tools_can_set_its_proxy(self):
        # On Fedora only the desktop decides; on Debian 12 too, as its programs ignore GNOME's.
        kf5, kf6 = ("kwriteconfig5", "kreadconfig5"), ("kwriteconfig6", "kreadconfig6")
        cases = [("Plasma with the KF5 tools", b"KDE", kf5, True),
                 ("Plasma with the KF6 tools", b"KDE", kf6, True),
                 ("Plasma among other desktop names", b"ubuntu:KDE", kf5, True),
                 ("Plasma without the tools", b"KDE", (), False),
                 ("a writer without its reader", b"KDE", ("kwriteconfig5",), False),
                 ("the tools on another desktop", b"XFCE", kf5, False)]
        for (label, desktop, tools, supported), release in itertools.product(
                cases, (lsb(b"Fedora", b"39"), lsb(b"Debian", b"12"))):
            StubProgram(self.bin, "lsb_release", release)
            with self.subTest(label, release=release["-i"][0]):
                for name in kf5 + kf6:
                    (self.bin / name).unlink(missing_ok=True)
                for name in tools:
                    StubProgram(self.bin, name)
                self.assertEqual(self.is_supported(desktop), {"ok": supported})

    def test_ignores_its_argument_object(self):
        StubProgram(self.bin, "lsb_release", lsb(b"Debian", b"12"))
        invoker = Invoker({"PATH": str(self.bin)})
        try:
            self.assertEqual(invoker.call("is_supported", {"x": 1}), {"ok": True})
        finally:
            invoker.cleanup()


if __name__ == "__main__":
    unittest.main()
