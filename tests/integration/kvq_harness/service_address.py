"""The service's compiled-in version address, and the HTTPS service stand-in listening where that
address points when the build aims it at loopback (a fixed port chosen at configure time)."""
import json
import os
import socket
import ssl
from pathlib import Path
from urllib.parse import urlsplit

from .service_stub import ServiceStub

BUILD_DIR = Path(os.environ.get("KVQ_BUILD_DIR", Path(__file__).resolve().parents[3] / "build"))


def compiled_in_address(name="versionAddress"):
    """An address from the build's generated service settings, or None when they are missing."""
    settings = BUILD_DIR / "generated" / "service_endpoints.json"
    if not settings.exists():
        return None
    return json.loads(settings.read_text()).get(name)


def loopback_port(address):
    """The port of an https address whose host resolves to loopback (443 unless it names one),
    else None."""
    if not address:
        return None
    parts = urlsplit(address)
    if parts.scheme != "https" or not parts.hostname:
        return None
    try:
        loopback = socket.gethostbyname(parts.hostname).startswith("127.")
    except OSError:
        return None
    return (parts.port or 443) if loopback else None


class FixedPortServiceStub(ServiceStub):
    """The service stand-in on 127.0.0.1:`port` instead of a free port."""

    def __init__(self, folder: Path, port: int):
        super().__init__(folder)
        free_port_server = self._server
        free_port_server.server_close()
        server = type(free_port_server)(("127.0.0.1", port),
                                        free_port_server.RequestHandlerClass)
        server.daemon_threads = True
        server.stub = self
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(str(self.tls.cert), str(self.tls.key))
        server.socket = context.wrap_socket(server.socket, server_side=True)
        self._server = server
        self.port = port
