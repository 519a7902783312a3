"""set_proxy / unset_proxy against the real gsettings (keyfile back end in a temporary folder),
against a recording stand-in that shows the exact runs, and with no gsettings at all."""
import json
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from kvq_harness.invoke import Invoker
from kvq_harness.stub_programs import StubProgram, path_with
from kvq_harness.tampering import strace_works, tampered_run

SCHEMA = "org.gnome.system.proxy"


# The settings are read (and saved) first; every entry is written before the mode.
READ_RUN = ["list-recursively", SCHEMA]


def expected_set_runs(http_port, socks_port):
    runs = [READ_RUN]
    for kind, port in (("http", http_port), ("https", http_port), ("socks", socks_port)):
        runs += [["set", f"{SCHEMA}.{kind}", "host", "'127.0.0.1'"],
                 ["set", f"{SCHEMA}.{kind}", "port", str(port)]]
    return runs + [["set", SCHEMA, "mode", "manual"]]


# What the recording stand-in answers when read: the user's own settings, no proxy.
USER_LISTING = "".join(
    f"{SCHEMA}{suffix} {key} {value}\n"
    for suffix, key, value in ((".http", "host", "''"), (".http", "port", "8080"),
                               (".https", "host", "''"), (".https", "port", "0"),
                               (".socks", "host", "''"), (".socks", "port", "0"),
                               ("", "mode", "'none'"), ("", "autoconfig-url", "''"))).encode()


@unittest.skipUnless(shutil.which("gsettings"), "gsettings is not installed")
class RealGsettingsTest(unittest.TestCase):
    def setUp(self):
        self.config_home = Path(tempfile.mkdtemp(prefix="kvq-gsettings-"))
        self.invoker = Invoker({"GSETTINGS_BACKEND": "keyfile",
                                "XDG_CONFIG_HOME": str(self.config_home)})
        if self.get(SCHEMA, "mode") is None:
            self.skipTest("the GNOME proxy schemas are not installed")

    def tearDown(self):
        self.invoker.cleanup()
        shutil.rmtree(self.config_home, ignore_errors=True)

    def get(self, schema, key):
        proc = subprocess.run(["gsettings", "get", schema, key], env=self.invoker.env,
                              capture_output=True, text=True)
        return proc.stdout.strip() if proc.returncode == 0 else None

    def proxy_settings(self):
        values = {"mode": self.get(SCHEMA, "mode")}
        for kind in ("http", "https", "socks"):
            values[kind] = (self.get(f"{SCHEMA}.{kind}", "host"),
                            self.get(f"{SCHEMA}.{kind}", "port"))
        return values

    def assert_clean_log(self, first_line):
        log = self.invoker.log_text()  # each kvq-invoke run starts the day log afresh
        self.assertIn(first_line, log)
        self.assertNotIn("ERROR", log)

    def set(self, schema, key, value):
        subprocess.run(["gsettings", "set", schema, key, value], env=self.invoker.env, check=True)

    def test_set_in_both_modes_and_unset(self):
        before = self.proxy_settings()
        self.assertEqual(self.invoker.call("set_proxy"), {"ok": None})
        self.assert_clean_log("Setting system proxy")
        xray = {"mode": "'manual'", "http": ("'127.0.0.1'", "61001"),
                "https": ("'127.0.0.1'", "61001"), "socks": ("'127.0.0.1'", "61000")}
        self.assertEqual(self.proxy_settings(), xray)

        # The reset puts back what the user had, addresses included; the saved copy is gone.
        self.assertEqual(self.invoker.call("unset_proxy"), {"ok": None})
        self.assertEqual(self.proxy_settings(), before)
        self.assert_clean_log("Reseting system proxy")
        self.assertFalse((self.invoker.app_dir / "saved-proxy.json").exists())

        # Clash mode is read afresh and rewrites every port.
        self.assertEqual(self.invoker.calls(("enable_clash",), ("set_proxy",))[1], {"ok": None})
        self.assertEqual(self.proxy_settings(),
                         {"mode": "'manual'", "http": ("'127.0.0.1'", "61000"),
                          "https": ("'127.0.0.1'", "61000"), "socks": ("'127.0.0.1'", "61000")})


    def test_the_users_own_proxy_comes_back_and_one_changed_since_stays(self):
        self.set(SCHEMA, "mode", "'auto'")
        self.set(SCHEMA, "autoconfig-url", "'http://wpad.corp/proxy.pac'")
        self.set(f"{SCHEMA}.socks", "host", "'socks.corp'")
        self.set(f"{SCHEMA}.socks", "port", "1080")
        users = self.proxy_settings()
        self.invoker.call("set_proxy")
        saved = self.invoker.app_dir / "saved-proxy.json"
        self.assertEqual(saved.stat().st_mode & 0o777, 0o600)
        # A second set (another server) keeps the user's copy, not ours.
        self.invoker.call("set_proxy")
        self.assertEqual(self.invoker.call("unset_proxy"), {"ok": None})
        self.assertEqual(self.proxy_settings(), users)
        self.assertEqual(self.get(SCHEMA, "autoconfig-url"), "'http://wpad.corp/proxy.pac'")

        self.invoker.call("set_proxy")
        self.set(SCHEMA, "mode", "'manual'")
        for kind in ("http", "https", "socks"):
            self.set(f"{SCHEMA}.{kind}", "host", "'10.0.0.1'")
        changed = self.proxy_settings()
        self.assertEqual(self.invoker.call("unset_proxy"), {"ok": None})
        self.assertEqual(self.proxy_settings(), changed, "the user's newer proxy is theirs")

    @unittest.skipUnless(strace_works(), "strace cannot trace here")
    def test_the_users_own_proxy_comes_back_also_when_its_copy_could_not_be_saved(self):
        self.set(SCHEMA, "mode", "'auto'")
        self.set(SCHEMA, "autoconfig-url", "'http://wpad.corp/proxy.pac'")
        users = self.proxy_settings()
        self.invoker.call("get_new")  # config.json is there: the run writes only the saved copy
        calls = [json.dumps({"cmd": name, "args": {}}) for name in ("set_proxy", "unset_proxy")]
        # The saved copy's rename fails: the disk is full.
        run = tampered_run(self.invoker.program, calls, self.invoker.env,
                           "-e", "inject=rename:error=ENOSPC:when=1")
        self.assertEqual(run.stdout.split(), ['{"ok":null}'] * 2, run.stderr)
        self.assertIn("Could not save the system proxy settings", self.invoker.log_text())
        self.assertEqual(self.proxy_settings(), users)
        self.assertEqual(self.get(SCHEMA, "autoconfig-url"), "'http://wpad.corp/proxy.pac'")

    def test_without_the_proxy_schemas_both_commands_still_answer(self):
        # No schema folder anywhere: gsettings starts but refuses every key.
        self.invoker.env["XDG_DATA_DIRS"] = str(self.config_home / "no-schemas")
        self.invoker.env.pop("GSETTINGS_SCHEMA_DIR", None)
        for command, first_line in (("set_proxy", "Setting system proxy"),
                                    ("unset_proxy", "Reseting system proxy")):
            with self.subTest(command):
                self.assertEqual(self.invoker.call(command), {"ok": None})
                self.assert_clean_log(first_line)


class RecordedGsettingsTest(unittest.TestCase):
    def setUp(self):
        self.bin = Path(tempfile.mkdtemp(prefix="kvq-stubs-"))
        # Every run fails: the routines carry on regardless of the exit status.
        self.gsettings = StubProgram(self.bin, "gsettings",
                                     {**{" ".join(run): (b"", 1) for run in
                                         expected_set_runs(61001, 61000)[1:]},
                                      " ".join(READ_RUN): (USER_LISTING, 0)})
        self.invoker = Invoker({"PATH": path_with(self.bin)})

    def tearDown(self):
        self.invoker.cleanup()
        shutil.rmtree(self.bin, ignore_errors=True)

    def test_runs_in_order_by_mode(self):
        cases = [
            ("disable_clash", expected_set_runs(61001, 61000)),
            ("enable_clash", expected_set_runs(61000, 61000)),
        ]
        for mode_command, runs in cases:
            with self.subTest(mode_command):
                self.gsettings.clear()
                answers = self.invoker.calls((mode_command,), ("set_proxy",), ("unset_proxy",))
                self.assertEqual(answers[1:], [{"ok": None}, {"ok": None}])
                recorded = self.gsettings.runs()
                # The stand-in's settings never point at us: the reset only reads them.
                self.assertEqual([r["args"] for r in recorded], runs + [READ_RUN])
                # Nothing but the standard streams reaches the child.
                self.assertEqual([r["leaked_fds"] for r in recorded], [[]] * len(recorded))

    def test_a_non_boolean_clash_flag_means_xray_ports(self):
        self.invoker.write_config({"is_clash": "true", "new": False})
        self.assertEqual(self.invoker.call("set_proxy"), {"ok": None})
        self.assertEqual([r["args"] for r in self.gsettings.runs()],
                         expected_set_runs(61001, 61000))


class MissingGsettingsTest(unittest.TestCase):
    def setUp(self):
        self.empty = Path(tempfile.mkdtemp(prefix="kvq-empty-path-"))
        self.invoker = Invoker({"PATH": str(self.empty)})

    def tearDown(self):
        self.invoker.cleanup()
        shutil.rmtree(self.empty, ignore_errors=True)

    def test_commands_still_answer_and_log_the_failure(self):
        answers = self.invoker.calls(("set_proxy",), ("unset_proxy",), ("is_clash",))
        self.assertEqual(answers, [{"ok": None}, {"ok": None}, {"ok": False}])
        log = self.invoker.log_text()
        self.assertIn("Setting system proxy", log)
        self.assertRegex(log, r"ERROR: Could not set host: \S")
        # A tool that cannot start for the first entry is not tried for the rest.
        self.assertEqual(log.count("ERROR: Could not set host"), 1)
        self.assertNotIn("Could not set port", log)
        self.assertIn("Reseting system proxy", log)
        self.assertRegex(log, r"ERROR: Could not unset proxy: \S")


if __name__ == "__main__":
    unittest.main()
