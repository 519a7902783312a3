"""The real gsettings on a keyfile back end in a temporary folder, and the proxy values it holds."""
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

SCHEMA = "org.gnome.system.proxy"


class KeyfileGsettings:
    """Environment for programs that should write GNOME settings into a throw-away keyfile."""

    def __init__(self):
        self.config_home = Path(tempfile.mkdtemp(prefix="kvq-gsettings-"))
        self.env = {"GSETTINGS_BACKEND": "keyfile", "XDG_CONFIG_HOME": str(self.config_home)}

    def available(self):
        return shutil.which("gsettings") is not None and self.get(SCHEMA, "mode") is not None

    def get(self, schema, key):
        proc = subprocess.run(["gsettings", "get", schema, key], capture_output=True, text=True,
                              env={**os.environ, **self.env})
        return proc.stdout.strip() if proc.returncode == 0 else None

    def set(self, schema, key, value):
        subprocess.run(["gsettings", "set", schema, key, value], check=True,
                       env={**os.environ, **self.env})

    def proxy(self, kind):
        """(host, port) of the http, https or socks proxy, as plain values."""
        host = self.get(f"{SCHEMA}.{kind}", "host").strip("'")
        return host, int(self.get(f"{SCHEMA}.{kind}", "port"))

    def mode(self):
        return self.get(SCHEMA, "mode")

    def cleanup(self):
        shutil.rmtree(self.config_home, ignore_errors=True)
