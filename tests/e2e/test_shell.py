"""The real program under Xvfb through WebDriver: its main window, the bridge to the command
table, the settings window, and that no page but our own can reach the bridge."""
import subprocess
import unittest
from pathlib import Path

from kvq_e2e.display import Display
from kvq_e2e.program import ProgramEnv
from kvq_e2e.ui import UiProgram
from kvq_e2e.webdriver import WebDriverError
from kvq_harness.proxy_chain import PageServer


def recording_page():
    """An http page on loopback that would run a command if it could; it records its requests."""
    return PageServer("<script>window.webkit.messageHandlers.kvq.postMessage("
                      "{cmd: 'enable_tun'})</script>", content_type="text/html")


class ProgramCase(unittest.TestCase):
    """A fresh display, program and WebDriver session for each test."""

    def setUp(self):
        self.ui = UiProgram(prepare=self.prepare)
        self.display, self.program, self.session = self.ui.display, self.ui.program, self.ui.session

    def prepare(self, program):
        pass

    def tearDown(self):
        self.ui.close()


class ShellTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ui = UiProgram()
        cls.display, cls.program, cls.session = cls.ui.display, cls.ui.program, cls.ui.session

    @classmethod
    def tearDownClass(cls):
        cls.ui.close()

    def test_main_window_shows_our_page_at_its_size_and_title(self):
        self.assertEqual(self.session.url_now(), "app://kvq/")
        rect = self.session.window_rect()
        self.assertEqual((rect["width"], rect["height"]), (350, 650))
        [window] = self.display.windows_titled("KVQ VPN")
        self.assertEqual(self.display.window_title(window), "KVQ VPN")
        self.assertEqual(self.display.geometry(window), (350, 650))

    def test_bridge_answers_and_rejects_with_the_command_tables_values(self):
        cases = [
            ({"cmd": "is_tun", "args": {}}, {"ok": False}),
            ({"cmd": "is_tun"}, {"ok": False}),
            ({"cmd": "no_such_command", "args": {}}, {"err": "command no_such_command not found"}),
            ({"cmd": "test_servers", "args": {"timeout": "x"}},
             {"err": "invalid args `timeout` for command `test_servers`: "
                     "invalid type: string \"x\", expected i32"}),
            ({"cmd": "delete_manual_server", "args": {}},
             {"err": "invalid args `server` for command `delete_manual_server`: "
                     "command delete_manual_server missing required key server"}),
            ({"shell": "app_data_dir"}, {"ok": str(self.program.app_dir)}),
        ]
        for message, envelope in cases:
            with self.subTest(message=message):
                self.assertEqual(self.session.invoke(message), envelope)

    def test_ui_files_are_served_with_their_types_and_routes_with_the_page(self):
        served = self.session.execute_async(
            "const done = arguments[0];"
            "const paths = ['/', '/settings', '/home/deeper', '/assets/none.js', '/shanghai.png',"
            " [...document.scripts].map(s => s.src)[0],"
            " document.querySelector('link[rel=stylesheet]').href,"
            " [...document.styleSheets[0].cssRules].find(r => r instanceof CSSFontFaceRule)"
            "   .style.getPropertyValue('src').match(/url\\(\"?([^)\"]+)/)[1]];"
            "Promise.all(paths.map(p => fetch(p).then(r => [new URL(r.url).pathname,"
            " r.headers.get('content-type'), r.headers.get('content-security-policy')])))"
            ".then(done, e => done(String(e)));")
        types = [(path.rsplit(".", 1)[-1] if "." in path else path, kind)
                 for path, kind, _ in served]
        self.assertEqual(types[:5], [("/", "text/html"), ("/settings", "text/html"),
                                     ("/home/deeper", "text/html"), ("js", "text/html"),
                                     ("png", "image/png")])
        self.assertEqual([kind for _, kind in types[5:]], ["text/javascript", "text/css",
                                                           "font/woff2"])
        self.assertTrue(all("script-src 'self'" in policy and "frame-src 'none'" in policy
                            for _, _, policy in served))

    def test_malformed_messages_are_answered_with_an_error(self):
        for message in (5, "get_new", None, [], {}, {"cmd": 7}, {"cmd": None},
                        {"shell": "no_such_query"}):
            with self.subTest(message=message):
                self.assertIn("err", self.session.invoke(message))
        self.assertEqual(self.session.invoke({"cmd": "is_tun"}), {"ok": False})

    def test_page_on_another_origin_cannot_run_a_command(self):
        page = recording_page()
        try:
            # Navigating away is refused: the window stays on our page.
            self.session.set_page_load_timeout(2000)
            try:
                self.session.navigate(page.url)
            except WebDriverError:
                pass
            self.assertEqual(self.session.url_now(), "app://kvq/")
            # A frame is refused too (policy and content security policy).
            self.session.execute(
                "const f = document.createElement('iframe'); f.src = arguments[0];"
                "document.body.appendChild(f);", page.url)
            self.session.execute_async(
                "setTimeout(arguments[arguments.length - 1], 1000)")
            self.assertEqual(page.paths, [])
            self.assertEqual(self.session.invoke({"cmd": "is_tun"}), {"ok": False})
        finally:
            page.stop()


class NoDisplayTest(unittest.TestCase):
    def test_without_a_display_the_program_says_why_and_fails(self):
        display = Display()
        program = ProgramEnv(display)
        try:
            env = {k: v for k, v in program.env.items() if k != "DISPLAY"}
            result = subprocess.run([str(program.binary)], env=env, capture_output=True,
                                    text=True, timeout=60)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("Error building app", result.stderr)
        finally:
            program.cleanup()
            display.stop()


def install_uri_recorder(program):
    """Makes a recorder the desktop's handler for http, https and mailto links: each address it
    is handed is appended to a file, and the JavaScript engine's options it inherited to that
    file's `.env` neighbour. Returns the first file."""
    record = program.root / "opened-uris"
    script = program.root / "record-uri"
    script.write_text('#!/bin/sh\nenv | grep ^JSC_ >> "%s.env"\nprintf "%%s\\n" "$1" >> "%s"\n'
                      % (record, record))
    script.chmod(0o755)
    applications = program.data_home / "applications"
    applications.mkdir()
    (applications / "recorder.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s %%u\n"
        "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n"
        % script)
    (program.gsettings.config_home / "mimeapps.list").write_text(
        "[Default Applications]\nx-scheme-handler/http=recorder.desktop\n"
        "x-scheme-handler/https=recorder.desktop\nx-scheme-handler/mailto=recorder.desktop\n")
    return record


class LinkOpeningTest(ProgramCase):
    def prepare(self, program):
        self.record = install_uri_recorder(program)

    def click_link(self, href, target="_blank"):
        self.session.execute(
            "const a = document.createElement('a'); a.id = 'probe'; a.textContent = 'link';"
            "a.href = arguments[0]; if (arguments[1]) a.target = arguments[1];"
            "a.style = 'position:fixed;top:0;left:0;z-index:99999;font-size:40px';"
            "document.body.appendChild(a);", href, target)
        self.session.click(self.session.find("#probe"))
        self.session.execute("document.getElementById('probe').remove()")

    def opened(self):
        return self.record.read_text().split() if self.record.exists() else []

    def test_new_window_links_in_scope_open_on_the_desktop_and_no_others(self):
        for href in ("ftp://files.example.com/x", "https://-nope.example.com/",
                     "javascript:alert(1)", "app://kvq/home"):
            self.click_link(href)
        self.click_link("https://example.com/elsewhere", target=None)  # same window: refused
        self.click_link("https://example.com/prices?plan=1")
        self.click_link("mailto:support@example.com")
        self.assertTrue(self.display.wait_until(lambda: len(self.opened()) == 2))
        self.assertEqual(sorted(self.opened()),
                         ["https://example.com/prices?plan=1", "mailto:support@example.com"])
        self.assertEqual(self.session.url_now(), "app://kvq/")

    def test_only_the_web_process_starts_without_the_script_compilers(self):
        [web_process] = self.program.processes("WebKitWebProces")
        environment = (Path("/proc/%d/environ" % web_process)).read_bytes().split(b"\0")
        self.assertIn(b"JSC_useJIT=false", environment)
        # A program started after the page has loaded (here the link handler) gets the
        # program's own environment, as the cores do.
        self.click_link("https://example.com/prices")
        self.assertTrue(self.display.wait_until(lambda: self.opened()))
        self.assertEqual(Path(str(self.record) + ".env").read_text(), "")


class SettingsWindowTest(ProgramCase):
    def settings_handle(self, main_handle):
        self.assertTrue(self.display.wait_until(
            lambda: len(self.session.window_handles()) == 2))
        [handle] = [h for h in self.session.window_handles() if h != main_handle]
        return handle

    def test_open_settings_opens_once_and_reshows_the_same_page(self):
        main_handle = self.session.window_handle()
        self.assertEqual(self.session.invoke({"cmd": "open_settings"}), {"ok": None})
        handle = self.settings_handle(main_handle)
        self.session.switch_to_window(handle)
        self.session.wait_for("return document.readyState === 'complete'")
        self.assertEqual(self.session.url_now(), "app://kvq/settings")
        rect = self.session.window_rect()
        self.assertEqual((rect["width"], rect["height"]), (800, 600))
        [window] = self.display.windows_titled("KVQ VPN - Settings")
        self.session.execute("window.keptState = 'still here'")

        self.display.request_close(window)
        self.assertTrue(self.display.wait_until(lambda: not self.display.is_viewable(window)))

        self.session.switch_to_window(main_handle)
        self.assertEqual(self.session.invoke({"cmd": "open_settings"}), {"ok": None})
        self.assertTrue(self.display.wait_until(lambda: self.display.is_viewable(window)))
        self.assertEqual(self.session.window_handles().count(handle), 1)
        self.session.switch_to_window(handle)
        self.assertEqual(self.session.execute("return window.keptState"), "still here")
        self.assertEqual(len(self.display.windows_titled("KVQ VPN - Settings")), 1)


if __name__ == "__main__":
    unittest.main()
