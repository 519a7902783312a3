"""A world of its own for kvq-netguard: the test process moves into a new network and mount
namespace (so `nft list ruleset` is that namespace's alone, and the machine's own ruleset is never
touched), mounts a cgroup v2 hierarchy on /sys/fs/cgroup there, and gives the calling user a core
stand-in in a cgroup of that user's own, as systemd delegates one to each user."""
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from kvq_harness.invoke import BIN_DIR

HELPER = BIN_DIR / "kvq-netguard"
CALLER = 65534       # the user the helper works for
OTHER_USER = 65533   # somebody else on the same machine
CGROUP_ROOT = Path("/sys/fs/cgroup")
CLONE_NEWNS, CLONE_NEWNET = 0x00020000, 0x40000000
# Processes of other users run Debian's Python: another one may sit in root's home.
USER_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def usable():
    """Why this world cannot be made here, or None."""
    if os.geteuid() != 0:
        return "needs root"
    for tool in ("nft", "ip", "mount"):
        if not shutil.which(tool):
            return f"needs {tool}"
    if not HELPER.exists():
        return "kvq-netguard is not built"
    return None


def enter(way_out=True):
    """Moves this process into its own network and mount namespaces, with cgroup v2 mounted and,
    with `way_out`, a default route into a link where nothing answers."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS | CLONE_NEWNET) != 0:
        raise OSError(ctypes.get_errno(), "unshare")
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)
    subprocess.run(["mount", "-t", "cgroup2", "none", str(CGROUP_ROOT)], check=True)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    if not way_out:
        return
    # A way out that leads nowhere, so that connections to outside addresses are routed (and
    # reach the output hooks) without any packet leaving the namespace.
    subprocess.run(["ip", "link", "add", "out0", "type", "veth", "peer", "name", "out1"],
                   check=True)
    subprocess.run(["ip", "addr", "add", "198.51.100.1/24", "dev", "out0"], check=True)
    for link in ("out0", "out1"):
        subprocess.run(["ip", "link", "set", link, "up"], check=True)
    subprocess.run(["ip", "route", "add", "default", "via", "198.51.100.2"], check=True)


def resolver_user():
    """The uid of systemd-resolved's user, made up in this mount namespace's /etc/passwd when the
    machine has none, so the helper finds it as it would on a system running systemd-resolved."""
    import pwd
    try:
        return pwd.getpwnam("systemd-resolve").pw_uid
    except KeyError:
        pass
    uid = 65532
    passwd = Path(tempfile.mkdtemp(prefix="kvq-netguard-")) / "passwd"
    passwd.write_text(Path("/etc/passwd").read_text() +
                      f"systemd-resolve:x:{uid}:{uid}::/:/usr/sbin/nologin\n")
    passwd.chmod(0o644)
    subprocess.run(["mount", "--bind", str(passwd), "/etc/passwd"], check=True)
    shutil.rmtree(passwd.parent)  # the mount keeps the file for as long as the namespace lives
    return uid


def ruleset():
    return subprocess.run(["nft", "list", "ruleset"], check=True, capture_output=True,
                          text=True).stdout


def make_cgroup(relative, owner):
    path = CGROUP_ROOT / relative
    path.mkdir(parents=True)
    os.chown(path, owner, owner)
    for name in ("cgroup.procs", "cgroup.threads", "cgroup.subtree_control"):
        os.chown(path / name, owner, owner)
    return path


def remove_cgroup(path):
    """Removes a test cgroup and its parents up to the root (they outlive the mount)."""
    while path != CGROUP_ROOT:
        for _ in range(100):
            try:
                path.rmdir()
                break
            except FileNotFoundError:
                break
            except OSError:
                time.sleep(0.02)  # its last processes are still leaving
        path = path.parent


def run_as(uid, cgroup, code, *args):
    """A Python process of `uid` (in `cgroup` when given) running `code`; it prints one line
    when ready."""
    def place():
        if cgroup is not None:
            (cgroup / "cgroup.procs").write_text("0")
        os.setgroups([])
        os.setgid(uid)
        os.setuid(uid)

    proc = subprocess.Popen([USER_PYTHON, "-c", code, *map(str, args)], preexec_fn=place,
                            stdout=subprocess.PIPE, text=True)
    return proc


def stop(proc):
    if proc.poll() is None:
        proc.kill()
    proc.wait()
    if proc.stdout:
        proc.stdout.close()


# A core stand-in: TCP on the redirect port answers "core", the DNS port answers on UDP and TCP.
CORE = r"""
import select, socket, sys
redirect, dns = int(sys.argv[1]), int(sys.argv[2])
def tcp(port):
    s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port)); s.listen(16); return s
listeners = [tcp(redirect), tcp(dns)]
udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); udp.bind(("127.0.0.1", dns))
print("ready", flush=True)
while True:
    for s in select.select(listeners + [udp], [], [])[0]:
        if s is udp:
            data, peer = udp.recvfrom(512); udp.sendto(b"dns:" + data, peer)
        else:
            c, _ = s.accept(); c.sendall(b"core" if s is listeners[0] else b"dns-tcp"); c.close()
"""


def start_core(uid, cgroup, redirect, dns):
    proc = run_as(uid, cgroup, CORE, redirect, dns)
    assert proc.stdout.readline().strip() == "ready"
    return proc


class Helper:
    """kvq-netguard as pkexec would start it for CALLER (PKEXEC_UID set, root), with its one
    argument (None: none)."""

    def __init__(self, pkexec_uid=CALLER, uid=None, argument="--caller"):
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin"}
        if pkexec_uid is not None:
            env["PKEXEC_UID"] = str(pkexec_uid)

        def demote():
            if uid is not None:
                os.setgid(uid)
                os.setuid(uid)

        arguments = [] if argument is None else [argument]
        self.proc = subprocess.Popen([str(HELPER), *arguments], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env, preexec_fn=demote)

    def ask(self, line):
        data = line if isinstance(line, bytes) else line.encode()
        self.proc.stdin.write(data + b"\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().decode().rstrip("\n")

    def close_input(self):
        self.proc.stdin.close()
        return self.proc.wait(timeout=10)

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        return self.proc.wait(timeout=10)

    def finish(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            if not stream.closed:
                stream.close()
