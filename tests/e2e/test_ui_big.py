"""A big subscription in the real program: the open server list holds only the rows in view of
2,000 servers and the keyboard still reaches the last one with its position told; it is
searched, shows flags, "no answer" and the test's progress; the Logs tab
opens on the last line of a big log with its real line number and fetches older lines on the way
up."""
import base64
import json
import socket
import unittest

from kvq_e2e.program import save_screenshot
from kvq_e2e.ui import UiProgram

SERVERS = 2000
IMPORTED = 3000
# A name that once made the list 27,000 px wide, with a right-to-left override in it.
LONG_NAME = "\u202eLong " + "x" * 3000
COUNTRIES = ("DE", "NL", "FI", "JP")


def name_of(i):
    return "%s Server %d" % (COUNTRIES[i % len(COUNTRIES)], i)

ACTIVE_OPTION = """
const list = document.querySelector('[role=listbox]');
const active = document.getElementById(list.getAttribute('aria-activedescendant'));
return [active.getAttribute('aria-posinset'), active.getAttribute('aria-setsize'),
        active.querySelector('.server-name').textContent,
        document.querySelectorAll('[role=option]').length];
"""

# Each rendered row: its name, its flag's country as read out, its delay text.
ROW_TEXTS = """
return [...document.querySelectorAll('[role=option]')].map((row) =>
  [row.querySelector('.server-name').textContent,
   row.querySelector('.server-flag')?.getAttribute('aria-label') ?? null,
   row.querySelector('.speed')?.textContent ?? null]);
"""

LAST_LINE_SHOWN = """
const view = document.querySelector('.log-viewer');
const lines = view ? view.querySelectorAll('.log-lines li') : [];
const last = lines[lines.length - 1];
if (!last || view.scrollTop + view.clientHeight < view.scrollHeight - 2) return null;
return [last.querySelector('.log-number').textContent, last.querySelector('.log-text').textContent,
        lines[0].querySelector('.log-number').textContent];
"""


def loopback_link(i):
    return ("trojan://pw-%d@127.%d.%d.%d:1?security=tls&type=tcp#Server%%20%d"
            % (i, 1 + i // 62500, i // 250 % 250, 1 + i % 250, i))


# Ports that take connections and never answer: the first SILENT servers are on them, so their
# TCP test passes.
SILENT = 200
SILENT_PORTS = [socket.create_server(("127.3.0.%d" % (1 + i), 0), backlog=8) for i in range(SILENT)]


def address_of(i):
    if i < SILENT:
        return {"domain": "127.3.0.%d" % (1 + i), "port": SILENT_PORTS[i].getsockname()[1]}
    return {"domain": "127.1.%d.%d" % (i // 250, 1 + i % 250), "port": 1}


def write_servers(program):
    """A signed-in configuration with SERVERS entries on loopback addresses: the first SILENT
    silent, the rest refused at once."""
    program.app_dir.mkdir(mode=0o700, parents=True, exist_ok=True)
    servers = [{name_of(i): address_of(i)} for i in range(SERVERS)]
    servers[1] = {LONG_NAME: {"domain": "127.2.0.1", "port": 1}}
    (program.app_dir / "config.json").write_text(json.dumps({
        "sub": "manual-e2e", "selected_server": "", "servers": servers, "manual_servers": [],
        "new": False}))


class BigSubscriptionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ui = UiProgram(prepare=write_servers)
        cls.ui.wait_url("app://kvq/home")
        # The load is over when the saved selection has been asked for.
        assert cls.ui.display.wait_until(
            lambda: "Getting selected server" in cls.ui.program.day_log(), timeout=30)

    @classmethod
    def tearDownClass(cls):
        cls.ui.close()

    def test_1_the_open_list_holds_a_few_rows_and_the_keys_reach_the_last(self):
        ui = self.ui
        ui.click_css(".server-face")
        ui.wait("return document.querySelector('[role=listbox]') === document.activeElement")
        first, _, name, rows = ui.session.execute(ACTIVE_OPTION)
        self.assertEqual((first, name), ("1", name_of(0)))
        self.assertLess(rows, 40)
        self.assertEqual(ui.session.execute(
            "const list = document.querySelector('[role=listbox]');"
            " return [list.scrollWidth <= list.clientWidth,"
            " document.querySelector('[aria-posinset=\"2\"] .server-name').title]"),
            [True, LONG_NAME])
        save_screenshot(ui.session, "home-big-list.png")
        self.assertEqual(ui.audit(), [])

        listbox = ui.session.find("[role=listbox]")
        ui.session.send_keys(listbox, "\ue010")  # End
        self.assertEqual(ui.session.execute(ACTIVE_OPTION)[:3],
                         [str(SERVERS), str(SERVERS), name_of(SERVERS - 1)])
        ui.session.send_keys(listbox, "\ue013")  # ArrowUp
        self.assertEqual(ui.session.execute(ACTIVE_OPTION)[0], str(SERVERS - 1))
        ui.session.send_keys(listbox, "\ue011")  # Home
        posinset, _, name, rows = ui.session.execute(ACTIVE_OPTION)
        self.assertEqual((posinset, name), ("1", name_of(0)))
        self.assertLess(rows, 40)
        ui.session.send_keys(listbox, "\ue00c")  # Escape
        ui.wait("return document.querySelector('[role=listbox]') === null")

    def test_1b_the_list_is_searched_and_flagged(self):
        ui = self.ui
        ui.click_css(".server-face")
        ui.wait("return document.querySelector('[role=listbox]') === document.activeElement")
        name, country, delay = ui.session.execute(ROW_TEXTS)[0]
        self.assertEqual((name, country), (name_of(0), "Germany"))
        self.assertRegex(delay, r"^TCP delay \d+ ms$")  # a silent server's port takes connections
        # The list takes the window's height, far more than a few rows.
        self.assertGreater(ui.session.execute(
            "return document.querySelector('[role=listbox]').clientHeight"), 8 * 40)
        # The search field is reached from the list by the keyboard, past the sort toggle.
        ui.session.send_keys(ui.session.find("[role=listbox]"), "\ue008\ue004\ue004\ue000")
        ui.wait("return document.activeElement === document.querySelector('.server-search')")
        search = ui.session.find(".server-search")
        ui.session.send_keys(search, "japan 1999")
        ui.wait("return document.querySelectorAll('[role=option]').length === 1")
        # On a closed port, its TCP test failed.
        self.assertEqual(ui.session.execute(ROW_TEXTS), [[name_of(1999), "Japan", "no answer"]])
        save_screenshot(ui.session, "home-big-search.png")
        self.assertEqual(ui.audit(), [])

        ui.session.send_keys(ui.session.find(".server-search"), "\ue00c")  # Escape
        ui.wait("return document.querySelector('[role=listbox]') === null")

    def test_1c_a_test_shows_its_progress_with_the_list_closed(self):
        ui = self.ui
        ui.record_progress()
        ui.click_css("button[aria-label='Test speed']")
        ui.wait("return window.progressSeen.length > 0")
        ui.wait("return document.querySelector('.delay-progress') === null", timeout=30)
        self.assertEqual(ui.progress_seen()[0], "Measuring TCP delays...")
        # The tests here end too quickly to be photographed: the back end's news of a test
        # halfway through is given to the page as the bridge gives it.
        news = "window.dispatchEvent(new CustomEvent('kvq:real_delay', {detail: arguments[0]}))"
        ui.session.execute(news, {"running": True, "done": 1200, "total": SERVERS})
        ui.wait_text(".delay-progress", "Measuring real delays: 1200 of 2000")
        save_screenshot(ui.session, "home-big-progress.png")
        self.assertEqual(ui.audit(), [])
        ui.session.execute(news, {"running": False, "done": SERVERS, "total": SERVERS})
        ui.wait("return document.querySelector('.delay-progress') === null")

    def test_2_the_logs_tab_opens_on_the_last_line_of_a_big_log(self):
        ui = self.ui
        links = "\n".join(loopback_link(i) for i in range(IMPORTED))
        answer = ui.session.invoke({"cmd": "add_sub",
                                    "args": {"sub": base64.b64encode(links.encode()).decode()}})
        self.assertEqual(answer, {"ok": True})
        log = ui.program.day_log()
        log_lines = log.rstrip("\n").split("\n")
        self.assertGreater(len(log_lines), IMPORTED)

        ui.session.invoke({"cmd": "open_settings"})
        self.assertTrue(ui.display.wait_until(lambda: len(ui.session.window_handles()) == 2))
        [settings] = [h for h in ui.session.window_handles() if h != ui.main_handle]
        ui.session.switch_to_window(settings)
        ui.wait("return document.querySelector('#tab-Logs') !== null")
        ui.click_css("#tab-Logs")
        number, text, first_number = ui.wait(LAST_LINE_SHOWN, timeout=20)
        # The settings page's own calls may have added lines since the log was read.
        self.assertGreaterEqual(int(number), len(log_lines))
        self.assertEqual(text, ui.program.day_log().rstrip("\n").split("\n")[int(number) - 1])
        self.assertLess(ui.session.execute("return document.querySelectorAll('.log-lines li')"
                                           ".length"), 1000)
        save_screenshot(ui.session, "settings-big-log.png")
        self.assertEqual(ui.audit(), [])

        # Scrolled to the top, the view fetches the lines above, numbered as in the file.
        ui.session.execute("document.querySelector('.log-viewer').scrollTop = 0")
        ui.wait("const first = document.querySelector('.log-number').textContent;"
                " return Number(first) < Number(arguments[0])", first_number)
        number, text = ui.session.execute(
            "const line = document.querySelector('.log-lines li');"
            " return [line.querySelector('.log-number').textContent,"
            " line.querySelector('.log-text').textContent]")
        self.assertEqual(text, log_lines[int(number) - 1])


if __name__ == "__main__":
    unittest.main()
