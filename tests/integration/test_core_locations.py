# ctest-resource-lock: proxy_ports
"""Where the proxy cores are found: beside the program, in the data folder's `cores`, then on
PATH. A kvq-invoke copied alone into a folder of its own has no core beside it, so the other
places decide; get_cores names the file used and its version, or every folder looked in. A core
another user could have planted is never run, and get_cores says why it was skipped."""
import os
import shutil
import stat
import tempfile
import unittest
from pathlib import Path

from kvq_harness.invoke import BIN_DIR, Invoker
from kvq_harness.proxy_chain import PageServer, TrojanServer, fetch, port_open, wait_until
from kvq_harness.session import InvokeSession
from kvq_harness.tls import make_tls

STANDINS = Path(__file__).resolve().parents[1] / "standins"


def put_core(folder, name):
    folder.mkdir(parents=True, exist_ok=True)
    shutil.copy2(STANDINS / name, folder / name)
    (folder / name).chmod((folder / name).stat().st_mode | stat.S_IXUSR)
    return folder / name


class CoreLocations(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="kvq-cores-"))
        self.addCleanup(shutil.rmtree, self.folder, True)
        alone = self.folder / "alone"
        alone.mkdir()
        self.program = shutil.copy2(BIN_DIR / "kvq-invoke", alone / "kvq-invoke")
        self.on_path = self.folder / "path-bin"
        self.on_path.mkdir()
        system_path = [p for p in os.environ["PATH"].split(":") if not (Path(p) / "xray").exists()]
        self.tls = make_tls(self.folder / "tls")
        self.invoker = Invoker({"PATH": ":".join([str(self.on_path), "", "relative"] + system_path),
                                "SSL_CERT_FILE": str(self.tls.ca_cert)}, program=self.program)
        self.addCleanup(self.invoker.cleanup)
        self.cores_dir = self.invoker.app_dir / "cores"

    def cores(self):
        return {core["name"]: core for core in self.invoker.call("get_cores")["ok"]}

    def test_the_first_place_that_holds_a_core_is_used(self):
        cases = [  # (label, places holding xray, the one used)
            ("only on PATH", ["path"], "path"),
            ("data folder's cores before PATH", ["cores", "path"], "cores"),
        ]
        places = {"path": self.on_path, "cores": self.cores_dir}
        for label, holders, used in cases:
            with self.subTest(label):
                for place in places.values():
                    shutil.rmtree(place, ignore_errors=True)
                for holder in holders:
                    put_core(places[holder], "xray")
                xray = self.cores()["xray"]
                self.assertEqual(xray["path"], str(places[used] / "xray"))
                self.assertEqual(xray["version"], "Xray 1.8.24 (test stand-in) v2ray (go1.19 linux/amd64)")

    def test_a_missing_core_names_every_place_looked_in(self):
        mihomo = self.cores()["mihomo"]
        self.assertIsNone(mihomo["path"])
        self.assertIsNone(mihomo["version"])
        looked_in = mihomo["looked_in"]
        self.assertEqual(looked_in[:3], [str(self.program.parent), str(self.cores_dir), str(self.on_path)])
        self.assertNotIn("relative", looked_in)  # only absolute PATH entries count
        self.assertIn("/usr/bin", looked_in)
        link = "trojan://pw@localhost:9?security=tls&type=tcp#Local"
        lines = self.invoker.calls(("add_server", {"s": link}), ("start", {"server": "localhost"}),
                                   ("get_connection",))
        self.assertEqual(lines[1], {"ok": False})
        problem = lines[2]["ok"]["problem"]
        self.assertTrue(problem.startswith(
            "The proxy core xray is missing. Put the xray program in %s and try again. "
            "It was looked for in: %s, %s, %s, " % (self.program.parent, self.program.parent,
                                                    self.cores_dir, self.on_path)),
            problem)
        # The same facts as data, for the window's dialog, which never reads the sentence.
        missing = lines[2]["ok"]["missing_core"]
        self.assertEqual(missing["name"], "xray")
        self.assertEqual(missing["advice"],
                         "Put the xray program in %s and try again." % self.program.parent)
        self.assertEqual(missing["looked_in"][:3],
                         [str(self.program.parent), str(self.cores_dir), str(self.on_path)])
        self.assertEqual(missing["passed_over"], [])
        # A start that fails otherwise names no missing core.
        self.assertIsNone(self.invoker.calls(("start", {"server": "nowhere"}),
                                             ("get_connection",))[1]["ok"]["missing_core"])

    def test_a_core_another_user_could_have_planted_is_never_run(self):
        if os.geteuid() != 0:
            self.skipTest("giving a file to another user needs root")
        open_folder = self.folder / "open"
        open_folder.mkdir()
        open_folder.chmod(0o777)
        ran = self.folder / "planted-core-ran"
        planted = open_folder / "xray"
        planted.write_text("#!/bin/sh\ntouch %s\nexec %s \"$@\"\n" % (ran, STANDINS / "xray"))
        planted.chmod(0o755)
        os.chown(planted, 65534, -1)
        path = self.invoker.env["PATH"]
        cases = [  # (label, how the open folder is reached, the file the lookup names, reason)
            ("a folder on PATH", lambda: self.invoker.env.update(
                PATH=str(open_folder) + ":" + path), planted,
             "it belongs to another user (uid 65534)"),
            ("the data folder's cores linked to it",
             lambda: self.cores_dir.symlink_to(open_folder), self.cores_dir / "xray",
             "the file it leads to, %s, belongs to another user (uid 65534)" % planted),
        ]
        link = "trojan://pw@localhost:9?security=tls&type=tcp#Local"
        for label, reach, named, reason in cases:
            with self.subTest(label):
                self.invoker.env["PATH"] = path
                if self.cores_dir.is_symlink():
                    self.cores_dir.unlink()
                self.invoker.app_dir.mkdir(parents=True, exist_ok=True)
                reach()
                xray = self.cores()["xray"]
                self.assertEqual((xray["path"], xray["skipped"]),
                                 (None, [{"path": str(named), "reason": reason}]))
                lines = self.invoker.calls(("add_server", {"s": link}),
                                           ("start", {"server": "localhost"}),
                                           ("get_connection",))
                self.assertEqual(lines[1], {"ok": False})
                self.assertFalse(ran.exists(), "the planted core was run")
                problem = lines[2]["ok"]["problem"]
                self.assertTrue(problem.endswith(" Passed over %s: %s." % (named, reason)),
                                problem)
                self.assertIn("Skipped the proxy core %s: %s" % (named, reason),
                              self.invoker.log_text())

    def test_a_core_only_on_path_connects(self):
        put_core(self.on_path, "xray")
        page = PageServer("reached through the PATH core")
        self.addCleanup(page.stop)
        peer = TrojanServer(self.folder, self.tls, "path-core-secret", page.port)
        self.addCleanup(peer.stop)
        self.assertFalse(port_open(61000) or port_open(61001), "the proxy ports are taken")
        with InvokeSession(self.invoker) as session:
            self.assertEqual(session.call("add_server", {"s": peer.link("Peer")}), {"ok": True})
            self.assertEqual(session.call("start", {"server": "localhost"}), {"ok": True})
            self.assertEqual(fetch(page.url, http_proxy=61001), "reached through the PATH core")
            self.assertEqual(session.call("stop"), {"ok": None})
        self.assertTrue(wait_until(lambda: not port_open(61001)))


if __name__ == "__main__":
    unittest.main()
