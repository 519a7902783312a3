"""A small W3C WebDriver client over HTTP (the parts the tests use), for WebKitWebDriver.

    driver = WebDriverServer(env)                 # starts WebKitWebDriver on a free port
    session = driver.session(binary="build/bin/kvq")
    session.execute("return document.title")
"""
import base64
import json
import socket
import subprocess
import time
import urllib.error
import urllib.request

ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"


class WebDriverError(Exception):
    def __init__(self, error, message):
        super().__init__("%s: %s" % (error, message))
        self.error = error


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# A script's function that posts a message through the program's bridge and resolves with the
# envelope the shell answered, which comes as the message of the call's rejection.
BRIDGE_POST = """
const bridgePost = (message) => window.webkit.messageHandlers.kvq.postMessage(message).then(
  () => { throw new Error('the call was answered without an envelope'); },
  (answer) => JSON.parse(answer.message));
"""


def _request(url, method, body=None, timeout=60):
    data = json.dumps(body).encode() if body is not None else None
    request = urllib.request.Request(url, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as response:
            return json.loads(response.read() or b"{}").get("value")
    except urllib.error.HTTPError as failure:
        value = json.loads(failure.read() or b"{}").get("value", {})
        raise WebDriverError(value.get("error"), value.get("message")) from None


class WebDriverServer:
    def __init__(self, env, preexec_fn=None):
        """`preexec_fn` runs in the driver's process before it starts (to run it, and the
        program it starts, as another user)."""
        self.port = free_port()
        # What the driver and the program print on standard error goes with the test's output,
        # which CTest shows only for a test that failed.
        self.proc = subprocess.Popen(["WebKitWebDriver", "--port=%d" % self.port], env=env,
                                     stdout=subprocess.DEVNULL, preexec_fn=preexec_fn)
        self.url = "http://127.0.0.1:%d" % self.port
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                _request(self.url + "/status", "GET", timeout=2)
                return
            except (OSError, WebDriverError):
                time.sleep(0.05)
        raise RuntimeError("WebKitWebDriver did not start")

    def session(self, binary, args=()):
        capabilities = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": str(binary), "args": list(args)},
            "unhandledPromptBehavior": "ignore",
        }}}
        value = _request(self.url + "/session", "POST", capabilities)
        return Session(self.url + "/session/" + value["sessionId"])

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Session:
    def __init__(self, url):
        self.url = url

    def _call(self, method, path, body=None, timeout=60):
        return _request(self.url + path, method, body, timeout)

    def execute(self, script, *args):
        return self._call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=60):
        """`script` ends by calling arguments[arguments.length - 1] with its result."""
        return self._call("POST", "/execute/async", {"script": script, "args": list(args)},
                          timeout=timeout)

    def invoke(self, message):
        """Posts `message` through the bridge and returns the envelope the page received."""
        return self.execute_async(
            BRIDGE_POST + "const done = arguments[arguments.length - 1];"
            "bridgePost(arguments[0]).then(done, e => done({rejected: String(e)}));", message)

    def url_now(self):
        return self._call("GET", "/url")

    def navigate(self, url):
        return self._call("POST", "/url", {"url": url})

    def set_page_load_timeout(self, milliseconds):
        return self._call("POST", "/timeouts", {"pageLoad": milliseconds})

    def set_script_timeout(self, milliseconds):
        return self._call("POST", "/timeouts", {"script": milliseconds})

    def window_handle(self):
        return self._call("GET", "/window")

    def window_handles(self):
        return self._call("GET", "/window/handles")

    def switch_to_window(self, handle):
        return self._call("POST", "/window", {"handle": handle})

    def window_rect(self):
        return self._call("GET", "/window/rect")

    def find(self, css):
        return self._call("POST", "/element", {"using": "css selector", "value": css})[ELEMENT_KEY]

    def find_all(self, css):
        found = self._call("POST", "/elements", {"using": "css selector", "value": css})
        return [element[ELEMENT_KEY] for element in found]

    def click(self, element):
        return self._call("POST", "/element/%s/click" % element, {})

    def send_keys(self, element, text):
        return self._call("POST", "/element/%s/value" % element, {"text": text})

    def clear(self, element):
        return self._call("POST", "/element/%s/clear" % element, {})

    def text(self, element):
        return self._call("GET", "/element/%s/text" % element)

    def attribute(self, element, name):
        return self._call("GET", "/element/%s/attribute/%s" % (element, name))

    def alert_text(self):
        return self._call("GET", "/alert/text")

    def accept_alert(self):
        return self._call("POST", "/alert/accept", {})

    def screenshot(self, path):
        data = self._call("GET", "/screenshot")
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def wait_for(self, script, *args, timeout=20.0):
        """Polls a script until it returns a truthy value, and returns that value."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.execute(script, *args)
            if value or time.monotonic() > deadline:
                return value
            time.sleep(0.05)

    def delete(self):
        try:
            self._call("DELETE", "", timeout=20)
        except (OSError, WebDriverError):
            pass
