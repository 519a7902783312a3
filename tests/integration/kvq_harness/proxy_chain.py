"""The far end of a real proxy chain, all on 127.0.0.1: a page to fetch, a trojan server over TLS
(Debian's trojan) or over TLS + WebSocket (a v2ray instance), and helpers to fetch the page through
the local proxy ports with curl and to watch those ports open and close.

    page = PageServer("hello")                          # http://127.0.0.1:PORT/ -> "hello"
    peer = TrojanServer(folder, tls, "password", page.port)     # or TrojanWsServer(..., "/ws")
    peer.link("Name")    # trojan://password@localhost:PORT?security=tls&type=tcp#Name
    fetch(page.url, http_proxy=61001) / fetch(page.url, socks_port=61000)
    ... peer.stop(); page.stop()
"""
import http.server
import json
import socket
import subprocess
import threading
import time
from pathlib import Path


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_open(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def wait_until(predicate, timeout=20.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def fetch(url, http_proxy=None, socks_port=None, timeout=15):
    """The page's text through the local HTTP proxy or SOCKS port (curl, remote name lookup)."""
    command = ["curl", "-sS", "--fail", "--max-time", str(timeout), "--noproxy", ""]
    if http_proxy:
        command += ["-x", "http://127.0.0.1:%d" % http_proxy]
    if socks_port:
        command += ["--socks5-hostname", "127.0.0.1:%d" % socks_port]
    env = {"PATH": "/usr/bin:/bin"}  # no *_proxy variables from the caller's environment
    result = subprocess.run(command + [url], capture_output=True, text=True, env=env,
                            timeout=timeout + 5)
    if result.returncode != 0:
        raise AssertionError("curl failed (%d): %s" % (result.returncode, result.stderr))
    return result.stdout


class _LocalHttpServer:
    """An HTTP server on a free port of 127.0.0.1, on a thread of its own, until stop()."""

    def _serve(self, handler):
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.port = self.server.server_address[1]
        self.url = "http://127.0.0.1:%d/" % self.port
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class PageServer(_LocalHttpServer):
    """Serves `text` at every path and records the paths asked for."""

    def __init__(self, text, content_type="text/plain"):
        body = text.encode()
        self.paths = []
        paths = self.paths

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                paths.append(self.path)
                self.send_response(200)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self._serve(Handler)


class BulkServer(_LocalHttpServer):
    """Moves known amounts: a GET of /N answers N bytes (from memory), a POST reads its body and
    answers how many bytes it read. Each answer closes its connection."""

    CHUNK = b"k" * (1 << 20)

    def __init__(self):
        chunk = self.CHUNK

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                size = int(self.path.strip("/") or 0)
                self.send_response(200)
                self.send_header("Content-Length", str(size))
                self.send_header("Connection", "close")
                self.end_headers()
                while size > 0:
                    piece = chunk[:min(size, len(chunk))]
                    self.wfile.write(piece)
                    size -= len(piece)

            def do_POST(self):
                left = got = int(self.headers.get("Content-Length", 0))
                while left > 0:
                    left -= len(self.rfile.read(min(left, 1 << 20)))
                body = str(got).encode()
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self._serve(Handler)


def move(url, http_proxy=None, socks_port=None, download=0, upload=0, timeout=60):
    """Downloads `download` bytes or uploads `upload` bytes (a POST) through the local HTTP proxy
    or SOCKS port, with curl; the bytes really moved (the body)."""
    command = ["curl", "-sS", "--fail", "--max-time", str(timeout), "--noproxy", "", "-o",
               "/dev/null", "-w", "%{size_download} %{size_upload}"]
    if http_proxy:
        command += ["-x", "http://127.0.0.1:%d" % http_proxy]
    if socks_port:
        command += ["--socks5-hostname", "127.0.0.1:%d" % socks_port]
    if upload:
        command += ["--data-binary", "@-", "-H", "Content-Type: application/octet-stream"]
    result = subprocess.run(command + [url + str(download)], input=b"u" * upload,
                            capture_output=True, env={"PATH": "/usr/bin:/bin"},
                            timeout=timeout + 5)
    if result.returncode != 0:
        raise AssertionError("curl failed (%d): %s" % (result.returncode, result.stderr))
    down, up = result.stdout.decode().split()
    return int(down), int(up)


class _Peer:
    """A server process on a free port, stopped by stop()."""

    def _start(self, command, config_path: Path):
        self._command, self._config_path = command, config_path
        self.log = open(config_path.with_suffix(".log"), "a")
        self.proc = subprocess.Popen(command, stdout=self.log, stderr=subprocess.STDOUT)
        if not wait_until(lambda: port_open(self.port) or self.proc.poll() is not None):
            self.stop()
            raise RuntimeError("%s did not open port %d" % (command[0], self.port))
        if self.proc.poll() is not None:
            raise RuntimeError("%s exited: %s" % (command[0], config_path.with_suffix(".log")
                                                  .read_text()))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.log.close()

    def restart(self):
        """Starts the stopped server again, on the same port with the same settings."""
        self._start(self._command, self._config_path)


class TrojanServer(_Peer):
    """Debian's trojan in server mode; anything that is not trojan goes to `fallback_port`."""

    def __init__(self, folder: Path, tls, password, fallback_port):
        self.password, self.port = password, free_port()
        config = {
            "run_type": "server", "local_addr": "127.0.0.1", "local_port": self.port,
            "remote_addr": "127.0.0.1", "remote_port": fallback_port,
            "password": [password], "log_level": 2,
            "ssl": {"cert": str(tls.cert), "key": str(tls.key), "key_password": "",
                    "alpn": ["http/1.1"], "reuse_session": True, "session_ticket": False,
                    "prefer_server_cipher": True},
            "tcp": {"no_delay": True, "keep_alive": True, "reuse_port": False,
                    "fast_open": False},
            "mysql": {"enabled": False},
        }
        path = Path(folder) / "trojan-server.json"
        path.write_text(json.dumps(config))
        self._start(["trojan", "-c", str(path)], path)

    def link(self, name):
        return "trojan://%s@localhost:%d?security=tls&type=tcp#%s" % (self.password, self.port, name)


class TrojanWsServer(_Peer):
    """A v2ray instance serving trojan over WebSocket over TLS on `path`."""

    def __init__(self, folder: Path, tls, password, path="/ws"):
        self.password, self.path, self.port = password, path, free_port()
        config = {
            "log": {"loglevel": "warning"},
            "inbounds": [{
                "listen": "127.0.0.1", "port": self.port, "protocol": "trojan",
                "settings": {"clients": [{"password": password}]},
                "streamSettings": {
                    "network": "ws", "security": "tls", "wsSettings": {"path": path},
                    "tlsSettings": {"certificates": [
                        {"certificateFile": str(tls.cert), "keyFile": str(tls.key)}]}}}],
            "outbounds": [{"protocol": "freedom"}],
        }
        config_path = Path(folder) / "trojan-ws-server.json"
        config_path.write_text(json.dumps(config))
        self._start(["v2ray", "-config", str(config_path)], config_path)

    def link(self, name):
        return "trojan://%s@localhost:%d?security=tls&type=ws&path=%s#%s" % (
            self.password, self.port, self.path.replace("/", "%2F"), name)
