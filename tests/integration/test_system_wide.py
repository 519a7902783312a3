"""The system-wide mode end to end, in a machine of the test's own (kvq_harness.system_world):
kvq-invoke runs as an unprivileged user in a cgroup of its own, real pkexec and polkitd on a
private system bus decide whether kvq-netguard may start, and a trojan tunnel is the only way to
the far side. With the mode on, a program that ignores every proxy setting reaches the far side
and its names through the tunnel while the LAN stays direct and other users are untouched;
however the mode ends, the machine's ruleset is as before and traffic goes its own way again."""
import os
import signal
import subprocess
import time
import unittest

from kvq_harness import netguard_world as world
from kvq_harness import system_world as sw
from kvq_harness.proxy_chain import wait_until

WORLD = None
REDIRECT, DNS = 61010, 61011
FAR_PAGE = f"http://{sw.FAR}:{sw.WEB_PORT}/"
DESKTOP_PROXY = "http://127.0.0.1:61001"
ANSWER_LIMIT = "KVQ_ANSWER_LIMIT_SECONDS"  # a test build's answer limit for permission


def setUpModule():
    global WORLD
    WORLD = sw.world_for_module()


def tearDownModule():
    if WORLD is not None:
        WORLD.close()


def direct_again():
    """Names are answered by the client's own resolver again."""
    return sw.lookup(world.CALLER, "far.test") == "192.0.2.99"


class PkexecTest(unittest.TestCase):
    """pkexec starts the helper by the path the action names, as polkit's rule says."""

    def setUp(self):
        self.addCleanup(WORLD.polkit.set_rule, "YES")
        self.group = f"{WORLD.group_base}/user@{world.CALLER}.service/app.scope/pkexec-core"
        core_group = world.make_cgroup(self.group, world.CALLER)
        self.addCleanup(sw.remove_group, core_group)
        core = world.start_core(world.CALLER, core_group, REDIRECT, DNS)
        self.addCleanup(world.stop, core)
        self.before = world.ruleset()

    def through_pkexec(self, argument, resolved="direct"):
        """Starts the helper through pkexec with `argument` and asks it to enable: its answer,
        the ruleset meanwhile, and pkexec's status and message once its input is closed."""
        helper = WORLD.pkexec_helper(argument=argument)
        helper.stdin.write(f"enable redirect={REDIRECT} dns={DNS} cgroup={self.group} "
                           f"udp=block resolved={resolved}\n".encode())
        helper.stdin.flush()
        answer = helper.stdout.readline().decode().strip()
        rules = world.ruleset()
        helper.stdin.close()
        status = helper.wait(timeout=10)
        message = helper.stderr.read().decode()
        for stream in (helper.stdout, helper.stderr):
            stream.close()
        self.assertEqual(world.ruleset(), self.before)
        return answer, rules, status, message

    def test_the_rule_decides(self):
        # pkexec's own status is 127 both when polkit says no and when nobody can be asked; only
        # its message tells them apart.
        for rule, answer, status, message in [
            ("YES", "ok", 0, ""),
            ("NO", "", 127, "Not authorized"),
            ("AUTH_ADMIN", "", 127, "authentication agent"),
        ]:
            with self.subTest(rule):
                WORLD.polkit.set_rule(rule)
                seen = self.through_pkexec("--caller")
                self.assertEqual(seen[0], answer)
                if answer == "ok":
                    self.assertIn(f"table inet kvq_netguard_{world.CALLER}", seen[1])
                self.assertEqual(seen[2], status)
                self.assertIn(message, seen[3])

    def test_every_users_lookups_need_the_administrator(self):
        # systemd-resolved's lookups are every user's: the user's own action never carries them,
        # and --resolver always goes to the action that asks for the administrator, whatever
        # the user's own action allows.
        resolver_rules = f"meta skuid {WORLD.resolver_uid} "
        refused = "error carrying systemd-resolved's lookups needs the administrator's consent"
        for label, rule, resolver_rule, argument, resolved, answer in [
            ("the user's action asked to carry them", "YES", "YES", "--caller", "carry", refused),
            ("the user's action", "YES", "YES", "--caller", "direct", "ok"),
            ("the administrator refused", "YES", "NO", "--resolver", "carry", ""),
            ("no administrator to ask", "YES", "AUTH_ADMIN", "--resolver", "carry", ""),
            ("the administrator agreed", "NO", "YES", "--resolver", "carry", "ok"),
        ]:
            with self.subTest(label):
                WORLD.polkit.set_rule(rule, resolver_rule)
                seen_answer, rules, status, message = self.through_pkexec(argument, resolved)
                self.assertEqual(seen_answer, answer, message)
                self.assertEqual(resolver_rules in rules, label == "the administrator agreed")
                self.assertEqual(status, 0 if answer else 127)


class ProgramTest(unittest.TestCase):
    def setUp(self):
        self.before = world.ruleset()

    def program(self):
        program = sw.Program(WORLD)
        self.addCleanup(program.close)
        return program

    def assert_serving_for_all(self, program):
        self.assertEqual(program.start(), {"ok": True})
        state = program.connection()
        self.assertTrue(state["serving"], state)
        self.assertTrue(state["all_programs"], state)
        self.assertIsNone(state["all_programs_problem"])
        # systemd-resolved's lookups are not carried unless asked for: the page says so.
        self.assertTrue(state["resolved_direct"], state)
        self.assertNotEqual(world.ruleset(), self.before)

    def assert_ended(self):
        """The table is gone and names go to the client's own resolver again, within a second
        (twice that for a busy machine)."""
        self.assertTrue(wait_until(lambda: world.ruleset() == self.before, 2),
                        "the helper's table is still there")
        self.assertTrue(wait_until(direct_again, 2), "traffic does not go its own way again")

    def test_traffic_of_all_programs(self):
        program = self.program()
        self.assert_serving_for_all(program)
        questions = WORLD.questions
        caller, other = world.CALLER, world.OTHER_USER
        for label, seen, expected in [
            ("curl ignoring the proxy", lambda: sw.curl(caller, FAR_PAGE, "--noproxy", "*"),
             sw.PAGE),
            ("a raw socket", lambda: sw.probe(caller, "tcp", sw.FAR, sw.WEB_PORT),
             "reply:" + sw.PAGE),
            ("a name", lambda: sw.lookup(caller, "far.test"), sw.FAR),
            ("the LAN, directly", lambda: sw.probe(caller, "tcp", sw.LAN, sw.LAN_PORT),
             "reply:lan"),
            ("QUIC", lambda: sw.probe(caller, "udp", sw.FAR, 443), "refused"),
            ("global IPv6", lambda: sw.probe(caller, "tcp", sw.FAR_IPV6, 80), "refused"),
            ("another user's", lambda: sw.curl(other, FAR_PAGE, "--noproxy", "*", max_time=2),
             "curl 28"),
        ]:
            with self.subTest(label):
                self.assertEqual(seen(), expected)
        time.sleep(0.2)  # a question that reached the client's resolver has been counted
        self.assertEqual(WORLD.questions, questions, WORLD.question_log)
        # Another user's names still go to the client's resolver.
        self.assertEqual(sw.lookup(other, "far.test"), "192.0.2.99")

    def test_a_server_whose_first_address_is_dead(self):
        # The core is pinned to an address while the mode is on: it must be the one that answers,
        # not merely the resolver's first.
        self.assertEqual(sw.lookup(world.CALLER, sw.TWO_ADDRESSES), sw.BLACK_HOLE)
        program = self.program()
        link = WORLD.share_link("Two addresses", host=sw.TWO_ADDRESSES)
        self.assertEqual(program.call("add_server", {"s": link}), {"ok": True})
        self.assertEqual(program.call("start", {"server": sw.TWO_ADDRESSES}), {"ok": True})
        self.assertTrue(program.connection()["all_programs"], program.connection())
        self.assertEqual(sw.curl(world.CALLER, FAR_PAGE, "--noproxy", "*"), sw.PAGE)

    def test_a_switch_keeps_the_helper_and_its_table(self):
        # Another server on the same local ports: the helper is asked to replace its table, never
        # ended and started again (which would leave programs direct in between, and ask for
        # permission again).
        program = self.program()
        link = WORLD.share_link("Two addresses", host=sw.TWO_ADDRESSES)
        self.assertEqual(program.call("add_server", {"s": link}), {"ok": True})
        self.assert_serving_for_all(program)
        helpers = sw.children_running(program.session.proc.pid, world.HELPER)
        self.assertEqual(program.call("start", {"server": sw.TWO_ADDRESSES}), {"ok": True})
        state = program.connection()
        self.assertTrue(state["all_programs"], state)
        self.assertEqual(sw.children_running(program.session.proc.pid, world.HELPER), helpers)
        self.assertEqual(sw.curl(world.CALLER, FAR_PAGE, "--noproxy", "*"), sw.PAGE)

    def test_systemd_resolveds_lookups_when_asked_for(self):
        # Turned on in the settings, each connect asks for the administrator's consent.
        self.addCleanup(WORLD.polkit.set_rule, "YES")
        resolver_rules = f"meta skuid {WORLD.resolver_uid} "
        for label, resolver_rule, carried, problem in [
            ("the administrator agreed", "YES", True, None),
            ("the administrator refused", "NO", False,
             "the administrator did not allow carrying systemd-resolved's lookups"),
        ]:
            with self.subTest(label), sw.Program(WORLD) as program:
                WORLD.polkit.set_rule("YES", resolver_rule)
                self.assertEqual(program.call("enable_system_wide_resolved"), {"ok": None})
                self.assertEqual(program.start(), {"ok": True})
                state = program.connection()
                self.assertEqual(state["all_programs"], carried, state)
                self.assertEqual(resolver_rules in world.ruleset(), carried)
                self.assertFalse(state["resolved_direct"], state)
                if problem:
                    self.assertIn(problem, state["all_programs_problem"] or "")

    def test_server_tests_measure_the_servers_themselves(self):
        # A server only the tunnel reaches: measured directly, as the delay tests always are,
        # it cannot answer. Were the test's connections redirected, both would stand at once.
        program = self.program()
        far_only = (f"trojan://{sw.PASSWORD}@{sw.FAR}:{sw.GREETING_PORT}?security=tls"
                    "&sni=vpn.test#Far%20only")
        self.assertEqual(program.call("add_server", {"s": far_only}), {"ok": True})
        self.assert_serving_for_all(program)
        records = program.call("test_servers", {"timeout": 2})["ok"]
        speeds = {record["domain"]: record["speed"] for record in records}
        self.assertGreater(speeds["vpn.test"], 0, records)
        self.assertEqual(speeds[sw.FAR], -1, records)

    def test_endings(self):
        def stop(program):
            self.assertEqual(program.call("stop"), {"ok": None})
            self.assertEqual(world.ruleset(), self.before)  # before stop answers

        def quit(program):
            program.session.proc.stdin.close()  # the table goes whether or not it has ended yet

        def kill_core(program):
            for pid in sw.cgroup_pids(program.core_group):
                os.kill(pid, signal.SIGKILL)

        def kill_program(program):
            program.session.proc.kill()
            program.session.proc.wait()

        for label, end in [("stop", stop), ("quit", quit), ("the core killed", kill_core),
                           ("kvq-invoke killed", kill_program)]:
            with self.subTest(label), sw.Program(WORLD) as program:
                self.assert_serving_for_all(program)
                end(program)
                self.assert_ended()
                self.assertTrue(program.core_gone(), "the core is still running")
                if label == "quit":
                    self.assertEqual(program.session.proc.wait(timeout=30), 0)
                if label == "the core killed":
                    # Once the loss is settled, the mode is off with it.
                    self.assertTrue(wait_until(lambda: not program.connection()["all_programs"],
                                               2), program.connection())
                    self.assertFalse(program.connection()["serving"])

    def test_the_helper_killed(self):
        program = self.program()
        self.assert_serving_for_all(program)
        helpers = sw.children_running(program.session.proc.pid, world.HELPER)
        self.assertEqual(len(helpers), 1)
        os.kill(helpers[0], signal.SIGKILL)
        self.assert_ended()
        self.assertTrue(wait_until(lambda: not program.connection()["all_programs"], 2))
        state = program.connection()
        self.assertTrue(state["serving"], state)
        self.assertIn("helper stopped", state["all_programs_problem"])
        self.assertEqual(sw.curl(world.CALLER, FAR_PAGE, "-x", DESKTOP_PROXY), sw.PAGE)

    def test_when_the_mode_cannot_be_turned_on(self):
        empty = WORLD.folder / "not-a-helper"
        empty.write_text("")
        empty.chmod(0o644)

        def missing_helper(program):
            subprocess.run(["mount", "--bind", str(empty), str(world.HELPER)], check=True)
            self.addCleanup(subprocess.run, ["umount", str(world.HELPER)], check=True)

        def nobody_answers(program):
            # pkexec waits for the dialog and ignores its closed input: at the answer limit it
            # is ended, and the connection goes on without the mode.
            WORLD.polkit.set_rule("AUTH_ADMIN")
            agent = sw.agent_never_answering(program.session.proc.pid)
            self.addCleanup(os.close, agent.terminal)
            self.addCleanup(world.stop, agent)

        self.addCleanup(WORLD.polkit.set_rule, "YES")
        for label, prepare, problem in [
            ("refused", lambda program: WORLD.polkit.set_rule("NO"), "you did not allow it"),
            ("no agent", lambda program: WORLD.polkit.set_rule("AUTH_ADMIN"),
             "no authentication agent"),
            ("nobody answers", nobody_answers, "permission to send all programs through KVQ VPN "
             "was not answered in time"),
            ("missing helper", missing_helper, "kvq-netguard is missing"),
        ]:
            with self.subTest(label), sw.Program(WORLD, env={ANSWER_LIMIT: "1"}) as program:
                prepare(program)
                started = program.start()
                self.assertEqual(sw.children_running(program.session.proc.pid, "/usr/bin/pkexec"), [])
                state = program.connection()
                self.assertEqual(started, {"ok": True}, state)
                self.assertTrue(state["serving"], state)
                self.assertFalse(state["all_programs"], state)
                self.assertIn(problem, state["all_programs_problem"] or "")
                self.assertTrue(state["all_programs_problem"].endswith("."))
                self.assertEqual(world.ruleset(), self.before)
                self.assertEqual(sw.curl(world.CALLER, FAR_PAGE, "-x", DESKTOP_PROXY), sw.PAGE)


if __name__ == "__main__":
    unittest.main()
