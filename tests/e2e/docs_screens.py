"""Takes the pictures of docs/ (README's screens, the software centre's screenshots) from the
real program as a user sees it: the release's service addresses, a data folder in a plain home
folder, signed in with an account key to a subscription of several servers whose delays are
measured, connected and green with the list open, and the settings window.

Not a test: scripts/docs-screenshots.sh builds the program and runs this in a network and mount
namespace of its own, where the service's host resolves to loopback, a name server on loopback
answers for the servers, and HOME is an empty tmpfs. The environment names the build
(KVQ_BUILD_DIR, KVQ_BIN_DIR), where the pictures go (KVQ_SCREENSHOT_DIR) and the home folder
(KVQ_DOCS_HOME).
"""
import base64
import json
import os
import shutil
import socket
import struct
import sys
import tempfile
import threading
from pathlib import Path

from kvq_e2e.program import save_screenshot
from kvq_e2e.standins import CLASH_ANSWER, StandIns
from kvq_e2e.ui import SOURCE_DIR, UiProgram
from kvq_harness.service_address import BUILD_DIR

HOME = Path(os.environ.get("KVQ_DOCS_HOME", "/home/alex"))
ENDPOINTS = json.loads((BUILD_DIR / "generated" / "service_endpoints.json").read_text())
ACCOUNT_KEY = "q7Hx2mK9pR4t"
EXPIRY = "15.03.2027"
# (name as the service gives it, host, delay in ms the name server adds to the host's lookup).
# The program's delay is the time to a standing TCP connection, lookup included, so each server
# shows its delay here plus a millisecond or two of loopback.
SERVERS = [
    ("DE Frankfurt", "de-fra.servers.example.net", 38),
    ("NL Amsterdam", "nl-ams.servers.example.net", 45),
    ("FI Helsinki", "fi-hel.servers.example.net", 57),
    ("PL Warsaw", "pl-waw.servers.example.net", 51),
    ("US New York", "us-nyc.servers.example.net", 124),
    ("JP Tokyo", "jp-tyo.servers.example.net", 236),
]
CONNECT_TO = "DE Frankfurt"
FIRST_RUN_WARNING_START = "⚠️ Attention!"


class DelayingNameServer:
    """A name server on 127.0.0.1:53 that answers A queries for `delays`' names with 127.0.0.1
    after the name's delay, other queries for them with no records, and anything else with
    NXDOMAIN."""

    def __init__(self, delays):
        self.delays = {name.lower(): ms / 1000 for name, ms in delays.items()}
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 53))
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                query, peer = self.sock.recvfrom(512)
            except OSError:
                return  # closed
            answer, delay = self._answer(query)
            if answer is None:
                continue
            if delay:
                threading.Timer(delay, self._send, (answer, peer)).start()
            else:
                self._send(answer, peer)

    def _send(self, answer, peer):
        with self.lock:
            try:
                self.sock.sendto(answer, peer)
            except OSError:
                pass

    def _answer(self, query):
        if len(query) < 12:
            return None, 0
        ident, _flags, questions = struct.unpack(">HHH", query[:6])
        if questions != 1:
            return None, 0
        labels, at = [], 12
        while at < len(query) and query[at]:
            labels.append(query[at + 1:at + 1 + query[at]].decode("ascii", "replace"))
            at += 1 + query[at]
        question = query[12:at + 5]
        if len(question) != at + 5 - 12:
            return None, 0
        qtype = struct.unpack(">H", query[at + 1:at + 3])[0]
        name = ".".join(labels).lower()
        known = name in self.delays
        header = struct.pack(">HHHHHH", ident, 0x8180 if known else 0x8183, 1,
                             1 if known and qtype == 1 else 0, 0, 0)
        if not (known and qtype == 1):
            return header + question, 0
        record = struct.pack(">HHHIH4s", 0xC00C, 1, 1, 0, 4, socket.inet_aton("127.0.0.1"))
        return header + question + record, self.delays[name]

    def stop(self):
        self.sock.close()


def subscription(world):
    links = ["trojan://%s@%s:%d?security=tls&type=tcp#%s" % (
        world.trojan.password, host, world.trojan.port, name.replace(" ", "%20"))
        for name, host, _ in SERVERS]
    links.append("trojan://info@%s:443?security=tls&type=tcp#%s" % (
        ENDPOINTS["infoEntryDomain"], EXPIRY))
    return base64.b64encode("\n".join(links).encode()).decode()


def user_home(program):
    """The program's folders where a user's would be: XDG's defaults under HOME. The cores are
    the tests' stand-ins, in the data folder's cores folder as a user without root puts them."""
    data_home = HOME / ".local" / "share"
    folders = {"HOME": HOME, "XDG_DATA_HOME": data_home, "XDG_CONFIG_HOME": HOME / ".config",
               "XDG_CACHE_HOME": HOME / ".cache"}
    for folder in folders.values():
        folder.mkdir(mode=0o700, parents=True, exist_ok=True)
    program.env.update({key: str(value) for key, value in folders.items()})
    program.gsettings.env["XDG_CONFIG_HOME"] = str(HOME / ".config")
    program.data_home = data_home  # processes() and cleanup() find the program by it
    cores = program.app_dir / "cores"
    cores.mkdir(mode=0o700, parents=True)
    for core in ("xray", "mihomo"):
        shutil.copy2(SOURCE_DIR / "tests" / "standins" / core, cores / core)


def wait_measured(ui, count):
    """Waits until every server row of the open list shows a delay."""
    ui.wait("const rows = [...document.querySelectorAll('.server-option .speed')];"
            "return rows.length === arguments[0]"
            " && rows.every((node) => /delay \\d+ ms$/.test(node.textContent))", count, timeout=20)


def take_pictures(world):
    ui = UiProgram(world.env, prepare=user_home)
    try:
        ui.wait_text("h1", "KVQ VPN")
        ui.wait("return document.fonts.status === 'loaded'")
        ui.type_into("#subscription", ACCOUNT_KEY)
        ui.session.execute("document.activeElement.blur()")
        save_screenshot(ui.session, "start.png")

        ui.record_bridge()
        ui.click_css(".activate")
        if not ui.wait_alert().startswith(FIRST_RUN_WARNING_START):
            raise AssertionError("the first-run warning did not show")
        ui.session.accept_alert()
        ui.wait_url("app://kvq/home", timeout=20)
        ui.wait_answered("test_servers", timeout=30)

        ui.click_css(".server-face")
        wait_measured(ui, len(SERVERS))
        ui.click_text(".server-option > span:first-child", CONNECT_TO)
        ui.wait("return document.querySelector('.power.verified') !== null", timeout=30)
        ui.click_css(".server-face")
        wait_measured(ui, len(SERVERS))
        ui.wait_text(".server-face-label", CONNECT_TO)
        save_screenshot(ui.session, "home.png")
        rows = ui.session.execute(
            "return [...document.querySelectorAll('.server-option')].map((row) =>"
            " [row.querySelector('.server-name').textContent,"
            "  row.querySelector('.speed')?.textContent ?? ''].join(' ').trim())")
        print("home.png shows the list:", ", ".join(rows), flush=True)
        ui.click_css(".server-face")

        if ui.session.invoke({"cmd": "open_settings"}) != {"ok": None}:
            raise AssertionError("the settings window did not open")
        if not ui.display.wait_until(lambda: len(ui.session.window_handles()) == 2):
            raise AssertionError("no settings window")
        [handle] = [h for h in ui.session.window_handles() if h != ui.main_handle]
        ui.session.switch_to_window(handle)
        ui.wait_url("app://kvq/settings")
        ui.wait_text(".settings-section b", str(ui.program.app_dir))
        ui.wait("return document.fonts.status === 'loaded'")
        save_screenshot(ui.session, "settings.png")
        ui.session.switch_to_window(ui.main_handle)
        ui.click_css(".power")  # disconnect, so the desktop's proxy is the user's again
        ui.wait("return document.querySelector('.power:not(.connected)') !== null")
    finally:
        ui.close()


def main():
    if not HOME.is_dir() or any(HOME.iterdir()):
        sys.exit("%s must be an empty folder (scripts/docs-screenshots.sh mounts one)" % HOME)
    folder = Path(tempfile.mkdtemp(prefix="kvq-docs-"))
    names = DelayingNameServer({host: delay for _, host, delay in SERVERS})
    world = StandIns(folder, service_port=443, trojan_names=[host for _, host, _ in SERVERS])
    try:
        world.service.route("/account/" + ACCOUNT_KEY, body=subscription(world))
        world.service.route("/account/" + ACCOUNT_KEY, body=CLASH_ANSWER, user_agent="Clash")
        # Up to date, so no update notice; the connection's reach check asks here too.
        world.service.route("/info/desktop_version", body=ENDPOINTS["programVersion"])
        take_pictures(world)
    finally:
        world.stop()
        names.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
