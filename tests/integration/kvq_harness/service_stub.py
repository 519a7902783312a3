"""A local HTTPS stand-in for the VPN service, listening on 127.0.0.1 on a free port.

Usage:
    with ServiceStub(tls_folder) as stub:        # tls_folder: any temporary folder; port=N to fix it
        stub.route("/sub/abc", body=b64_text)               # 200 with this body
        stub.route("/sub/abc", body=yaml, user_agent="Clash")  # chosen when User-Agent is "Clash"
        stub.route("/info/desktop_version", body="0.2.4")
        stub.route("/gone", status=404, body="not here")
        stub.route("/sub/abc", body=b64_text, headers={"profile-update-interval": "6"})
        stub.route("/slow", body="late", delay=3.0)         # waits before answering
        stub.route("/held", body=text, hold=event)          # answers once event (threading.Event) is set
        stub.route("/huge", body_size=11 * 1024 * 1024)     # a body of that many "A" bytes
        stub.redirect_chain("/hop", 6, final="/sub/abc")    # /hop -> /hop/1 ... -> final
        url = stub.url("/sub/abc")                         # https://127.0.0.1:PORT/sub/abc
        env = stub.client_env()                            # SSL_CERT_FILE/CURL_CA_BUNDLE -> test CA
        stub.requests                                      # [(path, headers dict)] seen so far
    with ServiceStub(folder, tls=False) as plain:         # the same over plain HTTP: http://...
    ServiceStub(folder, port=443, address="127.0.0.2")    # on another loopback address

A route is picked by exact path (query included) and, when given, the exact User-Agent; a route
with a user_agent wins over one without. Unknown paths answer 404. Body may be str (UTF-8) or bytes.
"""
import http.server
import ssl
import threading
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

from .tls import make_tls


@dataclass
class Route:
    status: int = 200
    body: bytes = b""
    body_size: Optional[int] = None
    delay: float = 0.0
    location: Optional[str] = None
    content_type: str = "text/plain; charset=utf-8"
    headers: Optional[dict] = None
    hold: Optional[threading.Event] = None


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):  # keep test output quiet
        pass

    def do_GET(self):
        stub = self.server.stub
        headers = {k: v for k, v in self.headers.items()}
        with stub.lock:
            stub.requests.append((self.path, headers))
        route = stub.find(self.path, self.headers.get("User-Agent"))
        if route is None:
            route = Route(status=404, body=b"no such route")
        if route.delay:
            time.sleep(route.delay)
        if route.hold:
            route.hold.wait(60)
        try:
            self.send_response(route.status)
            if route.location:
                self.send_header("Location", route.location)
            size = route.body_size if route.body_size is not None else len(route.body)
            self.send_header("Content-Type", route.content_type)
            for name, value in (route.headers or {}).items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            if route.body_size is not None:
                chunk = b"A" * 65536
                left = size
                while left > 0:
                    part = chunk[:min(left, len(chunk))]
                    self.wfile.write(part)
                    left -= len(part)
            else:
                self.wfile.write(route.body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass  # the client gave up (time-out or body cap): expected in those tests


class ServiceStub:
    def __init__(self, folder: Path, port: int = 0, tls: bool = True,
                 dns_names=("localhost", "kvq.test"), address="127.0.0.1"):
        self.tls = make_tls(Path(folder), dns_names, ips=(address,)) if tls else None
        self.routes = {}
        self.requests = []
        self.lock = threading.Lock()
        self._server = http.server.ThreadingHTTPServer((address, port), _Handler)
        self._server.daemon_threads = True
        self._server.stub = self
        if self.tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(str(self.tls.cert), str(self.tls.key))
            self._server.socket = context.wrap_socket(self._server.socket, server_side=True)
        self.port = self._server.server_address[1]
        self._thread = None

    # --- routes -------------------------------------------------------------------------------
    def route(self, path, body="", status=200, user_agent=None, delay=0.0, body_size=None,
              location=None, content_type="text/plain; charset=utf-8", headers=None, hold=None):
        data = body.encode("utf-8") if isinstance(body, str) else bytes(body)
        with self.lock:
            self.routes[(path, user_agent)] = Route(status, data, body_size, delay, location,
                                                    content_type, headers, hold)

    def redirect_chain(self, path, hops, final, status=302):
        """`path` answers with a redirect, then path/1 ... path/(hops-1), the last one to `final`:
        `hops` redirects in all before `final` is asked."""
        steps = [path] + [f"{path}/{i}" for i in range(1, hops)] + [final]
        for here, there in zip(steps, steps[1:]):
            self.route(here, status=status, location=self.url(there))

    def find(self, path, user_agent):
        with self.lock:
            return self.routes.get((path, user_agent)) or self.routes.get((path, None))

    # --- addresses and client settings ---------------------------------------------------------
    @property
    def host(self):
        return f"{self._server.server_address[0]}:{self.port}"

    def url(self, path):
        return f"{'https' if self.tls else 'http'}://{self.host}{path}"

    def client_env(self):
        return {"SSL_CERT_FILE": str(self.tls.ca_cert), "CURL_CA_BUNDLE": str(self.tls.ca_cert)}

    # --- life cycle ----------------------------------------------------------------------------
    def start(self):
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        self._server.shutdown()
        self._server.server_close()
        if self._thread:
            self._thread.join(timeout=5)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
