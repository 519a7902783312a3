"""The kill switch in the system-wide world (kvq_harness.system_world): a connection made with the
system-wide mode and the kill switch on whose core is killed blocks every direct connection of
the caller's (refused at once, not timed out), its names too, while the LAN stays reachable; the
program starts the core again by itself and traffic flows through the tunnel again without any
call. Disconnect ends the block, and so does the program's death: the ruleset is as before."""
import os
import signal
import unittest

from kvq_harness import netguard_world as world
from kvq_harness import system_world as sw
from kvq_harness.proxy_chain import wait_until

WORLD = None
FAR_PAGE = f"http://{sw.FAR}:{sw.WEB_PORT}/"


def setUpModule():
    global WORLD
    WORLD = sw.world_for_module()


def tearDownModule():
    if WORLD is not None:
        WORLD.close()


class KillSwitchTest(unittest.TestCase):
    def setUp(self):
        self.before = world.ruleset()
        self.program = sw.Program(WORLD)
        self.addCleanup(self.program.close)
        self.assertEqual(self.program.call("enable_kill_switch"), {"ok": None})
        self.assertEqual(self.program.start(), {"ok": True})
        state = self.program.connection()
        self.assertTrue(state["serving"] and state["all_programs"], state)
        self.assertFalse(state["blocked"], state)

    def kill_core(self):
        pids = sw.cgroup_pids(self.program.core_group)
        self.assertTrue(pids)
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        self.assertTrue(wait_until(lambda: self.program.connection()["blocked"], 5),
                        self.program.connection())

    def test_core_killed_blocks_then_the_connection_comes_back_by_itself(self):
        allow = sw.cores_cannot_start(WORLD, self)
        self.kill_core()
        state = self.program.connection()
        self.assertFalse(state["serving"], state)
        caller = world.CALLER
        for label, seen, expected in [
            ("direct TCP to the far host", lambda: sw.probe(caller, "tcp", sw.FAR, sw.WEB_PORT),
             "refused"),
            ("DNS to the client's resolver", lambda: sw.probe(caller, "udp", sw.VPN, 53),
             "refused"),
            ("a name", lambda: sw.lookup(caller, "far.test"), ""),
            ("the LAN", lambda: sw.probe(caller, "tcp", sw.LAN, sw.LAN_PORT), "reply:lan"),
        ]:
            with self.subTest(label):
                self.assertEqual(seen(), expected)
        # Another user's traffic is none of the helper's business.
        self.assertEqual(sw.lookup(world.OTHER_USER, "far.test"), "192.0.2.99")
        allow()
        self.assertTrue(wait_until(lambda: self.program.connection()["serving"], 15),
                        self.program.connection())
        state = self.program.connection()
        self.assertFalse(state["blocked"], state)
        self.assertTrue(state["all_programs"], state)
        self.assertEqual(sw.curl(caller, FAR_PAGE, "--noproxy", "*"), sw.PAGE)
        self.assertEqual(sw.lookup(caller, "far.test"), sw.FAR)

    def test_a_switch_blocks_in_between_and_redirects_again(self):
        link = WORLD.share_link("Two addresses", host=sw.TWO_ADDRESSES)
        self.assertEqual(self.program.call("add_server", {"s": link}), {"ok": True})
        self.assertEqual(self.program.call("start", {"server": sw.TWO_ADDRESSES}), {"ok": True})
        state = self.program.connection()
        self.assertTrue(state["serving"] and state["all_programs"], state)
        self.assertFalse(state["blocked"], state)
        self.assertNotIn("caller_blocked", world.ruleset())
        self.assertEqual(sw.curl(world.CALLER, FAR_PAGE, "--noproxy", "*"), sw.PAGE)
        self.assertIn("All programs are blocked while the proxy core is down",
                      self.program.home.log_text())

    def test_disconnect_ends_the_block(self):
        sw.cores_cannot_start(WORLD, self)
        self.kill_core()
        self.assertEqual(self.program.call("stop"), {"ok": None})
        self.assertEqual(world.ruleset(), self.before)
        state = self.program.connection()
        self.assertFalse(state["blocked"] or state["serving"] or state["connecting"], state)
        self.assertEqual(sw.lookup(world.CALLER, "far.test"), "192.0.2.99")

    def test_the_programs_death_ends_the_block(self):
        sw.cores_cannot_start(WORLD, self)
        self.kill_core()
        self.program.session.proc.kill()
        self.program.session.proc.wait()
        self.assertTrue(wait_until(lambda: world.ruleset() == self.before, 2),
                        "the helper's table is still there")

    def test_the_helper_gone_ends_the_block_as_a_loss(self):
        # No block is possible without the helper: the connection ends as lost, and says why.
        sw.cores_cannot_start(WORLD, self)
        self.kill_core()
        helpers = sw.children_running(self.program.session.proc.pid, world.HELPER)
        self.assertEqual(len(helpers), 1)
        os.kill(helpers[0], signal.SIGKILL)
        self.assertTrue(wait_until(lambda: not self.program.connection()["blocked"], 10),
                        self.program.connection())
        state = self.program.connection()
        self.assertFalse(state["serving"] or state["connecting"], state)
        self.assertIn("The connection was lost", state["problem"] or "")
        self.assertIn("helper stopped", state["all_programs_problem"] or "")
        self.assertEqual(world.ruleset(), self.before)


if __name__ == "__main__":
    unittest.main()
