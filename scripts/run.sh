#!/usr/bin/env bash
# Builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVQ_TESTS=OFF
cmake --build build-release -j "$(nproc)" --target kvq kvq-guardian
run=(build-release/bin/kvq)
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display here: starting KVQ VPN on a virtual one (Xvfb). Its window is not visible."
  run=(xvfb-run -a "${run[@]}")
fi
# The tray menu and the desktop settings (dconf) talk over the session bus. Without one (a login
# over ssh, a container) the program gets a bus of its own. What that bus and the services it
# starts print is dropped; the program's own output still shows.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
  exec dbus-run-session -- sh -c 'exec "$@" >&3 2>&4 3>&- 4>&-' sh "${run[@]}" 3>&1 4>&2 \
    >/dev/null 2>&1
fi
exec "${run[@]}"
