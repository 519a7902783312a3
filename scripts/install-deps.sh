#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need (run as root).
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev
  nlohmann-json3-dev libasio-dev libcurl4-openssl-dev libgtest-dev googletest
  # the cores' downloads: zip and gzip, SHA-256
  libarchive-dev libssl-dev
  # the desktop shell: GTK 3, WebKitGTK, the tray indicator, compiled-in resources
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libglib2.0-dev-bin
  # the web UI's build and its unit tests (npm comes with this machine's nodejs; see below),
  # and the parts Debian's own node 18 reads from /usr/share/nodejs, for
  # scripts/check-debian-node.sh where another vendor's nodejs is installed
  nodejs node-acorn node-cjs-module-lexer node-undici
  # the program under test: a display without a screen, a session bus for the tray menu,
  # WebDriver, X tools to look at windows, and a display for the run command on a headless machine
  xvfb xauth dbus webkit2gtk-driver x11-utils fonts-noto-color-emoji
  # tests: real peers, the proxy core stand-in, certificates, gsettings with the GNOME schemas,
  # Plasma's kwriteconfig5/kreadconfig5
  python3 python3-gi v2ray trojan openssl curl ca-certificates libglib2.0-bin gsettings-desktop-schemas
  libkf5config-bin procps iproute2
  # strace: kills a refresh on entering any one of its file-system steps
  strace
  # the Debian package and its check: dependency lookup, hardening flags, file types, lintian,
  # desktop entry and AppStream checks
  dpkg-dev file lintian desktop-file-utils appstream
  # icons/render.sh
  librsvg2-bin
  # the system-wide mode's root helper: libnftables, and for its tests and checks nft itself,
  # pkexec and polkit's pkaction
  libnftables-dev nftables pkexec polkitd
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
# A nodejs package that does not bring npm itself (Debian's own) needs Debian's npm beside it.
if ! command -v npm >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends npm
fi
