"""kvq-netguard, the system-wide mode's root helper, as root in a network namespace of the test's
own: who may start it, the requests it refuses without changing anything, what its table does to
the caller's, the core's and another user's traffic, and that its table is gone the moment it
ends, however it ends."""
import os
import subprocess
import unittest

from kvq_harness import netguard_world as world

REDIRECT, DNS = 61010, 61011
RESOLVER = None  # systemd-resolved's user

# One connection or datagram made by a user. It prints "reply:DATA" when something answered (on
# this namespace's loopback: the core stand-in), "refused" when the attempt failed at once as the
# table refuses it (a reset, or a datagram the kernel would not send), and "direct" when it went
# out of the namespace's way out, where nothing answers.
PROBE = r"""
import errno, socket, sys
kind, host, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
family = socket.AF_INET6 if ":" in host else socket.AF_INET
s = socket.socket(family, socket.SOCK_STREAM if kind == "tcp" else socket.SOCK_DGRAM)
s.settimeout(2)  # time enough for the core stand-in on a busy machine
try:
    s.connect((host, port))
    if kind == "udp":
        s.send(b"q")
    print("reply:" + s.recv(64).decode(), flush=True)
except (ConnectionRefusedError, PermissionError):
    print("refused", flush=True)
except (socket.timeout, OSError) as e:
    print("direct" if isinstance(e, socket.timeout) or e.errno == errno.EHOSTUNREACH
          else "error:" + errno.errorcode.get(e.errno, str(e.errno)), flush=True)
"""


def setUpModule():
    reason = world.usable()
    if reason:
        raise unittest.SkipTest(reason)
    world.enter()
    global RESOLVER
    RESOLVER = world.resolver_user()
    subprocess.run(["ip", "-6", "addr", "add", "2001:db8:1::1/64", "dev", "out0", "nodad"],
                   check=True)
    subprocess.run(["ip", "-6", "route", "add", "default", "via", "2001:db8:1::2"], check=True)


class NetguardTest(unittest.TestCase):
    def setUp(self):
        base = f"kvq-netguard-test-{os.getpid()}"
        self.cgroup = f"{base}/user@{world.CALLER}.service/core.scope"
        self.core_group = world.make_cgroup(self.cgroup, world.CALLER)
        self.addCleanup(world.remove_cgroup, self.core_group)
        self.core = world.start_core(world.CALLER, self.core_group, REDIRECT, DNS)
        self.addCleanup(world.stop, self.core)
        self.before = world.ruleset()

    def helper(self, **kwargs):
        helper = world.Helper(**kwargs)
        self.addCleanup(helper.finish)
        return helper

    def enable(self, redirect=REDIRECT, dns=DNS, cgroup=None, udp="block", resolved="direct"):
        return (f"enable redirect={redirect} dns={dns} cgroup={cgroup or self.cgroup} udp={udp} "
                f"resolved={resolved}")

    def probe(self, uid, kind, host, port, cgroup=None):
        proc = world.run_as(uid, cgroup, PROBE, kind, host, port)
        out = proc.communicate(timeout=10)[0].strip()
        return out

    def test_starts_only_as_root_under_pkexec_for_a_user(self):
        for label, kwargs in {
            "not root": {"uid": world.CALLER},
            "not under pkexec": {"pkexec_uid": None},
            "for root": {"pkexec_uid": 0},
            # pkexec picks the polkit action by the first argument: none, or another, has none
            "without its argument": {"argument": None},
            "with another argument": {"argument": "--all"},
        }.items():
            with self.subTest(label):
                helper = self.helper(**kwargs)
                self.assertEqual(helper.proc.wait(timeout=10), 2)
                self.assertIn(b"kvq-netguard: ", helper.proc.stderr.read())
                self.assertEqual(world.ruleset(), self.before)

    def test_refused_requests_change_nothing(self):
        # Ports that are held, but not by the caller's core in its cgroup.
        root_core = world.start_core(0, None, 61020, 61021)
        self.addCleanup(world.stop, root_core)
        stray = world.start_core(world.CALLER, None, 61022, 61023)
        self.addCleanup(world.stop, stray)
        not_callers = world.make_cgroup(f"kvq-netguard-test-{os.getpid()}/other", world.OTHER_USER)
        self.addCleanup(world.remove_cgroup, not_callers)
        hostile = [
            b"enable " + b"a" * 100_000,
            b"flush ruleset",
            b"enable redirect=61010 dns=61011 cgroup=x udp=block; flush ruleset",
            self.enable(redirect=70000).encode(),
            self.enable(cgroup='a" return; flush ruleset; "').encode(),
            self.enable(cgroup="../../..").encode(),
            self.enable(redirect=61020, dns=61021).encode(),   # root's
            self.enable(redirect=61022, dns=61023).encode(),   # the caller's, outside the cgroup
            self.enable(redirect=61030).encode(),              # nobody's
            self.enable(dns=61022).encode(),                   # TCP only
            self.enable(cgroup=f"kvq-netguard-test-{os.getpid()}/other").encode(),
            self.enable(cgroup=f"kvq-netguard-test-{os.getpid()}/missing").encode(),
            # every user's lookups, without the administrator's consent (--resolver)
            self.enable(resolved="carry").encode(),
        ]
        helper = self.helper()
        for rules_before in (self.before, None):
            if rules_before is None:  # and again while a table is in place
                self.assertEqual(helper.ask(self.enable()), "ok")
                rules_before = world.ruleset()
                self.assertNotEqual(rules_before, self.before)
            for line in hostile:
                with self.subTest(line[:80]):
                    self.assertTrue(helper.ask(line).startswith("error "))
                    self.assertEqual(world.ruleset(), rules_before)
        self.assertEqual(helper.ask("disable"), "ok")
        self.assertEqual(world.ruleset(), self.before)

    def test_the_callers_traffic_goes_to_the_core_and_nobody_elses(self):
        helper = self.helper()
        self.assertEqual(helper.ask(self.enable()), "ok")
        caller, core, other = world.CALLER, world.CALLER, world.OTHER_USER
        for label, uid, cgroup, kind, host, port, expected in [
            ("the caller's TCP", caller, None, "tcp", "203.0.113.7", 80, "reply:core"),
            ("the caller's DNS", caller, None, "udp", "203.0.113.53", 53, "reply:dns:q"),
            ("the caller's DNS on the LAN", caller, None, "udp", "192.168.1.1", 53, "reply:dns:q"),
            ("the caller's DNS over TCP", caller, None, "tcp", "192.168.1.1", 53, "reply:dns-tcp"),
            ("the caller's QUIC", caller, None, "udp", "203.0.113.7", 443, "refused"),
            ("the caller's other UDP", caller, None, "udp", "203.0.113.7", 3478, "refused"),
            ("the caller's global IPv6", caller, None, "tcp", "2001:db8:2::7", 80, "refused"),
            ("the caller's LAN", caller, None, "tcp", "192.168.1.1", 80, "direct"),
            ("the core's own", core, self.core_group, "tcp", "203.0.113.7", 80, "direct"),
            ("the core's own DNS", core, self.core_group, "udp", "203.0.113.53", 53, "direct"),
            ("another user's", other, None, "tcp", "203.0.113.7", 80, "direct"),
            ("another user's QUIC", other, None, "udp", "203.0.113.7", 443, "direct"),
            ("root's", 0, None, "tcp", "203.0.113.7", 80, "direct"),
            # systemd-resolved asks upstream on everyone's behalf: left alone unless asked for
            ("systemd-resolved's DNS", RESOLVER, None, "udp", "203.0.113.53", 53, "direct"),
        ]:
            with self.subTest(label):
                self.assertEqual(self.probe(uid, kind, host, port, cgroup), expected)

    def test_systemd_resolved_goes_only_with_the_administrators_consent(self):
        # The helper started under the action that asks for the administrator's password.
        helper = self.helper(argument="--resolver")
        self.assertEqual(helper.ask(self.enable()), "ok")
        resolver_rules = f"meta skuid {RESOLVER}"
        self.assertNotIn(resolver_rules, world.ruleset())  # not asked for: direct
        self.assertEqual(self.probe(RESOLVER, "udp", "203.0.113.53", 53), "direct")
        self.assertEqual(helper.ask(self.enable(resolved="carry")), "ok")
        self.assertIn(resolver_rules, world.ruleset())
        for label, kind, host, port, expected in [
            ("DNS", "udp", "203.0.113.53", 53, "reply:dns:q"),
            ("DNS over TCP", "tcp", "203.0.113.53", 53, "reply:dns-tcp"),
            ("DNS over TLS", "tcp", "203.0.113.53", 853, "refused"),
            ("other traffic", "tcp", "203.0.113.7", 80, "direct"),
        ]:
            with self.subTest(label):
                self.assertEqual(self.probe(RESOLVER, kind, host, port), expected)

    def test_redirects_reach_only_the_cores_sockets(self):
        # Once the core is gone, another user binds its ports before the table goes: nothing of
        # the caller's may reach that user's sockets.
        helper = self.helper(argument="--resolver")
        self.assertEqual(helper.ask(self.enable(resolved="carry")), "ok")
        world.stop(self.core)
        taker = world.start_core(world.OTHER_USER, None, REDIRECT, DNS)
        self.addCleanup(world.stop, taker)
        for label, uid, kind, host, port in [
            ("the caller's TCP", world.CALLER, "tcp", "203.0.113.7", 80),
            ("the caller's DNS", world.CALLER, "udp", "203.0.113.53", 53),
            ("the caller's DNS over TCP", world.CALLER, "tcp", "192.168.1.1", 53),
            ("systemd-resolved's DNS", RESOLVER, "udp", "203.0.113.53", 53),
        ]:
            with self.subTest(label):
                self.assertEqual(self.probe(uid, kind, host, port), "refused")
        # The other user's own connections to its sockets are no business of the table.
        self.assertEqual(self.probe(world.OTHER_USER, "tcp", "127.0.0.1", REDIRECT),
                         "reply:core")

    def test_another_user_cannot_join_the_cores_cgroup(self):
        # The exemption is the caller's own cgroup: another user cannot move a process into it
        # (and the table only ever looks at the caller's sockets anyway).
        joiner = world.run_as(world.OTHER_USER, None, r"""
import os, sys
try:
    open(sys.argv[1], "w").write(str(os.getpid()))
    print("joined")
except OSError as e:
    print(type(e).__name__)
""", self.core_group / "cgroup.procs")
        self.assertEqual(joiner.communicate(timeout=10)[0].strip(), "PermissionError")

    def test_other_udp_may_go_direct(self):
        helper = self.helper()
        self.assertEqual(helper.ask(self.enable()), "ok")
        self.assertEqual(helper.ask(self.enable(udp="direct")), "ok")  # replaces the table
        self.assertEqual(self.probe(world.CALLER, "udp", "203.0.113.7", 3478), "direct")
        self.assertEqual(self.probe(world.CALLER, "udp", "203.0.113.7", 443),
                         "refused")

    def test_block_refuses_what_would_leave_and_enable_brings_the_redirect_back(self):
        helper = self.helper(argument="--resolver")
        self.assertEqual(helper.ask("block"), "error nothing to block: no table is in place")
        self.assertEqual(world.ruleset(), self.before)
        self.assertEqual(helper.ask(self.enable(udp="direct", resolved="carry")), "ok")
        self.assertEqual(helper.ask("block"), "ok")
        self.assertEqual(helper.ask("block"), "ok")  # already blocked: nothing changes
        self.assertNotIn("redirect to", world.ruleset())
        caller, core, other = world.CALLER, world.CALLER, world.OTHER_USER
        for label, uid, cgroup, kind, host, port, expected in [
            ("the caller's TCP", caller, None, "tcp", "203.0.113.7", 80, "refused"),
            ("the caller's DNS", caller, None, "udp", "203.0.113.53", 53, "refused"),
            # a resolver on the LAN would forward the question out
            ("the caller's DNS on the LAN", caller, None, "udp", "192.168.1.1", 53, "refused"),
            ("the caller's DNS over TCP", caller, None, "tcp", "192.168.1.1", 53, "refused"),
            ("the caller's other UDP, even with udp=direct", caller, None, "udp", "203.0.113.7",
             3478, "refused"),
            ("the caller's global IPv6", caller, None, "tcp", "2001:db8:2::7", 80, "refused"),
            ("the caller's LAN", caller, None, "tcp", "192.168.1.1", 80, "direct"),
            ("the caller's loopback", caller, None, "tcp", "127.0.0.1", REDIRECT, "reply:core"),
            ("the core's own", core, self.core_group, "tcp", "203.0.113.7", 80, "direct"),
            ("the core's own DNS", core, self.core_group, "udp", "203.0.113.53", 53, "direct"),
            ("another user's", other, None, "tcp", "203.0.113.7", 80, "direct"),
            ("another user's DNS", other, None, "udp", "203.0.113.53", 53, "direct"),
            # carried with the administrator's consent: refused rather than going out directly
            ("systemd-resolved's DNS", RESOLVER, None, "udp", "203.0.113.53", 53, "refused"),
            ("systemd-resolved's other traffic", RESOLVER, None, "tcp", "203.0.113.7", 80,
             "direct"),
        ]:
            with self.subTest(label):
                self.assertEqual(self.probe(uid, kind, host, port, cgroup), expected)
        self.assertEqual(helper.ask(self.enable()), "ok")
        self.assertEqual(self.probe(caller, "tcp", "203.0.113.7", 80), "reply:core")
        self.assertEqual(helper.ask("block"), "ok")
        self.assertEqual(helper.ask("disable"), "ok")
        self.assertEqual(world.ruleset(), self.before)
        self.assertEqual(helper.ask("block"), "error nothing to block: no table is in place")

    def test_nothing_leaves_while_the_table_goes_between_redirect_and_block(self):
        # A second table counts the caller's packets that really leave by the way out, while the
        # caller keeps connecting out and the table is replaced back and forth. It counts after
        # routing: in the output hook a redirected packet still shows its first device.
        subprocess.run(["nft", "-f", "-"], check=True, text=True, input=(
            "table inet leak_count {\n chain out {\n"
            "  type filter hook postrouting priority 100; policy accept;\n"
            f'  oifname "out0" meta skuid {world.CALLER} counter\n }}\n}}\n'))
        self.addCleanup(subprocess.run, ["nft", "delete", "table", "inet", "leak_count"])
        helper = self.helper()
        self.assertEqual(helper.ask(self.enable()), "ok")
        prober = world.run_as(world.CALLER, None, r"""
import socket
print("ready", flush=True)
while True:
    s = socket.socket(); s.setblocking(False)
    try:
        s.connect(("203.0.113.7", 80))
    except OSError:
        pass
    s.close()
""")
        self.addCleanup(world.stop, prober)
        self.assertEqual(prober.stdout.readline().strip(), "ready")
        for _ in range(100):
            self.assertEqual(helper.ask("block"), "ok")
            self.assertEqual(helper.ask(self.enable()), "ok")
        counted = subprocess.run(["nft", "list", "table", "inet", "leak_count"], check=True,
                                 capture_output=True, text=True).stdout
        self.assertIn("counter packets 0 bytes 0", counted)

    def test_only_the_helpers_end_removes_its_table(self):
        # The table is owned by the helper's netlink socket: an administrator's nft cannot take
        # it away (flush ruleset passes over it, the rest is refused); ending the helper does.
        helper = self.helper()
        self.assertEqual(helper.ask(self.enable()), "ok")
        table = f"inet kvq_netguard_{world.CALLER}"
        with_table = world.ruleset()
        for command in (["flush", "ruleset"], ["delete", "table", *table.split()],
                        ["flush", "table", *table.split()]):
            with self.subTest(" ".join(command)):
                subprocess.run(["nft", *command], capture_output=True)
                self.assertEqual(world.ruleset(), with_table)
        helper.kill()
        self.assertEqual(world.ruleset(), self.before)

    def test_the_table_ends_with_the_helper(self):
        for ending in ("input closed", "helper killed"):
            with self.subTest(ending):
                helper = self.helper()
                self.assertEqual(helper.ask(self.enable()), "ok")
                self.assertNotEqual(world.ruleset(), self.before)
                if ending == "input closed":
                    self.assertEqual(helper.close_input(), 0)
                else:
                    helper.kill()
                self.assertEqual(world.ruleset(), self.before)
                self.assertEqual(self.probe(world.CALLER, "tcp", "203.0.113.7", 80), "direct")


if __name__ == "__main__":
    unittest.main()
