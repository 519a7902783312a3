#!/usr/bin/env bash
# Takes the screenshots of docs/ (README's "Screens", and the software centre's through the
# AppStream metadata) from a build with the release's service addresses, as a user sees the
# program: tests/e2e/docs_screens.py drives it. A release chore, not a test.
#
# It builds build-docs (Release, drivable by WebDriver, the service settings' defaults), then runs
# the driver in a network and mount namespace of its own (as root): loopback only, the service's
# host resolving to it, the driver's name server on it answering for the subscription's servers,
# /home a tmpfs holding an empty /home/alex, so the data folder reads
# /home/alex/.local/share/com.kvq.dev, and /tmp a tmpfs too: nothing of the run stays on the
# machine but the pictures.
set -euo pipefail
cd "$(dirname "$0")/.."

build="build-docs"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVQ_TESTS=OFF -DKVQ_WEBDRIVER=ON
cmake --build "$build" -j "$(nproc)"

host=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["host"])' \
  "$build/generated/service_endpoints.json")
shots=$PWD/$build/screenshots
rm -rf "$shots"
unshare --net --mount bash -c '
  set -euo pipefail
  host=$1 build=$2 shots=$3
  ip link set lo up
  mount -t tmpfs -o mode=1777 docs-tmp /tmp
  mount -t tmpfs -o mode=0755 docs-home /home
  mkdir -m 0700 /home/alex /home/.etc
  { cat /etc/hosts; echo "127.0.0.1 ${host%%:*}"; } >/home/.etc/hosts
  echo "nameserver 127.0.0.1" >/home/.etc/resolv.conf
  mount --bind /home/.etc/hosts /etc/hosts
  mount --bind /home/.etc/resolv.conf /etc/resolv.conf
  cd tests/e2e
  KVQ_BUILD_DIR=$build KVQ_BIN_DIR=$build/bin KVQ_SOURCE_DIR=$(cd ../.. && pwd) \
    KVQ_SCREENSHOT_DIR=$shots KVQ_DOCS_HOME=/home/alex PYTHONDONTWRITEBYTECODE=1 \
    python3 docs_screens.py' docs-screenshots "$host" "$PWD/$build" "$shots"

for name in start home settings; do
  cp "$shots/$name.png" "docs/$name.png"
  file "docs/$name.png"
done
