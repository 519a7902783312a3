"""A local HTTPS stand-in of the cores' release pages (the releases API's latest release and the
downloads), listening where the build's compiled-in release addresses point, and the release
files it serves, built from the stand-in cores in tests/standins.

    stand_in = ReleaseStandIn(folder, port)          # a certificate for the release hosts
    with stand_in:
        stand_in.publish("xray", "v25.1.1", files)   # files: {name: Published}
        stand_in.client_env()                         # SSL_CERT_FILE/CURL_CA_BUNDLE -> test CA
"""
import gzip
import hashlib
import http.server
import io
import json
import socket
import ssl
import stat
import threading
import zipfile
from dataclasses import dataclass
from pathlib import Path
from typing import Optional
from urllib.parse import urlsplit

from .service_address import BUILD_DIR, loopback_port
from .service_stub import ServiceStub
from .tls import make_tls

STANDINS = Path(__file__).resolve().parents[2] / "standins"
XRAY_ARCHIVES = ["Xray-linux-64.zip", "Xray-linux-arm64-v8a.zip"]
MIHOMO_ARCHS = ["amd64", "amd64-compatible", "arm64"]


def release_addresses():
    """{"xray": {"releasesApi", "downloadBase"}, "mihomo": {...}} from the build, or None."""
    settings = BUILD_DIR / "generated" / "core_releases.json"
    return json.loads(settings.read_text()) if settings.exists() else None


def release_host_address():
    """The loopback address the release hosts resolve to in the tests' network."""
    host = urlsplit(release_addresses()["xray"]["downloadBase"]).hostname
    return socket.gethostbyname(host)


def release_port():
    """The port every release address uses when they all lead to loopback on one port, else
    None."""
    addresses = release_addresses()
    if not addresses:
        return None
    urls = [url for core in addresses.values() for url in core.values()]
    ports = {loopback_port(url) for url in urls}
    return ports.pop() if len(ports) == 1 and None not in ports else None


def standin_core(name, version=None):
    """The stand-in core's script, its version line changed to `version` when given."""
    text = (STANDINS / name).read_text()
    if version:
        text = text.replace("1.8.24" if name == "xray" else "v1.18.7", version)
    return text.encode()


def xray_zip(core, members=None):
    """xray's release zip: the core (mode 0755), its geo files and a licence; `members` adds
    (ZipInfo, bytes) pairs."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in [("xray", core), ("geoip.dat", b"geoip"), ("geosite.dat", b"geosite"),
                           ("LICENSE", b"licence")]:
            info = zipfile.ZipInfo(name)
            info.external_attr = (stat.S_IFREG | 0o755) << 16
            archive.writestr(info, data)
        for info, data in members or []:
            archive.writestr(info, data)
    return buffer.getvalue()


def symlink_member(name, target):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = (stat.S_IFLNK | 0o777) << 16
    return info, target.encode()


def sha256(data):
    return hashlib.sha256(data).hexdigest()


@dataclass
class Published:
    """One release file: its bytes, the digest the API lists ("right", "wrong" or None), the size
    the API lists (None: the real one) and how the download is served: "whole", "short" (only
    the first half, announced as such), "cut" (the full length announced, half sent, then the
    connection closed), "stall" (half sent, then nothing until released), "longer" (twice the
    bytes), or a redirect to `redirect`."""
    data: bytes
    digest: Optional[str] = "right"
    size: Optional[int] = None
    serve: str = "whole"
    redirect: Optional[str] = None

    def api_digest(self):
        if self.digest is None:
            return None
        return "sha256:" + (sha256(self.data) if self.digest == "right" else "0" * 64)


def xray_files(core_version=None, **options):
    """Both xray archives and their .dgst files, the archives as `options` describe."""
    archive = xray_zip(standin_core("xray", core_version))
    files = {}
    for name in XRAY_ARCHIVES:
        files[name] = Published(archive, **options)
        files[name + ".dgst"] = Published(
            f"MD5= x\nSHA1= y\nSHA2-256= {sha256(archive)}\nSHA2-512= z\n".encode(), digest=None)
    return files


def mihomo_files(tag, core_version=None, **options):
    data = gzip.compress(standin_core("mihomo", core_version))
    return {f"mihomo-linux-{arch}-{tag}.gz": Published(data, **options) for arch in MIHOMO_ARCHS}


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        stand_in = self.server.stand_in
        with stand_in.lock:
            stand_in.requests.append(self.path)
            answer = stand_in.answers.get(self.path)
        try:
            if answer is None:
                self._send(404, b"no such file")
            elif isinstance(answer, Published):
                self._serve(answer)
            else:
                status, body, headers = answer
                self._send(status, body, "application/json", headers=headers)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass  # the client gave up: expected in the tests of refused downloads

    def _send(self, status, body, content_type="application/octet-stream", length=None,
              location=None, headers=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        if location:
            self.send_header("Location", location)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def _serve(self, file):
        data, half = file.data, len(file.data) // 2
        if file.redirect:
            self._send(302, b"", location=file.redirect)
        elif file.serve == "short":
            self._send(200, data[:half])
        elif file.serve == "longer":
            self._send(200, data + data)
        elif file.serve == "cut":
            self._send(200, data[:half], length=len(data))
            self.close_connection = True
        elif file.serve == "stall":
            self._send(200, data[:half], length=len(data))
            self.server.stand_in.released.wait(30)
            self.wfile.write(data[half:])
        else:
            self._send(200, data)


class ReleaseStandIn(ServiceStub):
    """Serves the release files instead of the service's routes; the service stand-in's life
    cycle and client settings."""

    def __init__(self, folder: Path, port: int):
        self.tls = make_tls(Path(folder), ("api.github.com", "github.com", "localhost"))
        self.addresses = release_addresses()
        self.answers = {}
        self.requests = []
        self.lock = threading.Lock()
        self.released = threading.Event()
        self._server = http.server.ThreadingHTTPServer((release_host_address(), port), _Handler)
        self._server.daemon_threads = True
        self._server.stand_in = self
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(str(self.tls.cert), str(self.tls.key))
        self._server.socket = context.wrap_socket(self._server.socket, server_side=True)
        self._thread = None

    def publish(self, core, tag, files):
        """The latest release of `core` becomes `tag` with `files`, served from the download
        base."""
        api = self.api_path(core)
        base = urlsplit(self.addresses[core]["downloadBase"]).path
        assets = []
        with self.lock:
            for name, file in files.items():
                asset = {"name": name, "size": file.size if file.size is not None else len(file.data),
                         "browser_download_url": "https://elsewhere.invalid/" + name}
                if file.api_digest():
                    asset["digest"] = file.api_digest()
                assets.append(asset)
                self.answers[f"{base}/{tag}/{name}"] = file
            self.answers[api] = (200, json.dumps({"tag_name": tag, "assets": assets}).encode(),
                                 None)

    def answer_api(self, core, body: bytes, status=200, headers=None):
        """The releases API of `core` answers `body` with `status` and the extra `headers`."""
        with self.lock:
            self.answers[self.api_path(core)] = (status, body, headers)

    def api_path(self, core):
        return urlsplit(self.addresses[core]["releasesApi"]).path

    def download_path(self, core, tag, name):
        return f"{urlsplit(self.addresses[core]['downloadBase']).path}/{tag}/{name}"

    def stop(self):
        self.released.set()
        super().stop()
