"""The system-wide mode end to end, in a machine of the test's own (kvq_harness.system_world):
real pkexec and polkitd on a private system bus decide whether kvq-netguard may start for the
calling user, who runs as an unprivileged user in a cgroup of its own."""
import unittest

from kvq_harness import netguard_world as world
from kvq_harness import system_world

WORLD = None
REDIRECT, DNS = 61010, 61011


def setUpModule():
    reason = system_world.usable()
    if reason:
        raise unittest.SkipTest(reason)
    global WORLD
    WORLD = system_world.SystemWorld()


def tearDownModule():
    if WORLD is not None:
        WORLD.close()


class PkexecTest(unittest.TestCase):
    """pkexec starts the helper by the path the action names, as polkit's rule says."""

    def setUp(self):
        self.addCleanup(WORLD.polkit.set_rule, "YES")
        self.group = f"{WORLD.group_base}/user@{world.CALLER}.service/app.scope/pkexec-core"
        core_group = world.make_cgroup(self.group, world.CALLER)
        self.addCleanup(world.remove_cgroup, core_group)
        core = world.start_core(world.CALLER, core_group, REDIRECT, DNS)
        self.addCleanup(world.stop, core)
        self.before = world.ruleset()

    def test_the_rule_decides(self):
        enable = f"enable redirect={REDIRECT} dns={DNS} cgroup={self.group} udp=block\n"
        # pkexec's own status is 127 both when polkit says no and when nobody can be asked; only
        # its message tells them apart.
        for rule, answer, status, message in [
            ("YES", "ok", 0, ""),
            ("NO", "", 127, "Not authorized"),
            ("AUTH_ADMIN", "", 127, "authentication agent"),
        ]:
            with self.subTest(rule):
                WORLD.polkit.set_rule(rule)
                helper = WORLD.pkexec_helper()
                helper.stdin.write(enable.encode())
                helper.stdin.flush()
                self.assertEqual(helper.stdout.readline().decode().strip(), answer)
                if answer == "ok":
                    self.assertIn("table inet kvq_netguard_65534", world.ruleset())
                helper.stdin.close()
                self.assertEqual(helper.wait(timeout=10), status)
                self.assertIn(message, helper.stderr.read().decode())
                for stream in (helper.stdout, helper.stderr):
                    stream.close()
                self.assertEqual(world.ruleset(), self.before)


if __name__ == "__main__":
    unittest.main()
