"""A whole machine for the system-wide mode, made in namespaces of the test's own, on top of
netguard_world: this process is the client (192.0.2.1, IPv6 2001:db8:7::1, a LAN address
10.77.0.1 on a link of its own), joined by a veth pair to a "vpn" namespace (192.0.2.2, vpn.test
in /etc/hosts) running Debian's trojan and the client's own resolver; only the vpn namespace
reaches a "far" namespace (203.0.113.2) with a web page, a 100 MiB download held in memory, a
greeting port, a DNS server answering every name with its own address and the connection check's
address (check.kvq.test in /etc/hosts, answering 204 over HTTPS): only a tunnel reaches it.

Under a tmpfs over /run, a private system bus listens where setuid pkexec looks for it
(/run/dbus/system_bus_socket), with polkitd on it: the action naming this build's kvq-netguard
is bind-mounted into polkit's actions folder and a rules folder over /etc/polkit-1/rules.d holds
the one rule the test chooses (`Polkit.set_rule`). The calling user gets a cgroup of its own, as
systemd delegates user@UID.service, and a home folder for the program's data."""
import fcntl
import json
import os
import pty
import shutil
import signal
import subprocess
import tempfile
import termios
import threading
import time
import unittest
from pathlib import Path

from kvq_harness import netguard_world as world
from kvq_harness.check_standin import CHECK
from kvq_harness.invoke import BIN_DIR, SOURCE_DIR
from kvq_harness.proxy_chain import wait_until
from kvq_harness.tls import make_tls

CLIENT, VPN, FAR, LAN = "192.0.2.1", "192.0.2.2", "203.0.113.2", "10.77.0.1"
# A name with two addresses, the first a black hole on the client's link (a neighbour whose frames
# nobody takes), the second the trojan server's.
TWO_ADDRESSES, BLACK_HOLE = "two.test", "192.0.2.3"
FAR_IPV6 = "2001:db8:2::7"          # global IPv6, beyond the client's IPv6 router
WEB_PORT, GREETING_PORT, LAN_PORT = 8080, 8082, 8081
PAGE = "far side"
BIG_SIZE = 100 * 1024 * 1024
PASSWORD = "system-wide-test"
ACTION_ID = "com.kvq.dev.netguard"
RESOLVER_ACTION_ID = "com.kvq.dev.netguard.resolver"  # the helper started with --resolver
BUS_SOCKET = "/run/dbus/system_bus_socket"
TOOLS = ("trojan", "v2ray", "curl", "openssl", "getent", "dbus-daemon", "dbus-send", "pkexec")
POLKITD = "/usr/lib/polkit-1/polkitd"

# The far side: GET /big answers BIG_SIZE bytes from memory, any other path the page; the
# greeting port says "hi" as soon as a connection has sent its request (a core sniffing for
# the destination waits for the client to speak first); DNS answers every name with FAR.
FAR_SIDE = r"""
import socket, sys, threading
far, web_port, greeting_port, big_size, page = (sys.argv[1], int(sys.argv[2]), int(sys.argv[3]),
                                                int(sys.argv[4]), sys.argv[5].encode())
big = memoryview(b"x" * big_size)
def listener(port):
    s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((far, port)); s.listen(64); return s
def serve(c):
    with c:
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = c.recv(4096)
            if not chunk:
                return
            request += chunk
        body = big if request.split(b" ")[1] == b"/big" else page
        c.sendall(b"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: %d\r\n\r\n"
                  % len(body))
        c.sendall(body)
def web():
    s = listener(web_port)
    while True:
        threading.Thread(target=serve, args=(s.accept()[0],), daemon=True).start()
def greeting():
    s = listener(greeting_port)
    while True:
        c, _ = s.accept(); c.recv(4096); c.sendall(b"hi"); c.close()
threading.Thread(target=web, daemon=True).start()
threading.Thread(target=greeting, daemon=True).start()
dns = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); dns.bind((far, 53))
address = bytes(int(part) for part in far.split("."))
print("ready", flush=True)
while True:
    q, peer = dns.recvfrom(512)
    # same id, a response with recursion available, 1 question, 1 answer
    answer = q[:2] + b"\x81\x80" + q[4:6] + b"\x00\x01\x00\x00\x00\x00" + q[12:]
    dns.sendto(answer + b"\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04" + address, peer)
"""

# The connection check's address on the far side: 204 to every request over HTTPS.
FAR_CHECK = r"""
import socket, ssl, sys, threading
far, port, cert, key = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); context.load_cert_chain(cert, key)
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((far, port)); s.listen(64)
def serve(c):
    try:
        with context.wrap_socket(c, server_side=True) as t:
            t.recv(65536)  # the check's request: its headers alone, in one record
            t.sendall(b"HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
    except OSError:
        pass
print("ready", flush=True)
while True:
    threading.Thread(target=serve, args=(s.accept()[0],), daemon=True).start()
"""

# The client's resolver outside the tunnel: answers everything with 192.0.2.99 and prints a line
# for each question it saw from the client (the trojan server beside it asks it too, for the
# names the client reaches through the tunnel).
LOCAL_RESOLVER = r"""
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("192.0.2.2", 53))
print("ready", flush=True)
while True:
    q, peer = s.recvfrom(512)
    if peer[0] == "192.0.2.1":
        labels, at = [], 12
        while q[at]:
            labels.append(q[at + 1:at + 1 + q[at]].decode(errors="replace")); at += 1 + q[at]
        print("question", ".".join(labels), flush=True)
    answer = q[:2] + b"\x81\x80" + q[4:6] + b"\x00\x01\x00\x00\x00\x00" + q[12:]
    s.sendto(answer + b"\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04" + bytes([192, 0, 2, 99]),
             peer)
"""

# A listener on the client's LAN address: says "lan" to each connection.
LAN_LISTENER = r"""
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((sys.argv[1], int(sys.argv[2]))); s.listen(16)
print("ready", flush=True)
while True:
    c, _ = s.accept(); c.recv(4096); c.sendall(b"lan"); c.close()
"""

# pkexec started by a process of the calling user (polkit judges pkexec's parent), its input and
# output being this process's own; the exit status is pkexec's.
PKEXEC = r"""
import subprocess, sys
sys.exit(subprocess.call(["pkexec", *sys.argv[1:]]))
"""

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
  </policy>
</busconfig>
"""

RULE = """polkit.addRule(function(action, subject) {{
    if (action.id == "{action}")
        return polkit.Result.{result};
    if (action.id == "{resolver_action}")
        return polkit.Result.{resolver_result};
}});
"""


def usable():
    """Why this world cannot be made here, or None."""
    reason = world.usable()
    for tool in TOOLS:
        reason = reason or (None if shutil.which(tool) else f"needs {tool}")
    if not reason and not os.access(POLKITD, os.X_OK):
        reason = "needs polkitd"
    return reason or build_reason()


def build_reason():
    """Why the build's program would not start this build's helper through pkexec, or None."""
    cache = Path(os.environ.get("KVQ_BUILD_DIR", BIN_DIR.parent)) / "CMakeCache.txt"
    if not cache.exists():
        return None
    for line in cache.read_text().splitlines():
        if line.startswith("KVQ_NETGUARD_PATH:"):
            path = Path(line.split("=", 1)[1])
            if path.resolve() != world.HELPER.resolve():
                return (f"the build's KVQ_NETGUARD_PATH is {path}, not its own "
                        "bin/kvq-netguard (configure it as scripts/test.sh does)")
    return None


def world_for_module():
    """The world a test file's setUpModule makes; the file is skipped where it cannot be made."""
    reason = usable()
    if reason:
        raise unittest.SkipTest(reason)
    return SystemWorld()


def world_for_bench(name):
    """The world a benchmark runs in; the run ends with the reason where it cannot be made. A run
    ended from outside still removes its cgroups (they outlive its namespaces)."""
    import signal
    import sys
    reason = usable()
    if reason:
        sys.exit(f"{name}: {reason}")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(f"{name}: ended"))
    return SystemWorld()


def ns(name, *command):
    return ["ip", "netns", "exec", name, *command]


def run(*command):
    subprocess.run(command, check=True)


def mount_points():
    return {line.split()[4] for line in Path("/proc/self/mountinfo").read_text().splitlines()}


def bind_file(text, target, mode=0o644):
    """Mounts a file holding `text` over `target` in this mount namespace."""
    folder = Path(tempfile.mkdtemp(prefix="kvq-sw-"))
    path = folder / "file"
    path.write_text(text)
    path.chmod(mode)
    try:
        # A file mounted there already (the test network's /etc/hosts) may be gone from its
        # folder, and nothing mounts over that: it goes first (from this mount namespace only).
        if str(target) in mount_points():
            run("umount", str(target))
        run("mount", "--bind", str(path), str(target))
    finally:
        shutil.rmtree(folder)  # the mount keeps the file for as long as the namespace lives


def demoted(uid, cgroup=None, session=False):
    """A preexec function running a child as `uid`, in `cgroup` when given, and in a session of
    its own (no controlling terminal, as a desktop program has) with `session`."""
    def place():
        if cgroup is not None:
            (cgroup / "cgroup.procs").write_text("0")
        if session:
            os.setsid()
        os.setgroups([])
        os.setgid(uid)
        os.setuid(uid)
    return place


def far_side_command(big_size=BIG_SIZE):
    return ns("far", world.USER_PYTHON, "-c", FAR_SIDE, FAR, str(WEB_PORT), str(GREETING_PORT),
              str(big_size), PAGE)


def enter_network():
    """This process becomes the client of the namespaces described above."""
    world.enter(way_out=False)
    # ip netns keeps its names in /run/netns, the system bus its socket in /run/dbus: under a
    # /run of this mount namespace, gone with it.
    run("mount", "-t", "tmpfs", "kvq-system-wide-test", "/run")
    os.makedirs("/run/netns")
    os.makedirs("/run/dbus", mode=0o755)
    for name in ("vpn", "far"):
        run("ip", "netns", "add", name)
    run("ip", "link", "add", "c0", "type", "veth", "peer", "name", "s0", "netns", "vpn")
    run("ip", "addr", "add", f"{CLIENT}/24", "dev", "c0")
    run("ip", "link", "set", "c0", "up")
    run("ip", "route", "add", "default", "via", VPN)
    run("ip", "-6", "addr", "add", "2001:db8:7::1/64", "dev", "c0", "nodad")
    run("ip", "-6", "route", "add", "default", "via", "2001:db8:7::2")
    run(*ns("vpn", "ip", "-6", "addr", "add", "2001:db8:7::2/64", "dev", "s0", "nodad"))
    run(*ns("vpn", "ip", "link", "add", "s1", "type", "veth", "peer", "name", "f0", "netns", "far"))
    for name, link, address in (("vpn", "s0", f"{VPN}/24"), ("vpn", "s1", "203.0.113.1/24"),
                                ("far", "f0", f"{FAR}/24")):
        run(*ns(name, "ip", "addr", "add", address, "dev", link))
        run(*ns(name, "ip", "link", "set", link, "up"))
        run(*ns(name, "ip", "link", "set", "lo", "up"))
    # The LAN: a link of its own (a veth pair, as the dummy driver may be missing).
    run("ip", "link", "add", "lan0", "type", "veth", "peer", "name", "lan1")
    run("ip", "addr", "add", f"{LAN}/24", "dev", "lan0")
    for link in ("lan0", "lan1"):
        run("ip", "link", "set", link, "up")
    run("ip", "neigh", "add", BLACK_HOLE, "lladdr", "02:00:00:00:00:03", "dev", "c0",
        "nud", "permanent")
    # The connection check's host is on the far side here, not on this side's loopback.
    hosts = [line for line in Path("/etc/hosts").read_text().splitlines()
             if CHECK.hostname not in line.split()[1:]]
    bind_file("\n".join(hosts) + f"\n{VPN} vpn.test\n{BLACK_HOLE} {TWO_ADDRESSES}\n"
              f"{VPN} {TWO_ADDRESSES}\n{FAR} {CHECK.hostname}\n", "/etc/hosts")
    bind_file(f"nameserver {VPN}\noptions timeout:2 attempts:1\n", "/etc/resolv.conf")


class Processes:
    """Processes this world started, ended in reverse order."""

    def __init__(self):
        self.procs = []

    def start(self, command, ready_line="ready", **kwargs):
        proc = subprocess.Popen([str(word) for word in command], stdout=subprocess.PIPE,
                                text=True, **kwargs)
        self.procs.append(proc)
        if ready_line is not None:
            line = proc.stdout.readline().strip()
            if line != ready_line:
                raise RuntimeError(f"{command[:4]} did not start: {line!r}")
        return proc

    def stop_all(self):
        for proc in reversed(self.procs):
            world.stop(proc)
        self.procs.clear()


class Polkit:
    """A private system bus with polkitd on it, the helper's action installed and one rule."""

    def __init__(self, folder, helper_path, processes):
        self.folder, self.processes = folder, processes
        actions, self.rules = folder / "actions", folder / "rules.d"
        for path in (actions, self.rules):
            path.mkdir(mode=0o755)
        policy = (SOURCE_DIR / "packaging" / "com.kvq.dev.netguard.policy.in").read_text()
        (actions / f"{ACTION_ID}.policy").write_text(
            policy.replace("@KVQ_NETGUARD_PATH@", str(helper_path)))
        run("mount", "--bind", str(actions), "/usr/share/polkit-1/actions")
        run("mount", "--bind", str(self.rules), "/etc/polkit-1/rules.d")
        (folder / "bus.conf").write_text(BUS_CONFIG.format(socket=BUS_SOCKET))
        processes.start(["dbus-daemon", f"--config-file={folder / 'bus.conf'}", "--nofork",
                         "--nopidfile"], ready_line=None, stderr=subprocess.DEVNULL)
        if not wait_until(lambda: os.path.exists(BUS_SOCKET), 10):
            raise RuntimeError("the system bus did not start")
        self.polkitd = None

    def set_rule(self, result, resolver_result="AUTH_ADMIN"):
        """Answers the helper's action with polkit.Result.`result` (YES, NO, AUTH_ADMIN...) and
        its action for systemd-resolved's lookups with `resolver_result` (by default what its
        own defaults ask: the administrator, whom nobody here can ask) from now on: polkitd
        starts again on the new rule."""
        if self.polkitd is not None:
            world.stop(self.polkitd)
        path = self.rules / "00-kvq-test.rules"
        path.write_text(RULE.format(action=ACTION_ID, result=result,
                                    resolver_action=RESOLVER_ACTION_ID,
                                    resolver_result=resolver_result))
        path.chmod(0o644)
        self.polkitd = self.processes.start([POLKITD, "--no-debug"], ready_line=None,
                                            stderr=subprocess.DEVNULL)
        if not wait_until(polkit_on_bus, 10):
            raise RuntimeError("polkitd did not come up on the private bus")


def polkit_on_bus():
    answer = subprocess.run(
        ["dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.DBus",
         "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
         "string:org.freedesktop.PolicyKit1"],
        capture_output=True, text=True, env={"DBUS_SYSTEM_BUS_ADDRESS": f"unix:path={BUS_SOCKET}"})
    return "boolean true" in answer.stdout


class SystemWorld:
    """The namespaces, servers, polkit and the caller's cgroup and home; `close` ends them all
    and removes the cgroups."""

    def __init__(self):
        enter_network()
        self.resolver_uid = world.resolver_user()
        self.processes = Processes()
        self.folder = Path(tempfile.mkdtemp(prefix="kvq-sw-"))
        os.chmod(self.folder, 0o755)
        self.group_base = f"kvq-system-wide-test-{os.getpid()}"
        try:
            self.start()
        except BaseException:
            self.close()
            raise

    def start(self):
        # Debian's v2ray has a file capability (cap_net_bind_service): a process of it is not
        # dumpable, so its user could not see which sockets it holds, as the program must. A copy
        # carries no capability, as a core the user fetched does not.
        self.core_bin = self.folder / "bin"
        self.core_bin.mkdir(mode=0o755)
        shutil.copy(shutil.which("v2ray"), self.core_bin / "v2ray")
        self.tls = make_tls(self.folder / "tls", dns_names=("vpn.test", TWO_ADDRESSES, CHECK.hostname),
                            ips=(VPN,))
        for path in (self.tls.ca_cert, self.tls.cert, self.tls.key):
            os.chmod(path, 0o644)
        self.processes.start(far_side_command())
        self.processes.start(ns("far", world.USER_PYTHON, "-c", FAR_CHECK, FAR, CHECK.port or 443,
                                self.tls.cert, self.tls.key))
        self.resolver = self.processes.start(ns("vpn", world.USER_PYTHON, "-c", LOCAL_RESOLVER))
        self.questions, self.question_log = 0, []  # that the client's own resolver saw
        threading.Thread(target=self.count_questions, daemon=True).start()
        self.processes.start([world.USER_PYTHON, "-c", LAN_LISTENER, LAN, LAN_PORT])
        self.start_trojan()
        self.polkit = Polkit(self.folder, world.HELPER, self.processes)
        self.polkit.set_rule("YES")
        # The caller's delegated cgroup: the program runs here and makes its core's inside.
        self.caller_group = world.make_cgroup(
            f"{self.group_base}/user@{world.CALLER}.service/app.scope", world.CALLER)

    def start_trojan(self, port=443, password=PASSWORD):
        """Debian's trojan on the vpn side's `port` (what is not trojan goes nowhere); answers its
        process, which this world ends with the rest."""
        config = {
            "run_type": "server", "local_addr": VPN, "local_port": port,
            "remote_addr": "127.0.0.1", "remote_port": 9, "password": [password],
            "log_level": 2,
            "ssl": {"cert": str(self.tls.cert), "key": str(self.tls.key), "key_password": "",
                    "alpn": ["http/1.1"]},
        }
        path = self.folder / f"trojan-{port}.json"
        path.write_text(json.dumps(config))
        proc = self.processes.start(ns("vpn", "trojan", "-c", str(path)), ready_line=None,
                                    stderr=subprocess.DEVNULL)
        if not wait_until(lambda: f"{VPN}:{port}".encode() in subprocess.run(
                ns("vpn", "ss", "-ltn"), capture_output=True).stdout, 10):
            raise RuntimeError("trojan did not start")
        return proc

    def share_link(self, name="Far tunnel", host="vpn.test", port=443, password=PASSWORD):
        return (f"trojan://{password}@{host}:{port}?security=tls&sni=vpn.test"
                f"#{name.replace(' ', '%20')}")

    def count_questions(self):
        for line in self.resolver.stdout:
            if line.startswith("question"):
                self.questions += 1
                self.question_log.append(line.strip())

    def pkexec_helper(self, cgroup=None, argument="--caller"):
        """`pkexec HELPER ARGUMENT` started by a process of the caller (in `cgroup`, default the
        caller's own), its input and output ours."""
        return subprocess.Popen([world.USER_PYTHON, "-c", PKEXEC, str(world.HELPER), argument],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE,
                                preexec_fn=demoted(world.CALLER, cgroup or self.caller_group,
                                                   session=True),
                                env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin"})

    def close(self):
        self.processes.stop_all()
        base = world.CGROUP_ROOT / self.group_base
        for group in sorted((path for path in base.rglob("*") if path.is_dir()),
                            key=lambda path: -len(path.parts)):
            remove_group(group)
        world.remove_cgroup(base)
        shutil.rmtree(self.folder, ignore_errors=True)


class CallerHome:
    """The calling user's home for one program: XDG folders in a temporary folder the caller
    owns, the trojan CA trusted, the build's bin folder first on PATH (its xray stand-in runs
    v2ray, found in `core_bin`)."""

    def __init__(self, ca_cert, core_bin):
        self.root = Path(tempfile.mkdtemp(prefix="kvq-sw-home-"))
        for name in ("data", "config", "cache", "runtime"):
            (self.root / name).mkdir(mode=0o700)
        for path in [self.root, *self.root.iterdir()]:
            os.chown(path, world.CALLER, world.CALLER)
        self.env = {
            "HOME": str(self.root), "USER": "nobody", "LOGNAME": "nobody",
            "XDG_DATA_HOME": str(self.root / "data"),
            "XDG_CONFIG_HOME": str(self.root / "config"),
            "XDG_CACHE_HOME": str(self.root / "cache"),
            "XDG_RUNTIME_DIR": str(self.root / "runtime"),
            "SSL_CERT_FILE": str(ca_cert),
            "PATH": f"{BIN_DIR}:{core_bin}:/usr/sbin:/usr/bin:/sbin:/bin",
            "LANG": "C.UTF-8",
        }
        self.program = BIN_DIR / "kvq-invoke"

    @property
    def app_dir(self):
        return self.root / "data" / "com.kvq.dev"

    def log_text(self):
        logs = sorted(self.app_dir.glob("*.log"))
        return logs[-1].read_text(errors="replace") if logs else ""

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def wait_gone(proc, timeout=10):
    deadline = time.monotonic() + timeout
    while proc.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)
    return proc.poll()


# One connection or datagram: "reply:DATA" when something answered, "refused" when the attempt
# failed at once (a reset, or a datagram the kernel would not send), "timeout" when nothing
# answered in time.
PROBE = r"""
import socket, sys
kind, host, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
family = socket.AF_INET6 if ":" in host else socket.AF_INET
s = socket.socket(family, socket.SOCK_STREAM if kind == "tcp" else socket.SOCK_DGRAM)
s.settimeout(float(sys.argv[4]))
try:
    s.connect((host, port))
    s.send(b"GET / HTTP/1.0\r\n\r\n" if kind == "tcp" else b"q")
    data = b""
    while len(data) < 4096:
        chunk = s.recv(4096)
        if not chunk:
            break
        data += chunk
    print("reply:" + data.decode(errors="replace").split("\r\n\r\n")[-1], flush=True)
except (ConnectionRefusedError, PermissionError):
    print("refused", flush=True)
except socket.timeout:
    print("timeout", flush=True)
except OSError as e:
    print("error:" + type(e).__name__, flush=True)
"""


def probe(uid, kind, host, port, patience=5):
    return subprocess.run([world.USER_PYTHON, "-c", PROBE, kind, host, str(port), str(patience)],
                          preexec_fn=demoted(uid), capture_output=True, text=True,
                          timeout=patience + 10).stdout.strip()


def curl(uid, url, *options, max_time=10):
    """What curl fetched as `uid`, or "curl STATUS"."""
    result = subprocess.run(["curl", "-sS", "--max-time", str(max_time), *options, url],
                            preexec_fn=demoted(uid), capture_output=True, text=True,
                            env={"PATH": "/usr/bin:/bin"}, timeout=max_time + 10)
    return result.stdout if result.returncode == 0 else f"curl {result.returncode}"


def lookup(uid, name):
    """The first IPv4 address getent finds for `name` as `uid`, or ""."""
    return subprocess.run(["getent", "ahostsv4", name], preexec_fn=demoted(uid),
                          capture_output=True, text=True, timeout=20).stdout.split(" ")[0]


def agent_never_answering(pid):
    """polkit's text agent, registered for the process `pid` of the caller, on a terminal nobody
    types into: it asks for a password and waits for good. Returns it once registered."""
    terminal, agent_end = pty.openpty()
    registered, notify = os.pipe()

    def place():
        os.setsid()
        fcntl.ioctl(agent_end, termios.TIOCSCTTY, 0)  # it reads the password from /dev/tty
        demoted(world.CALLER)()

    agent = subprocess.Popen(["pkttyagent", "--process", str(pid), "--notify-fd", str(notify)],
                             stdin=agent_end, stdout=agent_end, stderr=agent_end,
                             pass_fds=(notify,), preexec_fn=place,
                             env={"PATH": "/usr/bin:/bin",
                                  "DBUS_SYSTEM_BUS_ADDRESS": f"unix:path={BUS_SOCKET}"})
    for fd in (notify, agent_end):
        os.close(fd)
    os.read(registered, 1)  # the end of the file: registered, or it ended
    os.close(registered)
    agent.terminal = terminal
    if agent.poll() is not None:
        raise RuntimeError("pkttyagent did not register")
    return agent


def children_running(parent, program):
    """Children of `parent` whose command line starts with `program` (other tests may run the
    same program beside this one)."""
    found = []
    for entry in Path("/proc").iterdir():
        try:
            if not entry.name.isdigit():
                continue
            ppid = int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1])
            if ppid == parent and (entry / "cmdline").read_bytes().split(b"\0")[0] == \
                    str(program).encode():
                found.append(int(entry.name))
        except (OSError, ValueError, IndexError):
            pass
    return found


def remove_group(path):
    """Removes one cgroup (its parents stay), waiting for its last processes to leave."""
    for _ in range(100):
        try:
            path.rmdir()
            return
        except FileNotFoundError:
            return
        except OSError:
            time.sleep(0.02)


def cores_cannot_start(world, test):
    """Until the returned call (or `test`'s end): a core started now exits at once, so that a
    block the kill switch holds lasts for as long as the test looks at it."""
    core = world.core_bin / "v2ray"
    kept = core.with_name("v2ray.kept")
    core.rename(kept)
    core.write_text("#!/bin/sh\nexit 1\n")
    core.chmod(0o755)

    def allow():
        if kept.exists():
            kept.replace(core)
    test.addCleanup(allow)
    return allow


def cgroup_pids(group):
    try:
        return [int(pid) for pid in (group / "cgroup.procs").read_text().split()]
    except FileNotFoundError:
        return []


class Program:
    """kvq-invoke as the caller, in the caller's cgroup, with a home of its own and the far
    tunnel's server added (the resolver DNS goes to through the tunnel is the far side's)."""

    def __init__(self, system_world, all_programs=True, env=None):
        from kvq_harness.session import InvokeSession
        self.world = system_world
        self.home = CallerHome(system_world.tls.ca_cert, system_world.core_bin)
        self.home.env.update(env or {})
        self.session = InvokeSession(self.home, preexec_fn=demoted(
            world.CALLER, system_world.caller_group, session=True))
        for name, args in [("add_server", {"s": system_world.share_link()}),
                           ("set_system_wide_resolver", {"resolver": FAR}),
                           ("enable_system_wide" if all_programs else "disable_system_wide", {})]:
            answer = self.session.call(name, args)
            if "err" in answer:
                raise RuntimeError(f"{name}: {answer}")

    def call(self, name, args=None):
        return self.session.call(name, args)

    def start(self):
        return self.call("start", {"server": "vpn.test"})

    def connection(self):
        return self.call("get_connection")["ok"]

    @property
    def core_group(self):
        return self.world.caller_group / "kvq-core"

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def core_gone(self, timeout=5):
        return wait_until(lambda: not cgroup_pids(self.core_group), timeout)

    def close(self):
        try:
            self.session.close()
            if not self.core_gone():
                for pid in cgroup_pids(self.core_group):
                    os.kill(pid, signal.SIGKILL)
                raise RuntimeError("the core outlived kvq-invoke")
        finally:
            self.home.cleanup()
