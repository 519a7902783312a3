"""The world of the benches that connect through a local peer, in the test network
(scripts/in-test-network.sh): the build's programs (BUILD, the bench's first argument, else
build/), the tests' TLS authority, the connection check's stand-in with a CA bundle trusting both
(kvq_harness.check_standin), a kvq-invoke using that bundle, and trojan peers (Debian's trojan)
on loopback; close() (or leaving the `with`) stops them all.

    with BenchWorld("kvq-x-bench-", PASSWORD) as world:
        peer = world.trojan_peer(target_port)
        with InvokeSession(world.invoker) as session: ...
"""
import os
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else ROOT / "build"
os.environ.setdefault("KVQ_BIN_DIR", str(BUILD / "bin"))
os.environ.setdefault("KVQ_BUILD_DIR", str(BUILD))
sys.path.insert(0, str(ROOT / "tests" / "integration"))

from kvq_harness.check_standin import started_check_standin  # noqa: E402
from kvq_harness.invoke import Invoker  # noqa: E402
from kvq_harness.proxy_chain import TrojanServer  # noqa: E402
from kvq_harness.tls import make_tls  # noqa: E402


class BenchWorld:
    def __init__(self, prefix, password):
        self.folder = Path(tempfile.mkdtemp(prefix=prefix))
        self.tls = make_tls(self.folder / "tls")
        self.check, bundle = started_check_standin(self.folder, self.tls)
        self.invoker = Invoker({"SSL_CERT_FILE": str(bundle), "CURL_CA_BUNDLE": str(bundle)})
        self.password = password
        self.peers = []

    def trojan_peer(self, target_port):
        """A trojan peer with the world's password, passing what it carries on to `target_port`."""
        folder = self.folder / ("peer-%d" % len(self.peers))
        folder.mkdir()
        peer = TrojanServer(folder, self.tls, self.password, target_port)
        self.peers.append(peer)
        return peer

    def close(self):
        for peer in self.peers:
            if peer.proc.poll() is None:
                peer.stop()
        self.check.stop()
        self.invoker.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
