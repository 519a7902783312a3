# ctest-resource-lock: service_port
"""check_update_required against the HTTPS service stand-in on the build's loopback version
address, and with nothing listening there."""
import shutil
import tempfile
import unittest
from pathlib import Path

from kvq_harness.invoke import Invoker
from kvq_harness.service_address import (FixedPortServiceStub, compiled_in_address,
                                         loopback_port)

VERSION_PATH = "/info/desktop_version"
ADDRESS = compiled_in_address()
PORT = loopback_port(ADDRESS)

# (body the service answers, expected answer); our version is 0.2.3.
VERSIONS = [
    ("0.2.4", True),
    ("0.2.3", False),
    ("0.2.2", False),
    ("0.10.0", True),
    ("0.3", True),
    ("0.2.3.1", False),
    ("0.2", False),
    ("1.0.0", True),
    ("0.1.9", False),
    ("0.2.4\n", False),   # the body is not trimmed: "4\n" reads as 0
    ("0.3.0\n", True),
    ("", False),
    ("latest", False),
    # Only a version text names a version: these would compare as newer.
    ("1.2.3-beta", False),
    ('<a href="https://a.example/">Install the fix</a>', False),
    ("100." + "9" * 40, False),
]


@unittest.skipUnless(PORT, f"the build's version address is not on loopback: {ADDRESS}")
class UpdateCheckTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="kvq-service-"))

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_compares_the_published_version(self):
        with FixedPortServiceStub(self.folder, PORT) as stub:
            invoker = Invoker(stub.client_env())
            try:
                for body, newer in VERSIONS:
                    with self.subTest(body=body):
                        stub.route(VERSION_PATH, body=body)
                        self.assertEqual(invoker.call("check_update_required"), {"ok": newer})
                        log = invoker.log_text()
                        self.assertIn("Curent version: 0.2.3\n", log)
                        # The service's text is logged on one line, its line feed escaped.
                        self.assertIn("Newest version: " + body.replace("\n", "\\n") + "\n",
                                      log)
                        self.assertNotIn("ERROR", log)
                # One plain GET per call, with the client's own user agent.
                self.assertEqual([path for path, _ in stub.requests],
                                 [VERSION_PATH] * len(VERSIONS))
                self.assertTrue(all(h.get("User-Agent", "").startswith("curl/")
                                    for _, h in stub.requests))
            finally:
                invoker.cleanup()

    def test_error_status_answers_false(self):
        with FixedPortServiceStub(self.folder, PORT) as stub:
            stub.route(VERSION_PATH, body="0.9.9", status=500)
            invoker = Invoker(stub.client_env())
            try:
                self.assertEqual(invoker.call("check_update_required"), {"ok": False})
                log = invoker.log_text()
                self.assertNotIn("Newest version", log)
                self.assertEqual(log.count(" ERROR "), 1, log)
            finally:
                invoker.cleanup()

    def test_an_answer_longer_than_any_version_is_refused(self):
        with FixedPortServiceStub(self.folder, PORT) as stub:
            stub.route(VERSION_PATH, body="100." + "9" * (9 * 1024 * 1024))
            invoker = Invoker(stub.client_env())
            try:
                self.assertEqual(invoker.call("check_update_required"), {"ok": False})
                log = invoker.log_text()
                self.assertIn(" ERROR  the answer is larger than 256 bytes\n", log)
                self.assertNotIn("Newest version", log)
            finally:
                invoker.cleanup()

    def test_unreachable_service_answers_false_with_one_error_line(self):
        invoker = Invoker()  # nothing listens on the version address
        try:
            self.assertEqual(invoker.call("check_update_required"), {"ok": False})
            log = invoker.log_text()
            self.assertEqual(log.count(" ERROR "), 1, log)
            self.assertNotIn("Newest version", log)
        finally:
            invoker.cleanup()


if __name__ == "__main__":
    unittest.main()
