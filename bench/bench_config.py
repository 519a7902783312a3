"""The cost of a small command against the size of the configuration: 1,000 calls of
`get_selected_server` through one `kvq-invoke`, with 2,000 servers in config.json and with the
default (empty) configuration. Prints the time per call of each and their ratio (goal: at most
2x). The start-up of kvq-invoke is taken out by timing a run without calls beside each.

    python3 bench/bench_config.py [BUILD_DIR] [RUNS]      # defaults: build 5
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
CALLS = 1000
SERVERS = 2000
DEFAULT_TEXT = ('{\n\t"sub":"",\n\t"selected_server": "",\n\t"servers":[],'
                '\n\t"manual_servers":[],\n\t"tun":false\n,\n\t"clash":false,'
                '\n\n\t"new":true\n,\n\n\t"auto_support":false\n}')


def big_config():
    return json.dumps({
        "auto_support": False, "clash": False, "new": False, "tun": False,
        "sub": "https://svc.example/account/bench-key",
        "selected_server": "host-1000.example.net",
        "manual_servers": [f"trojan://pw{i}@manual-{i}.example.net:443?security=tls#Manual%20{i}"
                           for i in range(20)],
        "servers": [{f"Server {i} Frankfurt": {"domain": f"host-{i}.example.net", "port": 443}}
                    for i in range(SERVERS)],
    }, separators=(",", ":"), sort_keys=True)


def run_seconds(invoke, env, calls):
    lines = "".join('{"cmd":"get_selected_server","args":{}}\n' for _ in range(calls))
    started = time.perf_counter()
    proc = subprocess.run([str(invoke)], input=lines, capture_output=True, text=True, env=env,
                          check=True)
    elapsed = time.perf_counter() - started
    assert proc.stdout.count("\n") == calls, proc.stderr
    return elapsed


def data_home(root, config_text):
    """A data folder holding `config_text` as config.json; returns kvq-invoke's environment."""
    home = Path(tempfile.mkdtemp(prefix="home-", dir=root))
    app = home / "com.kvq.dev"
    app.mkdir(mode=0o700)
    config = app / "config.json"
    config.write_text(config_text)
    # A configuration that has not just been written, as for every command but the first.
    past = time.time() - 60
    os.utime(config, (past, past))
    return dict(os.environ, XDG_DATA_HOME=str(home), HOME=str(home))


def per_call_ms(invoke, env):
    with_calls = run_seconds(invoke, env, CALLS)
    without = run_seconds(invoke, env, 0)
    return (with_calls - without) / CALLS * 1000


def main():
    build = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    invoke = build / "bin" / "kvq-invoke"
    root = Path(tempfile.mkdtemp(prefix="kvq-bench-config-"))
    try:
        small_env, big_env = data_home(root, DEFAULT_TEXT), data_home(root, big_config())
        # Side by side, run after run, so that the machine's load weighs on both alike.
        pairs = [(per_call_ms(invoke, small_env), per_call_ms(invoke, big_env))
                 for _ in range(runs)]
    finally:
        shutil.rmtree(root, ignore_errors=True)
    empty = statistics.median(small for small, _ in pairs)
    big = statistics.median(large for _, large in pairs)
    print(f"get_selected_server, empty configuration:  {empty:.3f} ms per call")
    print(f"get_selected_server, {SERVERS} servers:       {big:.3f} ms per call")
    print(f"ratio: {big / empty:.2f}x (goal <= 2x)")


if __name__ == "__main__":
    main()
