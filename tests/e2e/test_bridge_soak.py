# ctest-resource-lock: proxy_ports
# ctest-resource-lock: service_port
"""The page's bridge under a steady stream of commands: connect/disconnect cycles through the
bridge, each call awaited, and bursts of calls whose answers come back out of order from the
task threads. Some delay measurements wait on a server that never answers for longer than
WebKit keeps its own script context without messages, so answers also arrive after WebKit made
a new one. The program must neither crash nor leave a call unanswered."""
import shutil
import socket
import subprocess
import tempfile
import unittest
from pathlib import Path

from kvq_e2e.program import BIN_DIR
from kvq_e2e.standins import StandIns
from kvq_e2e.ui import UiProgram
from kvq_e2e.webdriver import BRIDGE_POST

SERVER_COUNT = 20
# Longer than WebKit keeps an idle script context (10 s).
SILENT_SECONDS = 11

# One connect/disconnect cycle as the home screen makes it, `cycles` times; every tenth cycle
# also measures the delays. Answers the number of calls made and the envelopes that were errors
# where success was due.
CYCLES = BRIDGE_POST + """
const [server, first, cycles, silentSeconds] = arguments;
const done = arguments[arguments.length - 1];
const call = (cmd, args = {}) => bridgePost({cmd, args});
(async () => {
  let calls = 0;
  const failures = [];
  for (let cycle = first; cycle < first + cycles; cycle++) {
    const steps = [['start', {server}], ['set_proxy'], ['get_servers'], ['stop'], ['unset_proxy']];
    if (cycle % 10 === 9)
      steps.push(['test_servers', {timeout: cycle % 50 === 9 ? silentSeconds : 1}]);
    for (const [cmd, args] of steps) {
      const answer = await call(cmd, args);
      calls++;
      if (!('ok' in answer) || (cmd === 'start' && answer.ok !== true))
        failures.push([cycle, cmd, answer]);
    }
  }
  return {calls, failures};
})().then(done, (error) => done({error: String(error)}));
"""

# Bursts of calls in flight together: slow and quick task commands and the main thread's
# immediate ones, so their answers arrive in another order than they were sent.
BURSTS = BRIDGE_POST + """
const [bursts] = arguments;
const done = arguments[arguments.length - 1];
const call = (cmd, args = {}) => bridgePost({cmd, args});
(async () => {
  let calls = 0;
  let outOfOrder = 0;
  const bad = [];
  for (let burst = 0; burst < bursts; burst++) {
    const order = [];
    const sent = [['test_servers', {timeout: 1}], ['get_servers'], ['is_clash'],
                  ['get_manual_servers'], ['get_sub'], ['is_supported'], ['get_connection'],
                  ['get_servers'], ['no_such_command']];
    const answers = await Promise.all(sent.map(([cmd, args], index) =>
      call(cmd, args).then((answer) => { order.push(index); return answer; })));
    calls += sent.length;
    if (order.some((value, index) => value !== index)) outOfOrder++;
    answers.forEach((answer, index) => {
      const wantsError = sent[index][0] === 'no_such_command';
      if (wantsError === ('ok' in answer)) bad.push([sent[index][0], answer]);
    });
  }
  return {calls, outOfOrder, bad};
})().then(done, (error) => done({error: String(error)}));
"""


def fill_queue(address):
    """Connects to `address` until a connection is no longer completed; answers those made."""
    made = []
    while True:
        try:
            made.append(socket.create_connection(address, timeout=0.5))
        except TimeoutError:
            return made


class BridgeSoakTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="kvq-e2e-soak-"))
        cls.world = StandIns(cls.folder, service_port=443)
        # The trojan server, one whose port never completes a connection (its queue is full, so
        # the kernel drops further connection requests) and the rest on closed loopback ports: the
        # delay probes end at different times.
        cls.silent = socket.socket()
        cls.silent.bind(("127.0.0.2", 0))
        cls.silent.listen(0)
        cls.queued = fill_queue(cls.silent.getsockname())
        links = [cls.world.trojan.link("Local"),
                 "trojan://pw@127.0.0.2:%d?security=tls&type=tcp#Silent" %
                 cls.silent.getsockname()[1]] + [
            "trojan://pw@127.0.0.%d:9?security=tls&type=tcp#Server%%20%d" % (3 + n, n)
            for n in range(SERVER_COUNT - 2)]
        cls.world.set_subscription(links)
        cls.ui = UiProgram(cls.world.env, prepare=cls.sign_in)
        cls.ui.wait_url("app://kvq/home", timeout=20)
        cls.ui.session.set_script_timeout(300_000)

    @classmethod
    def sign_in(cls, program):
        lines = '{"cmd": "add_sub", "args": {"sub": "%s"}}\n{"cmd": "get_new"}\n' % (
            cls.world.subscription_address)
        subprocess.run([str(BIN_DIR / "kvq-invoke")], input=lines, text=True, check=True,
                       env=program.env, capture_output=True, timeout=60)

    @classmethod
    def tearDownClass(cls):
        cls.ui.close()
        for connection in cls.queued + [cls.silent]:
            connection.close()
        cls.world.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def alive(self):
        return self.ui.program.processes("kvq") != []

    def test_a_thousand_awaited_connect_cycle_calls_and_out_of_order_bursts(self):
        calls = 0
        for first in range(0, 200, 10):
            result = self.ui.session.execute_async(CYCLES, "localhost", first, 10,
                                                   SILENT_SECONDS, timeout=280)
            self.assertNotIn("error", result, result)
            self.assertEqual(result["failures"], [])
            calls += result["calls"]
            self.assertTrue(self.alive(), "the program ended after %d calls" % calls)
        self.assertGreaterEqual(calls, 1000)

        result = self.ui.session.execute_async(BURSTS, 30, timeout=280)
        self.assertNotIn("error", result, result)
        self.assertEqual(result["bad"], [])
        self.assertGreater(result["outOfOrder"], 0, "no burst was answered out of order")
        self.assertTrue(self.alive())
        self.assertEqual(len(self.ui.program.processes("kvq")), 1)


if __name__ == "__main__":
    unittest.main()
