"""On a Plasma session set_proxy also points Plasma's own settings (kioslaverc, through the real
kwriteconfig5) at our ports and tells running programs to reload them; put back by unset_proxy or
by the guardian after the program was killed, kioslaverc's [Proxy Settings] and the GNOME
settings are the user's again, key for key. A write that fails, does not take or hangs is a
failure the page is told about, and the user's saved copy stays until everything is back."""
import json
import tempfile
import unittest
from pathlib import Path

from kvq_harness.plasma import USER_STATES, misbehaving_tools
from kvq_harness.plasma_case import (LOOPBACK, XRAY_PLASMA, PlasmaCase,
                                     exceptions_while_connected, run_guardian)

SAVED = "saved-proxy.json"


class PlasmaProxyTest(PlasmaCase):
    def test_set_and_disconnect_in_both_modes(self):
        for label, user in USER_STATES.items():
            with self.subTest(label):
                gsettings, plasma, invoker = self.desktop(user)
                invoker.env["NO_PROXY"] = " .corp,10.0.0.0/8 "
                self.assertEqual(invoker.call("set_proxy"), {"ok": None})
                group = plasma.group()
                self.assertEqual({key: group[key] for key in XRAY_PLASMA}, XRAY_PLASMA)
                if user.get("ReversedException") == "true":
                    self.assertEqual(group["ReversedException"], "false")
                # Loopback stays local while the user has no exceptions of their own.
                self.assertEqual(group["NoProxyFor"],
                                 exceptions_while_connected(user, invoker.env))
                self.assertEqual(gsettings.mode(), "'manual'")
                self.assertEqual(plasma.reloads(), 1)
                self.assertEqual(invoker.call("unset_proxy"), {"ok": None})
                self.assert_users_own(gsettings, plasma, user)
                self.assertEqual(plasma.reloads(), 2)
                self.assertFalse((invoker.app_dir / "saved-proxy.json").exists())
                self.assertNotIn("ERROR", invoker.log_text())

        gsettings, plasma, invoker = self.desktop(USER_STATES["PAC"])
        self.assertEqual(invoker.calls(("enable_clash",), ("set_proxy",))[1], {"ok": None})
        self.assertEqual([plasma.read(key) for key in ("httpProxy", "httpsProxy", "socksProxy")],
                         ["http://127.0.0.1 61000"] * 2 + ["socks://127.0.0.1 61000"])
        invoker.call("unset_proxy")
        self.assert_users_own(gsettings, plasma, USER_STATES["PAC"])

    def test_a_copy_saved_by_an_earlier_version_still_restores(self):
        # That version kept no NoProxyFor: the user's stays as it is, and a connect over such
        # a copy adds the loopback list and takes it away again.
        for label, user in (("none", USER_STATES["PAC"]),
                            ("their own", {**USER_STATES["PAC"], "NoProxyFor": ".corp"})):
            for then in ("unset_proxy", "set_proxy"):
                with self.subTest(label, then=then):
                    gsettings, plasma, invoker = self.desktop(user)
                    invoker.call("set_proxy")
                    saved_file = invoker.app_dir / SAVED
                    saved = json.loads(saved_file.read_text())
                    del saved["kde"]["NoProxyFor"]
                    saved_file.write_text(json.dumps(saved))
                    # As that version left kioslaverc: the user's own NoProxyFor.
                    if "NoProxyFor" in user:
                        plasma.write({"NoProxyFor": user["NoProxyFor"]})
                    else:
                        plasma.write_deleted("NoProxyFor")
                    if then == "set_proxy":
                        invoker.call("set_proxy")
                        self.assertEqual(plasma.read("NoProxyFor"),
                                         user.get("NoProxyFor", LOOPBACK))
                    self.assertEqual(invoker.call("unset_proxy"), {"ok": None})
                    self.assert_users_own(gsettings, plasma, user)
                    self.assertFalse(saved_file.exists())

    def test_a_proxy_the_user_set_since_stays_theirs(self):
        gsettings, plasma, invoker = self.desktop(USER_STATES["PAC"])
        invoker.call("set_proxy")
        plasma.write({"httpProxy": "http://10.0.0.1 8080"})
        changed = plasma.group()
        invoker.call("unset_proxy")
        # The entries still ours go back; the type and the user's new entry stay.
        self.assertEqual(plasma.group(), {key: value for key, value in changed.items()
                                          if key not in ("httpsProxy", "socksProxy")})

    def test_the_guardian_puts_the_users_settings_back_after_the_program_is_killed(self):
        for label, user in USER_STATES.items():
            with self.subTest(label):
                gsettings, plasma, invoker = self.desktop(user)
                invoker.call("set_proxy")
                saved = (invoker.app_dir / "saved-proxy.json").read_text()
                self.assertEqual(run_guardian(invoker.env, saved), 0)
                self.assert_users_own(gsettings, plasma, user)

    def test_a_put_back_that_does_not_take_keeps_the_saved_copy_until_it_does(self):
        for mode in ("fail", "ignore", "hang"):
            with self.subTest(mode):
                tools = misbehaving_tools(Path(tempfile.mkdtemp(prefix="kvq-tools-")))
                gsettings, plasma, invoker = self.desktop(USER_STATES["PAC"], tools=tools)
                self.assertEqual(invoker.call("set_proxy"), {"ok": None})
                (tools / "mode").write_text(mode)
                answer = invoker.call("unset_proxy")
                self.assertIn("could not all be put back", answer.get("err", ""))
                self.assertTrue((invoker.app_dir / SAVED).exists())
                self.assertEqual(plasma.group()["ProxyType"], "1")
                self.assertIn("ERROR: Could not change Plasma's proxy settings", invoker.log_text())
                (tools / "mode").unlink()
                self.assertEqual(invoker.call("unset_proxy"), {"ok": None})
                self.assert_users_own(gsettings, plasma, USER_STATES["PAC"])
                self.assertFalse((invoker.app_dir / SAVED).exists())

    def test_settings_that_could_not_be_put_back_as_they_are_are_left_alone(self):
        user = "[Proxy Settings]\nProxyType=2\nProxy Config Script=http://wpad.corp/proxy.pac\n"
        cases = {
            "locked group": (user.replace("]\n", "][$i]\n", 1), "locked"),
            "marked for expansion": (user + "httpProxy[$e]=http://$HOSTNAME 3128\n", "expansion"),
            "not UTF-8": (user + "httpProxy=http://caf\xe9 3128\n", "UTF-8"),
            "too long for an argument": (user + "httpProxy=http://" + "a" * 140000 + " 1\n",
                                         "too long"),
        }
        for label, (text, reason) in cases.items():
            with self.subTest(label):
                gsettings, plasma, invoker = self.desktop({})
                plasma.file.write_bytes(text.encode("latin-1"))
                answer = invoker.call("set_proxy")
                self.assertIn(reason, answer.get("err", ""))
                self.assertIn("Set the proxy by hand", answer["err"])
                self.assertIn("127.0.0.1 port 61001", answer["err"])
                self.assertEqual(plasma.file.read_bytes(), text.encode("latin-1"))
                self.assertEqual(gsettings.mode(), "'manual'")
                self.assertEqual(invoker.call("unset_proxy"), {"ok": None})
                self.assertEqual(plasma.file.read_bytes(), text.encode("latin-1"))
                self.assertEqual(self.gnome(gsettings), self.gnome_user)


if __name__ == "__main__":
    unittest.main()
