#!/usr/bin/env bash
# Builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVQ_TESTS=OFF
cmake --build build-release -j "$(nproc)" --target kvq kvq-guardian
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display here: starting KVQ VPN on a virtual one (Xvfb). Its window is not visible."
  exec xvfb-run -a build-release/bin/kvq
fi
exec build-release/bin/kvq
