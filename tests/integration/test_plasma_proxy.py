"""On a Plasma session set_proxy also points Plasma's own settings (kioslaverc, through the real
kwriteconfig5) at our ports and tells running programs to reload them; put back by unset_proxy or
by the guardian after the program was killed, kioslaverc's [Proxy Settings] and the GNOME
settings are the user's again, key for key."""
import unittest

from kvq_harness.plasma import USER_STATES
from kvq_harness.plasma_case import XRAY_PLASMA, PlasmaCase, run_guardian


class PlasmaProxyTest(PlasmaCase):
    def test_set_and_disconnect_in_both_modes(self):
        for label, user in USER_STATES.items():
            with self.subTest(label):
                gsettings, plasma, invoker = self.desktop(user)
                self.assertEqual(invoker.call("set_proxy"), {"ok": None})
                group = plasma.group()
                self.assertEqual({key: group[key] for key in XRAY_PLASMA}, XRAY_PLASMA)
                if user.get("ReversedException") == "true":
                    self.assertEqual(group["ReversedException"], "false")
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


if __name__ == "__main__":
    unittest.main()
