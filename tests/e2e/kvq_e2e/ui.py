"""The web UI in the real program: one display, program environment and WebDriver session per
test class, with page-side helpers for the screens' elements, the accessibility audit (axe-core
from the UI's own dependencies) and the check that the page loads nothing from another host.

    ui = UiProgram(extra_env={...})               # starts the program at the start screen
    ui.wait_text("h1", "KVQ VPN")
    ui.sign_in(base64_list, manual=True)          # home, its first delay test answered
    ui.click_css(".activate")
    violations = ui.audit()
    ui.close()
"""
import os
from pathlib import Path

from .display import Display
from .program import ProgramEnv
from .webdriver import WebDriverServer

SOURCE_DIR = Path(os.environ.get("KVQ_SOURCE_DIR", Path(__file__).resolve().parents[3]))
RECORD_PROGRESS = """
window.progressSeen = [];
new MutationObserver(() => {
  const line = document.querySelector('.delay-progress');
  const text = line && line.textContent;
  if (text && window.progressSeen[window.progressSeen.length - 1] !== text) window.progressSeen.push(text);
}).observe(document.body, {subtree: true, childList: true, characterData: true});
"""
AXE_SCRIPT = SOURCE_DIR / "ui" / "node_modules" / "axe-core" / "axe.min.js"
OUR_ORIGIN = "app://kvq/"

# Every URL the page has asked for: the document, its resource timing entries, and what the
# DOM and the style sheets name (resource timing may leave out a custom scheme's loads).
LOADED_URLS = """
const urls = new Set([document.URL]);
for (const entry of performance.getEntriesByType('resource')) urls.add(entry.name);
for (const node of document.querySelectorAll('[src], link[href]')) urls.add(node.src || node.href);
for (const sheet of document.styleSheets) {
  if (sheet.href) urls.add(sheet.href);
  for (const rule of sheet.cssRules) {
    for (const match of rule.cssText.matchAll(/url\\("?([^")]+)"?\\)/g)) {
      urls.add(new URL(match[1], sheet.href || document.baseURI).href);
    }
  }
}
return [...urls];
"""

# Loads each face for real (not only declared) and answers the faces that ended up loaded.
FONTS_LOADED = """
const done = arguments[arguments.length - 1];
Promise.all(arguments[0].map((font) => document.fonts.load(font, 'KVQ VPN')))
  .then((lists) => done(lists.map((faces) => faces.filter((face) => face.status === 'loaded')
    .map((face) => face.family.replace(/["']/g, '') + ' ' + face.weight))),
        (error) => done({error: String(error)}));
"""

# Every rule of axe-core at every impact, colour contrast included; each failing element with
# axe's own account of why, so that a failure reads without a rerun.
RUN_AXE = """
const done = arguments[arguments.length - 1];
axe.run(document, {resultTypes: ['violations']})
  .then((result) => done(result.violations.flatMap((violation) => violation.nodes.map((node) =>
          [violation.id, node.target.join(' '), node.failureSummary]))),
        (error) => done({error: String(error)}));
"""

# WCAG's contrast ratio of two computed colours: a property of one element (or of its pseudo
# element) against a property of another. Each colour must be opaque: a see-through one's
# contrast depends on what lies under it.
CONTRAST = """
const [fgCss, pseudo, fgProperty, bgCss, bgProperty] = arguments;
const colour = (element, pseudoElement, property) => {
  const value = getComputedStyle(element, pseudoElement).getPropertyValue(property);
  const [r, g, b, a = 1] = value.match(/[\\d.]+/g).map(Number);
  if (a !== 1) throw new Error(property + ' is not opaque: ' + value);
  return [r, g, b];
};
const luminance = (rgb) => {
  const [r, g, b] = rgb.map((v) => (v /= 255) <= 0.04045 ? v / 12.92
                                                         : ((v + 0.055) / 1.055) ** 2.4);
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};
const [high, low] = [colour(document.querySelector(fgCss), pseudo, fgProperty),
                     colour(document.querySelector(bgCss), null, bgProperty)]
  .map(luminance).sort((x, y) => y - x);
return Math.round((high + 0.05) / (low + 0.05) * 100) / 100;
"""

# Keeps a copy of every message the page posts through the bridge and the names of the commands
# answered so far (the real bridge still answers).
RECORD_BRIDGE = """
if (!window.sentToBackEnd) {
  window.sentToBackEnd = [];
  window.answeredByBackEnd = [];
  // Each read of messageHandlers.kvq may give a fresh wrapper: patch what they share.
  const shared = Object.getPrototypeOf(window.webkit.messageHandlers.kvq);
  const post = shared.postMessage;
  shared.postMessage = function (message) {
    window.sentToBackEnd.push(JSON.parse(JSON.stringify(message)));
    const answer = post.call(this, message);
    // Every answer comes as a rejection: recorded without leaving one unhandled.
    const answered = () => window.answeredByBackEnd.push(message && message.cmd);
    answer.then(answered, answered);
    return answer;
  };
}
window.sentToBackEnd.length = 0;
window.answeredByBackEnd.length = 0;
"""


class UiProgram:
    """`prepare(program)`, when given, runs on the program's environment before it starts;
    `binary`, when given, is the program to start instead of the build's; `user`
    (desktop_user.DesktopUser), when given, the ordinary user the program runs as, on a session
    bus of that user's."""

    def __init__(self, extra_env=None, prepare=None, binary=None, user=None):
        self.display = Display(user=user)
        self.program = ProgramEnv(self.display, extra_env, user=user)
        if prepare:
            prepare(self.program)
        self.driver = WebDriverServer(self.program.env,
                                      preexec_fn=user.preexec() if user else None)
        self.session = self.driver.session(binary or self.program.binary)
        self.main_handle = self.session.window_handle()

    def close(self):
        self.session.delete()
        self.driver.stop()
        self.program.cleanup()
        self.display.stop()

    # --- the page -----------------------------------------------------------------------------

    def wait(self, script, *args, timeout=10.0):
        value = self.session.wait_for(script, *args, timeout=timeout)
        if not value:
            raise AssertionError("timed out waiting for: " + script)
        return value

    def wait_url(self, url, timeout=10.0):
        return self.wait("return document.URL === arguments[0]", url, timeout=timeout)

    def wait_text(self, css, text, timeout=10.0):
        """Waits until some element matching `css` has exactly `text` as its text."""
        return self.wait(
            "return [...document.querySelectorAll(arguments[0])]"
            ".some((node) => node.textContent.trim() === arguments[1])", css, text,
            timeout=timeout)

    def texts(self, css):
        return self.session.execute(
            "return [...document.querySelectorAll(arguments[0])]"
            ".map((node) => node.textContent.trim())", css)

    def click_css(self, css):
        self.session.click(self.session.find(css))

    def click_text(self, css, text, timeout=10.0):
        """Clicks the first element matching `css` whose text is `text`, once one is there (an
        entry the back end's answer brings may come a moment after the list)."""
        self.wait_text(css, text, timeout=timeout)
        for element in self.session.find_all(css):
            if self.session.text(element).strip() == text:
                return self.session.click(element)
        raise AssertionError("no %s reads %r" % (css, text))

    def type_into(self, css, text):
        element = self.session.find(css)
        self.session.clear(element)
        self.session.send_keys(element, text)

    def sign_in(self, subscription, manual=False, timeout=10.0, on_manual_form=None):
        """Signs in on the start screen with a subscription address, or with `manual` the text
        of a subscription pasted into the manual field, takes the first-run alert and waits for
        home and its first delay test; answers the alert's text. The bridge's record starts just
        before the subscription goes in. `on_manual_form` is called once the manual field shows,
        before anything is typed into it."""
        if manual:
            self.type_into("#subscription", "manual")
            self.click_css(".activate")
            self.wait("return document.querySelector('textarea.manual-field') !== null")
            if on_manual_form:
                on_manual_form()
            self.record_bridge()
            self.session.send_keys(self.session.find("textarea.manual-field"), subscription)
        else:
            self.record_bridge()
            self.type_into("#subscription", subscription)
        self.click_css(".activate")
        said = self.wait_alert(timeout=timeout)
        self.session.accept_alert()
        self.wait_url("app://kvq/home", timeout=timeout)
        self.wait_answered("test_servers", timeout=max(timeout, 15.0))
        return said

    def record_bridge(self):
        """Starts a fresh record of the messages the page posts to the back end."""
        self.session.execute(RECORD_BRIDGE)

    def record_progress(self):
        """Starts a record of every text the delay tests' progress line shows, however briefly."""
        self.session.execute(RECORD_PROGRESS)

    def progress_seen(self):
        return self.session.execute("return window.progressSeen")

    def sent(self):
        return self.session.execute("return window.sentToBackEnd")

    def wait_answered(self, command, times=1, timeout=15.0):
        """Waits until the back end has answered `command` `times` times since record_bridge."""
        self.wait("return window.answeredByBackEnd.filter((c) => c === arguments[0]).length"
                  " >= arguments[1]", command, times, timeout=timeout)
        # The screen acts on the answer in the same turn; one more turn and it has rendered.
        self.session.execute_async("requestAnimationFrame(() => arguments[0]())")

    def wait_alert(self, timeout=10.0):
        """The text of the user prompt (alert) once it shows."""
        found = []

        def shown():
            try:
                found.append(self.session.alert_text())
                return True
            except Exception:  # no such alert yet
                return False

        if not self.display.wait_until(shown, timeout):
            raise AssertionError("no alert was shown")
        return found[0]

    # --- audits -------------------------------------------------------------------------------

    def audit(self):
        """axe-core's violations on the page now: (rule id, element, why) for each element."""
        if not self.session.execute("return typeof axe !== 'undefined'"):
            self.session.execute(AXE_SCRIPT.read_text())
        violations = self.session.execute_async(RUN_AXE)
        if isinstance(violations, dict):
            raise AssertionError("axe failed: %s" % violations["error"])
        return [tuple(violation) for violation in violations]

    def contrast(self, fg_css, fg_property, bg_css, bg_property="background-color", pseudo=None):
        """The contrast ratio of what axe-core does not measure: a colour that is not text (an
        icon's, a border's) against the colour beside it, as the page has computed them."""
        return self.session.execute(CONTRAST, fg_css, pseudo, fg_property, bg_css, bg_property)

    def foreign_urls(self):
        """URLs the page loaded or names from anywhere but our own scheme."""
        return [url for url in self.session.execute(LOADED_URLS)
                if not url.startswith(OUR_ORIGIN)]

    def fonts_loaded(self, fonts):
        """For each CSS font shorthand, the faces that are really loaded for it."""
        return self.session.execute_async(FONTS_LOADED, list(fonts))
