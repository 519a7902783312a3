"""The outside world of the UI tests, all on loopback: a page to reach through the proxy, Debian's
trojan server in front of it, the VPN service's HTTPS stand-in, and an lsb_release that names a
supported desktop. `env` is what the program needs to trust them and find them.

    world = StandIns(folder, service_port=443)
    world = StandIns(folder, service_port=443, tunnel_check=True)  # and the check's second address
    world.subscription_text     # base64 list: the trojan server and the information entry
    world.env                   # SSL_CERT_FILE/CURL_CA_BUNDLE, PATH
    world.stop()
"""
import base64
import json
import os
from pathlib import Path
from urllib.parse import urlsplit

from . import program  # noqa: F401  (puts the integration harness on the import path)
from kvq_harness.proxy_chain import PageServer, TrojanServer  # noqa: E402
from kvq_harness.service_address import BUILD_DIR
from kvq_harness.service_stub import ServiceStub
from kvq_harness.stub_programs import StubProgram
from kvq_harness.tls import make_tls

PAGE_TEXT = "reached through the proxy"
SERVER_NAME = "Local"
EXPIRY = "31.12.2030"
INFO_ENTRY_LINK = "trojan://info@info.example.com:443?security=tls&type=tcp#" + EXPIRY
# The test build's service host (kvq.test, which the tests' network namespace resolves to
# loopback) and an account key served there.
SERVICE_SETTINGS = json.loads((BUILD_DIR / "generated" / "service_endpoints.json").read_text())
SERVICE_HOST = SERVICE_SETTINGS["host"]
# The connection check's second address: check.kvq.test in the test build, which the tests'
# network namespace resolves to 127.0.0.2.
TUNNEL_CHECK = urlsplit(SERVICE_SETTINGS["tunnelCheckAddress"])
ACCOUNT_KEY = "e2e-key"
SUB_PATH = "/account/" + ACCOUNT_KEY
CLASH_ANSWER = ("proxies: []\nproxy-groups:\n  - {name: Auto, type: load-balance, proxies: []}\n"
                "rules:\n  - MATCH,Auto\n")


class StandIns:
    """`trojan_names`: the host names the trojan server's certificate is good for (a link's
    host is the name its client checks)."""

    def __init__(self, folder: Path, service_port=None, trojan_names=("localhost",),
                 tunnel_check=False):
        self.folder = Path(folder)
        self.page = PageServer(PAGE_TEXT)
        tls = make_tls(self.folder / "trojan-tls", trojan_names)
        self.trojan = TrojanServer(self.folder, tls, "e2e-secret", self.page.port)
        self.subscription_text = base64.b64encode(
            (self.trojan.link(SERVER_NAME) + "\n" + INFO_ENTRY_LINK).encode()).decode()
        self.service = None
        ca_files = [tls.ca_cert]
        if service_port:
            self.service = ServiceStub(self.folder / "service", port=service_port,
                                       dns_names=(SERVICE_HOST,)).start()
            self.service.route(SUB_PATH, body=self.subscription_text)
            self.service.route(SUB_PATH, body=CLASH_ANSWER, user_agent="Clash")
            ca_files.append(self.service.tls.ca_cert)
        self.tunnel_check = None
        if tunnel_check:
            self.tunnel_check = ServiceStub(
                self.folder / "tunnel-check", port=TUNNEL_CHECK.port or 443,
                dns_names=(TUNNEL_CHECK.hostname,), address="127.0.0.2").start()
            self.tunnel_check.route(TUNNEL_CHECK.path, status=204)
            ca_files.append(self.tunnel_check.tls.ca_cert)
        bundle = self.folder / "ca-bundle.pem"
        bundle.write_text("".join(Path(ca).read_text() for ca in ca_files))
        self.tools = self.folder / "tools"
        self.tools.mkdir()
        StubProgram(self.tools, "lsb_release", {"-i": (b"Distributor ID:\tDebian\n", 0),
                                                "-r -s": (b"12\n", 0)})
        self.env = {"SSL_CERT_FILE": str(bundle), "CURL_CA_BUNDLE": str(bundle),
                    "PATH": str(self.tools) + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")}

    def set_subscription_text(self, text):
        """What the service answers for the account from now on (a plain GET)."""
        self.service.route(SUB_PATH, body=text)

    def set_subscription(self, links):
        """The service answers these share links and the information entry from now on."""
        self.set_subscription_text(
            base64.b64encode("\n".join(list(links) + [INFO_ENTRY_LINK]).encode()).decode())

    @property
    def subscription_address(self):
        return "https://%s%s" % (SERVICE_HOST, SUB_PATH)

    def stop(self):
        for stub in (self.service, self.tunnel_check):
            if stub:
                stub.stop()
        self.trojan.stop()
        self.page.stop()
