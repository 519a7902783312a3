#!/usr/bin/env bash
# Runs a command in a network namespace of its own (as root), with loopback up and the test
# build's service host, kvq.test, resolving to it; the connection check's second host,
# check.kvq.test, resolves to 127.0.0.2 and the hosts of the cores' release pages to 127.0.0.3, so
# that each stand-in can listen on 443 beside the service's.
# The fixed ports the tests listen on (443, 61000, 61001) cannot clash with anything else on the
# machine, and nothing a test starts can reach the outside network.
set -euo pipefail
exec unshare --net --mount bash -c '
  set -euo pipefail
  ip link set lo up
  hosts=$(mktemp)
  { cat /etc/hosts
    echo "127.0.0.1 kvq.test"
    echo "127.0.0.2 check.kvq.test"
    echo "127.0.0.3 api.github.com github.com"; } >"$hosts"
  mount --bind "$hosts" /etc/hosts
  rm -f "$hosts"  # the mount keeps the file for as long as the namespace lives
  exec "$@"' in-test-network "$@"
