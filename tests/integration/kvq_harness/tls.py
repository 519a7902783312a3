"""Throw-away certificate authority and server certificates made with the openssl tool."""
import subprocess
from dataclasses import dataclass
from pathlib import Path


@dataclass
class TlsMaterial:
    ca_cert: Path      # trust this (SSL_CERT_FILE / CURL_CA_BUNDLE)
    cert: Path         # server certificate, signed by the CA
    key: Path          # server private key


def _openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


def make_tls(folder: Path, dns_names=("localhost",), ips=("127.0.0.1",)) -> TlsMaterial:
    folder.mkdir(parents=True, exist_ok=True)
    ca_key, ca_cert = folder / "ca.key", folder / "ca.pem"
    key, csr, cert = folder / "server.key", folder / "server.csr", folder / "server.pem"
    ext = folder / "server.ext"
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
             "-subj", "/CN=kvq test CA", "-keyout", str(ca_key), "-out", str(ca_cert),
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    _openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", f"/CN={dns_names[0]}",
             "-keyout", str(key), "-out", str(csr))
    alt = [f"DNS:{n}" for n in dns_names] + [f"IP:{i}" for i in ips]
    ext.write_text("subjectAltName=" + ",".join(alt) + "\n"
                   "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", str(csr), "-CA", str(ca_cert), "-CAkey", str(ca_key),
             "-CAcreateserial", "-days", "2", "-out", str(cert), "-extfile", str(ext))
    return TlsMaterial(ca_cert=ca_cert, cert=cert, key=key)
