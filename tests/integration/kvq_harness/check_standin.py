"""The stand-in of the connection check's address (the build's tunnelCheckAddress, served on
127.0.0.2 in the tests' network), answering 204 as the real one does, and a CA bundle that trusts
both it and the tests' own certificates."""
from urllib.parse import urlsplit

from kvq_harness.service_address import compiled_in_address
from kvq_harness.service_stub import ServiceStub

CHECK = urlsplit(compiled_in_address("tunnelCheckAddress") or "https://check.kvq.test/generate_204")


def started_check_standin(folder, tls):
    """The started stand-in (the caller stops it) and the path of the bundle."""
    check = ServiceStub(folder / "check", port=CHECK.port or 443, dns_names=(CHECK.hostname,),
                        address="127.0.0.2").start()
    check.route(CHECK.path, status=204)
    bundle = folder / "ca-bundle.pem"
    bundle.write_text(tls.ca_cert.read_text() + check.tls.ca_cert.read_text())
    return check, bundle


def start_check_standin(test, folder, tls):
    """The started stand-in (stopped when `test` ends) and the path of the bundle."""
    check, bundle = started_check_standin(folder, tls)
    test.addCleanup(check.stop)
    return check, bundle
