# ctest-resource-lock: service_port
# ctest-resource-lock: proxy_ports
"""Getting and updating the proxy cores against a local HTTPS stand-in of their release pages:
a fresh data folder gets xray and mihomo; every refused or failed fetch leaves `cores` exactly as
it was and says what failed; a cancel mid-way leaves nothing; an update keeps the previous
version, which can be put back, also after a run killed half-way or beside a second fetch; a
rate-limited API is not asked again before its reset; a `cores` the lookup would not trust is
never written to; a core on PATH is never replaced."""
import json
import os
import queue
import shutil
import stat
import subprocess
import tempfile
import threading
import time
import unittest
from pathlib import Path

from kvq_harness.core_releases import (Published, ReleaseStandIn, XRAY_ARCHIVES, mihomo_files,
                                       release_port, symlink_member, standin_core, xray_files,
                                       xray_zip)
from kvq_harness.invoke import BIN_DIR, Invoker
from kvq_harness.proxy_chain import PageServer, TrojanServer, port_open
from kvq_harness.session import InvokeSession
from kvq_harness.tls import make_tls

PORT = release_port()
XRAY_TAG = "v25.1.1"
MIHOMO_TAG = "v1.19.10"
FRESH_XRAY = "Xray 25.1.1 (test stand-in) v2ray (go1.19 linux/amd64)"
OLD_XRAY = "Xray 1.8.24 (test stand-in) v2ray (go1.19 linux/amd64)"


def snapshot(folder: Path):
    """Every entry of `folder` with its mode and content: what "left as it was" compares."""
    if not folder.exists():
        return None
    return {entry.name: (stat.filemode(entry.lstat().st_mode), entry.read_bytes())
            for entry in sorted(folder.iterdir())}


def xray_with_member(info_and_data):
    archive = xray_zip(standin_core("xray", "25.1.1"), [info_and_data])
    files = xray_files("25.1.1")
    for name in XRAY_ARCHIVES:
        files[name] = Published(archive)
        del files[name + ".dgst"]
    return files


@unittest.skipUnless(PORT, "the build's release addresses do not lead to loopback")
class CoreFetch(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="kvq-core-fetch-"))
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.stand_in = ReleaseStandIn(self.folder / "tls", PORT).start()
        self.addCleanup(self.stand_in.stop)
        # kvq-invoke alone in a folder, and no core on PATH: only the data folder's cores count.
        alone = self.folder / "alone"
        alone.mkdir()
        program = shutil.copy2(BIN_DIR / "kvq-invoke", alone / "kvq-invoke")
        self.on_path = self.folder / "path-bin"
        self.on_path.mkdir()
        system_path = [p for p in os.environ["PATH"].split(":")
                       if not (Path(p) / "xray").exists() and not (Path(p) / "mihomo").exists()]
        env = {"PATH": ":".join([str(self.on_path)] + system_path), **self.stand_in.client_env()}
        self.invoker = Invoker(env, program=program)
        self.addCleanup(self.invoker.cleanup)
        self.cores = self.invoker.app_dir / "cores"
        self.stand_in.publish("xray", XRAY_TAG, xray_files("25.1.1"))
        self.stand_in.publish("mihomo", MIHOMO_TAG, mihomo_files(MIHOMO_TAG, "v1.19.10"))

    def get_core(self, name):
        return self.invoker.call("get_core", {"name": name})

    def test_a_fresh_data_folder_gets_both_cores(self):
        lines = self.invoker.calls(("get_core", {"name": "xray"}), ("get_core", {"name": "mihomo"}),
                                   ("get_cores",), ("check_core_updates",))
        xray, mihomo = lines[0]["ok"], lines[1]["ok"]
        self.assertEqual(xray, {"name": "xray", "path": str(self.cores / "xray"), "tag": XRAY_TAG,
                                "version": FRESH_XRAY, "kept_previous": False, "in_use": False})
        self.assertEqual(mihomo["version"], "Mihomo Meta v1.19.10 linux amd64 (test double)")
        self.assertEqual(sorted(p.name for p in self.cores.iterdir()),
                         ["geoip.dat", "geosite.dat", "mihomo", "xray"])
        for name in ("xray", "mihomo"):
            self.assertEqual(stat.S_IMODE((self.cores / name).stat().st_mode), 0o700)
        self.assertEqual((self.cores / "geoip.dat").read_bytes(), b"geoip")
        found = {core["name"]: core for core in lines[2]["ok"]}
        self.assertEqual(found["xray"]["path"], str(self.cores / "xray"))
        self.assertEqual(found["mihomo"]["version"], mihomo["version"])
        updates = {core["name"]: core for core in lines[3]["ok"]}
        self.assertEqual((updates["xray"]["source"], updates["xray"]["latest"],
                          updates["xray"]["newer"]), ("cores", XRAY_TAG, False))
        # Nothing but the release lookups, the digest file and the archives was asked for.
        self.assertTrue(all("/releases/" in path for path in self.stand_in.requests),
                        self.stand_in.requests)

    def test_a_failed_fetch_leaves_cores_as_it_was_and_says_what_failed(self):
        self.stand_in.publish("xray", "v1.8.24", xray_files())
        self.assertIn("ok", self.get_core("xray"))  # the working core every case must keep
        before = snapshot(self.cores)
        http_url = f"http://127.0.0.1:{PORT}" + self.stand_in.download_path("xray", XRAY_TAG, "x.zip")
        cases = [  # (label, files of release v25.1.1, what the answer says)
            ("wrong digest", xray_files("25.1.1", digest="wrong"), "disagree"),
            ("wrong digest everywhere",
             {n: f for n, f in xray_files("25.1.1", digest="wrong").items() if "dgst" not in n},
             "does not match the digest"),
            ("missing digest",
             {n: f for n, f in xray_files("25.1.1", digest=None).items() if "dgst" not in n},
             "publishes no SHA-256 digest"),
            ("truncated download", xray_files("25.1.1", serve="short"), "does not match the digest"),
            ("cut off mid-way", xray_files("25.1.1", serve="cut"), "the download failed"),
            ("oversized answer", xray_files("25.1.1", serve="longer"), "larger than"),
            ("redirect to plain http", xray_files("25.1.1", redirect=http_url),
             "refused a redirect away from https"),
            ("archive with ../", xray_with_member((zipfile_info("../evil"), b"x")), '".."'),
            ("archive with a link", xray_with_member(symlink_member("geo", "/etc/passwd")),
             "holds a link"),
            ("absolute path", xray_with_member((zipfile_info("/tmp/evil"), b"x")), "absolute"),
        ]
        for label, files, says in cases:
            with self.subTest(label):
                self.stand_in.publish("xray", XRAY_TAG, files)
                answer = self.get_core("xray")
                self.assertIn("err", answer)
                self.assertIn(says, answer["err"])
                self.assertTrue(answer["err"].startswith("Could not get xray directly: "),
                                answer["err"])
                self.assertEqual(snapshot(self.cores), before)
        with self.subTest("release answer too large"):
            self.stand_in.answer_api("xray", b" " * (5 * 1024 * 1024))
            self.assertIn("larger than", self.get_core("xray")["err"])
            self.assertEqual(snapshot(self.cores), before)
        with self.subTest("stand-in gone"):
            self.stand_in.stop()
            answer = self.get_core("xray")
            self.assertIn("the release lookup failed", answer["err"])
            self.assertEqual(snapshot(self.cores), before)

    def test_a_cancel_mid_way_leaves_nothing(self):
        self.stand_in.publish("xray", XRAY_TAG, xray_files("25.1.1", serve="stall"))
        with EventSession(self.invoker) as session:
            session.send("get_core", {"name": "xray"}, async_call=True)
            progress = session.wait_for(lambda line: line.get("payload", {}).get("stage") == "download")
            self.assertGreater(progress["payload"]["received"], 0)
            session.send("cancel_core_fetch", {"name": "xray"})
            self.assertEqual(session.wait_for(lambda line: "id" not in line and "event" not in line),
                             {"ok": True})
            answer = session.wait_for(lambda line: line.get("id") == 1)
            self.assertEqual(answer, {"err": "Getting xray was cancelled; nothing was changed.",
                                      "id": 1})
            done = session.wait_for(lambda line: line.get("payload", {}).get("stage") == "failed")
            self.assertEqual(done["payload"]["error"], answer["err"])
        self.assertFalse(self.cores.exists() and any(self.cores.iterdir()),
                         snapshot(self.cores))

    def test_an_update_keeps_the_previous_version_for_one_step_back(self):
        self.stand_in.publish("xray", "v1.8.24", xray_files())
        self.assertEqual(self.get_core("xray")["ok"]["version"], OLD_XRAY)
        self.stand_in.publish("xray", XRAY_TAG, xray_files("25.1.1"))
        lines = self.invoker.calls(("check_core_updates",), ("get_core", {"name": "xray"}),
                                   ("use_previous_core", {"name": "xray"}),
                                   ("use_previous_core", {"name": "xray"}))
        xray = lines[0]["ok"][0]
        self.assertEqual((xray["version"], xray["latest"], xray["newer"], xray["replaceable"]),
                         (OLD_XRAY, XRAY_TAG, True, True))
        self.assertEqual((lines[1]["ok"]["version"], lines[1]["ok"]["kept_previous"]),
                         (FRESH_XRAY, True))
        self.assertEqual(lines[2]["ok"]["version"], OLD_XRAY)
        self.assertEqual(lines[3]["ok"]["version"], FRESH_XRAY)  # and forward again
        self.assertEqual(sorted(p.name for p in self.cores.iterdir()),
                         ["geoip.dat", "geoip.dat.previous", "geosite.dat",
                          "geosite.dat.previous", "xray", "xray.previous"])

    def test_an_update_over_what_a_killed_update_left(self):
        self.stand_in.publish("xray", "v1.8.24", xray_files())
        self.assertIn("ok", self.get_core("xray"))
        old = {name: (self.cores / name).read_bytes() for name in ("xray", "geoip.dat")}
        # Killed after keeping the previous versions (hard links) and before installing: the
        # previous files are the current ones, and its temporary files are still there.
        for name in ("xray", "geoip.dat", "geosite.dat"):
            os.link(self.cores / name, self.cores / (name + ".previous"))
        (self.cores / ".xray.new-Ab3dEf").write_bytes(b"half a core")
        (self.cores / ".geoip.dat.previous.new").write_bytes(b"a link it made")
        self.stand_in.publish("xray", XRAY_TAG, xray_files("25.1.1"))
        self.assertEqual(self.get_core("xray")["ok"]["version"], FRESH_XRAY)
        self.assertEqual(sorted(p.name for p in self.cores.iterdir()),
                         ["geoip.dat", "geoip.dat.previous", "geosite.dat",
                          "geosite.dat.previous", "xray", "xray.previous"])
        self.assertEqual((self.cores / "xray.previous").read_bytes(), old["xray"])
        self.assertEqual((self.cores / "geoip.dat.previous").read_bytes(), old["geoip.dat"])
        self.assertEqual(self.invoker.call("use_previous_core", {"name": "xray"})["ok"]["version"],
                         OLD_XRAY)

    def test_two_fetches_at_once_take_turns(self):
        self.stand_in.publish("xray", "v1.8.24", xray_files())
        self.assertIn("ok", self.get_core("xray"))
        old_core = (self.cores / "xray").read_bytes()
        self.stand_in.publish("xray", XRAY_TAG, xray_files("25.1.1", serve="stall"))
        with EventSession(self.invoker) as first:
            first.send("get_core", {"name": "xray"}, async_call=True)
            first.wait_for(lambda line: line.get("payload", {}).get("stage") == "download")
            refused = self.invoker.calls(("get_core", {"name": "xray"}),
                                         ("use_previous_core", {"name": "xray"}), timeout=20)
            self.assertEqual(refused, [{"err": "xray is being fetched by another KVQ VPN process; "
                                               "try again when it is done"}] * 2)
            self.stand_in.released.set()
            done = first.wait_for(lambda line: line.get("id") == 1)
        self.assertEqual((done["ok"]["version"], done["ok"]["kept_previous"]), (FRESH_XRAY, True))
        self.assertEqual(sorted(p.name for p in self.cores.iterdir()),
                         ["geoip.dat", "geoip.dat.previous", "geosite.dat",
                          "geosite.dat.previous", "xray", "xray.previous"])
        self.assertEqual((self.cores / "xray.previous").read_bytes(), old_core)

    def test_a_rate_limited_lookup_says_when_it_resets_and_is_not_asked_again(self):
        reset = int(time.time()) + 600
        self.stand_in.answer_api(
            "xray", b'{"message": "API rate limit exceeded for 127.0.0.1."}', status=403,
            headers={"x-ratelimit-limit": "60", "x-ratelimit-remaining": "0",
                     "x-ratelimit-reset": str(reset)})
        local = time.localtime(reset)
        today = time.strftime("%F", local) == time.strftime("%F")
        sentence = ("the releases API's limit on lookups was reached; it resets at %s, and the "
                    "program does not ask again before then"
                    % time.strftime("%H:%M" if today else "%F %H:%M", local))
        lines = self.invoker.calls(("get_core", {"name": "xray"}), ("get_core", {"name": "xray"}),
                                   ("check_core_updates",))
        self.assertEqual(lines[0], {"err": "Could not get xray directly: " + sentence +
                                           ". Nothing was changed."})
        self.assertEqual(lines[1], lines[0])
        # mihomo's API is on the same host: its lookups count against the same limit.
        self.assertEqual([core["error"] for core in lines[2]["ok"]],
                         ["asked directly: " + sentence] * 2)
        self.assertEqual(self.stand_in.requests, [self.stand_in.api_path("xray")])

    def test_a_cores_folder_the_lookup_would_not_trust_is_never_written_to(self):
        cases = [("a link to a folder everyone can write to", 0o777, None,
                  "other users can write to %s")]
        if os.geteuid() == 0:
            cases.append(("a link to another user's folder", 0o755, 65534,
                          "%s belongs to another user (uid 65534)"))
        self.invoker.app_dir.mkdir(parents=True, exist_ok=True)
        for label, mode, owner, reason in cases:
            with self.subTest(label):
                target = self.folder / ("elsewhere-%o" % mode)
                target.mkdir()
                target.chmod(mode)
                if owner is not None:
                    os.chown(target, owner, -1)
                if self.cores.is_symlink():
                    self.cores.unlink()
                self.cores.symlink_to(target)
                self.stand_in.requests.clear()
                refusal = "a core in %s would not be used, since %s" % (
                    self.cores, reason % os.path.realpath(target))
                self.assertEqual(self.invoker.calls(("get_core", {"name": "xray"}),
                                                    ("use_previous_core", {"name": "xray"})), [
                    {"err": "Could not get xray: %s. Nothing was written there." % refusal},
                    {"err": "Could not use the previous version of xray: %s." % refusal}])
                self.assertEqual(list(target.iterdir()), [])
                self.assertEqual(stat.S_IMODE(target.stat().st_mode), mode)
                self.assertEqual(self.stand_in.requests, [], "a core was fetched to be run")

    def test_an_update_while_connected_goes_through_the_tunnel_and_waits_for_the_next_connect(self):
        self.stand_in.publish("xray", "v1.8.24", xray_files())
        self.assertEqual(self.get_core("xray")["ok"]["version"], OLD_XRAY)
        page = PageServer("page")
        self.addCleanup(page.stop)
        peer_tls = make_tls(self.folder / "peer-tls")
        peer = TrojanServer(self.folder, peer_tls, "fetch-secret", page.port)
        self.addCleanup(peer.stop)
        # The core trusts the peer's CA; the program's downloads trust the release stand-in's.
        self.invoker.env["SSL_CERT_FILE"] = str(peer_tls.ca_cert)
        self.assertFalse(port_open(61000) or port_open(61001), "the proxy ports are taken")
        self.stand_in.publish("xray", XRAY_TAG, xray_files("25.1.1"))
        with InvokeSession(self.invoker) as session:
            self.assertEqual(session.call("add_server", {"s": peer.link("Peer")}), {"ok": True})
            self.assertEqual(session.call("start", {"server": "localhost"}), {"ok": True})
            updated = session.call("get_core", {"name": "xray"})["ok"]
            self.assertEqual((updated["version"], updated["in_use"], updated["kept_previous"]),
                             (FRESH_XRAY, True, True))
            self.assertIn("Getting xray from its release pages through the running core's port "
                          "61001\n", self.invoker.log_text())
            # Without the peer the tunnel leads nowhere, though the stand-in still answers.
            peer.stop()
            before = snapshot(self.cores)
            answer = session.call("get_core", {"name": "xray"})
            self.assertTrue(answer["err"].startswith(
                "Could not get xray through the VPN: "), answer)
            self.assertEqual(snapshot(self.cores), before)
            session.call("stop")

    def test_a_core_on_path_is_never_replaced(self):
        shutil.copy2(Path(__file__).resolve().parents[1] / "standins" / "mihomo",
                     self.on_path / "mihomo")
        answer = self.get_core("mihomo")
        self.assertEqual(answer, {"err": "mihomo at %s belongs to the system or its package "
                                         "manager; the program does not replace it"
                                         % (self.on_path / "mihomo")})
        self.assertFalse(self.cores.exists())
        mihomo = self.invoker.call("check_core_updates")["ok"][1]
        self.assertEqual((mihomo["source"], mihomo["replaceable"], mihomo["latest"]),
                         ("path", False, None))
        self.assertEqual(self.invoker.call("use_previous_core", {"name": "xray"}),
                         {"err": "Could not use the previous version of xray: there is no "
                                 "previous version of xray."})


def zipfile_info(name):
    import zipfile
    info = zipfile.ZipInfo(name)
    info.external_attr = (stat.S_IFREG | 0o644) << 16
    return info


class EventSession:
    """kvq-invoke --events: calls go in as they are sent, every output line is read on a thread
    of its own."""

    def __init__(self, invoker):
        self.proc = subprocess.Popen([str(invoker.program), "--events"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                     env=invoker.env)
        self.lines = queue.Queue()
        self.seen = []  # lines read but not taken yet
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(json.loads(line))

    def send(self, name, args, async_call=False):
        self.proc.stdin.write(json.dumps({"cmd": name, "args": args, "async": async_call}) + "\n")
        self.proc.stdin.flush()

    def wait_for(self, wanted, timeout=20):
        """The first line not taken yet that `wanted` accepts, in output order."""
        for line in self.seen:
            if wanted(line):
                self.seen.remove(line)
                return line
        while True:
            line = self.lines.get(timeout=timeout)
            if wanted(line):
                return line
            self.seen.append(line)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
