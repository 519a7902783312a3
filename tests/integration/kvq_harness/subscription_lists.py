"""Subscription answers as the service sends them, the servers config.json then lists, and a
test class sharing one HTTPS stand-in of the service (`cls.stub`) in a temporary folder."""
import base64
import tempfile
import unittest
from pathlib import Path

from .service_stub import ServiceStub


def trojan(host, name):
    return f"trojan://pw-{name}@{host}:443?security=tls&type=tcp#{name}"


def encoded(*links):
    """A subscription's body: the links, one a line, in base64."""
    return base64.b64encode("\n".join(links).encode()).decode()


def entry_names(config):
    """The names of config.json's server entries, in order."""
    return [next(iter(e)) for e in config["servers"]]


class ServiceStubCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.stub_folder = tempfile.TemporaryDirectory(prefix="kvq-stub-")
        cls.stub = ServiceStub(Path(cls.stub_folder.name)).start()

    @classmethod
    def tearDownClass(cls):
        cls.stub.stop()
        cls.stub_folder.cleanup()
