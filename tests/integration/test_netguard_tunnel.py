"""The system-wide mode with a real tunnel, in namespaces the test makes: this process is the
client (192.0.2.1), joined by a veth pair to a "server" namespace (192.0.2.2) running Debian's
trojan, which alone reaches a far namespace (203.0.113.2) with a web page and a DNS server.
Debian's v2ray is the core, as the caller, in the caller's cgroup, with a dokodemo-door inbound
that follows redirects and a DNS inbound; kvq-netguard holds the table. A program that ignores
every proxy setting reaches the far page by name, the client's own resolver (reached directly)
sees no question meanwhile, and nothing of it is left once the helper is gone."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from kvq_harness import netguard_world as world
from kvq_harness import system_world
from kvq_harness.proxy_chain import wait_until
from kvq_harness.tls import make_tls

REDIRECT, DNS = 61010, 61011
PASSWORD = "netguard-test"

# From the server's namespace, a connection to a closed port of the client over IPv6.
KNOCK = r"""
import socket
s = socket.socket(socket.AF_INET6); s.settimeout(3)
try:
    s.connect(("2001:db8:7::1", 9)); print("connected")
except ConnectionRefusedError:
    print("refused")
except OSError as e:
    print(type(e).__name__)
"""


ns = system_world.ns


def setUpModule():
    reason = world.usable()
    for tool in ("trojan", "v2ray", "curl", "openssl"):
        reason = reason or (None if shutil.which(tool) else f"needs {tool}")
    if reason:
        raise unittest.SkipTest(reason)
    system_world.enter_network()


class TunnelTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="kvq-netguard-"))
        os.chmod(self.folder, 0o755)
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.far = subprocess.Popen(system_world.far_side_command(big_size=1),
                                    stdout=subprocess.PIPE, text=True)
        self.addCleanup(world.stop, self.far)
        self.assertEqual(self.far.stdout.readline().strip(), "ready")
        tls = make_tls(self.folder / "tls", dns_names=("vpn.test",), ips=("192.0.2.2",))
        for path in (tls.ca_cert, tls.cert, tls.key):
            os.chmod(path, 0o644)
        self.start_trojan(tls)
        self.local_dns = subprocess.Popen(ns("vpn", world.USER_PYTHON, "-c",
                                             system_world.LOCAL_RESOLVER),
                                          stdout=subprocess.PIPE, text=True)
        self.addCleanup(world.stop, self.local_dns)
        self.assertEqual(self.local_dns.stdout.readline().strip(), "ready")
        self.cgroup = f"kvq-netguard-tunnel-{os.getpid()}/core.scope"
        group = world.make_cgroup(self.cgroup, world.CALLER)
        self.addCleanup(world.remove_cgroup, group)
        self.start_core(group, tls.ca_cert)

    def start_trojan(self, tls):
        config = {
            "run_type": "server", "local_addr": "192.0.2.2", "local_port": 443,
            "remote_addr": "127.0.0.1", "remote_port": 9, "password": [PASSWORD],
            "log_level": 2,
            "ssl": {"cert": str(tls.cert), "key": str(tls.key), "key_password": "",
                    "alpn": ["http/1.1"]},
        }
        path = self.folder / "trojan.json"
        path.write_text(json.dumps(config))
        trojan = subprocess.Popen(ns("vpn", "trojan", "-c", str(path)),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(world.stop, trojan)
        self.assertTrue(wait_until(lambda: b"192.0.2.2:443" in subprocess.run(
            ns("vpn", "ss", "-ltn"), capture_output=True).stdout, 10))

    def start_core(self, group, ca_cert):
        config = {
            "log": {"loglevel": "warning"},
            "inbounds": [
                {"listen": "127.0.0.1", "port": REDIRECT, "protocol": "dokodemo-door",
                 "settings": {"network": "tcp", "followRedirect": True}},
                {"listen": "127.0.0.1", "port": DNS, "protocol": "dokodemo-door",
                 "settings": {"address": "203.0.113.2", "port": 53, "network": "tcp,udp"}}],
            "outbounds": [{
                "protocol": "trojan",
                "settings": {"servers": [{"address": "192.0.2.2", "port": 443,
                                          "password": PASSWORD}]},
                "streamSettings": {"security": "tls",
                                   "tlsSettings": {"serverName": "vpn.test"}}}],
        }
        path = self.folder / "core.json"
        path.write_text(json.dumps(config))
        os.chmod(path, 0o644)

        def place():
            (group / "cgroup.procs").write_text("0")
            os.setgroups([])
            os.setgid(world.CALLER)
            os.setuid(world.CALLER)

        core = subprocess.Popen(["v2ray", "-config", str(path)], preexec_fn=place,
                                env={"PATH": os.environ["PATH"], "SSL_CERT_FILE": str(ca_cert)},
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(world.stop, core)
        self.assertTrue(wait_until(lambda: f"127.0.0.1:{DNS}".encode() in subprocess.run(
            ["ss", "-lun"], capture_output=True).stdout, 10))

    def curl(self, uid, url, max_time=10):
        return system_world.curl(uid, url, "--noproxy", "*", max_time=max_time)

    def lookup(self, uid, name):
        return system_world.lookup(uid, name)

    def test_a_program_ignoring_proxies_reaches_the_far_side_by_name(self):
        before = world.ruleset()
        self.assertEqual(self.lookup(world.CALLER, "far.test"), "192.0.2.99")  # directly
        self.assertEqual(self.local_dns.stdout.readline().strip(), "question far.test")
        far_page, far_address = "http://far.test:8080/", "http://203.0.113.2:8080/"
        # Directly, the far side cannot be reached (curl gives up after its time limit).
        self.assertEqual(self.curl(world.CALLER, far_address, max_time=2), "curl 28")
        helper = world.Helper()
        self.addCleanup(helper.finish)
        self.assertEqual(helper.ask(f"enable redirect={REDIRECT} dns={DNS} "
                                    f"cgroup={self.cgroup} udp=block resolved=direct"), "ok")
        self.assertEqual(self.lookup(world.CALLER, "far.test"), "203.0.113.2")  # through the tunnel
        self.assertEqual(self.curl(world.CALLER, far_page), "far side")
        self.assertEqual(self.curl(world.CALLER, far_address), "far side")
        # What the kernel sends on nobody's behalf is untouched too: the reset for a connection
        # from the server's side to a closed port here still gets there.
        knock = subprocess.run(ns("vpn", world.USER_PYTHON, "-c", KNOCK), capture_output=True,
                               text=True, timeout=20)
        self.assertEqual(knock.stdout.strip(), "refused")
        # Another user's traffic is untouched: it has no way there.
        self.assertEqual(self.curl(world.OTHER_USER, far_address, max_time=2), "curl 28")
        helper.kill()
        self.assertEqual(world.ruleset(), before)
        # The resolver outside the tunnel saw no question while the mode was on.
        self.local_dns.kill()
        self.local_dns.wait()
        self.assertEqual(self.local_dns.stdout.read().split(), [])
        self.assertEqual(self.curl(world.CALLER, far_address, max_time=2), "curl 28")


if __name__ == "__main__":
    unittest.main()
