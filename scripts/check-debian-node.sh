#!/usr/bin/env bash
# Builds the web UI and runs its unit tests with Debian 12's own Node.js 18, so that a newer node
# on this machine cannot hide a break for someone who builds with Debian's packages. Debian's
# nodejs and libnode108 are unpacked into FOLDER (default build/debian-node), beside the machine's
# node and never over it; the UI is copied there too, so the build tree's ui/node_modules stays as
# it is. Every package in the lock file must accept Debian's node; the machine's npm installs
# them, and the type check, the Vite build and Vitest then run on Debian's node.
# Usage: check-debian-node.sh [FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
folder=$(realpath -m "${1:-build/debian-node}")

# Debian's own build, not another vendor's: the newest 18.x that apt offers from bookworm. A
# missing or outdated package list is refreshed once.
debian_nodejs_version() {
  apt-cache madison nodejs | awk -F' *[|] *' '$2 ~ /^18\./ && $3 ~ /bookworm/ { print $2; exit }'
}
version=$(debian_nodejs_version)
[[ -n $version ]] || { apt-get update -q >/dev/null && version=$(debian_nodejs_version); }
[[ -n $version ]] || { echo "apt offers no Node.js 18 from Debian bookworm" >&2; exit 1; }

download() {
  rm -rf "$folder/debs"
  mkdir -p "$folder/debs"
  chmod 0777 "$folder/debs"  # apt downloads as its own user
  (cd "$folder/debs" && apt-get download -q "nodejs=$version" "libnode108=$version")
}
node_root=$folder/root-$version
if [[ ! -x $node_root/usr/bin/node ]]; then
  download || { apt-get update -q >/dev/null && version=$(debian_nodejs_version) && download; }
  node_root=$folder/root-$version
  rm -rf "$node_root"
  for deb in "$folder"/debs/*.deb; do dpkg -x "$deb" "$node_root"; done
fi
# Debian's node finds its shared library here; the JavaScript parts Debian builds it with
# (node-acorn, node-cjs-module-lexer, node-undici) it reads from /usr/share/nodejs, where
# scripts/install-deps.sh installs them.
mkdir -p "$folder/bin"
cat >"$folder/bin/node" <<EOF
#!/bin/sh
LD_LIBRARY_PATH='$node_root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)' exec '$node_root/usr/bin/node' "\$@"
EOF
chmod +x "$folder/bin/node"
debian_node=$("$folder/bin/node" --version)
echo "Debian's Node.js: $debian_node ($version)"

work=$folder/ui-check
rm -rf "$work"
mkdir -p "$work"
# The UI's tests also read the back end's sentences, in src/connection/messages.cpp.
tar -c --exclude=node_modules --exclude=dist cmake ui src/connection/messages.cpp |
  tar -x -C "$work"

# npm keeps running on the machine's node (a newer npm may not run on Debian's).
machine_node=$(command -v node)
npm_cli=$(realpath "$(command -v npm)")
cd "$work/ui"
# Every package in the lock file, installed here or not, must accept Debian's node (npm's own
# semver reads the ranges).
"$machine_node" - "$debian_node" "$npm_cli" <<'EOF'
const [nodeVersion, npmCli] = process.argv.slice(2);
const semver = require('node:module').createRequire(npmCli)('semver');
const { packages } = require(require('node:path').resolve('package-lock.json'));
const refused = Object.entries(packages)
  .filter(([, entry]) => entry.engines?.node && !semver.satisfies(nodeVersion, entry.engines.node))
  .map(([name, entry]) => `${name || 'the UI'} needs node ${entry.engines.node}`);
if (refused.length) {
  console.error(`Not for Debian's node ${nodeVersion}:\n  ${refused.join('\n  ')}`);
  process.exit(1);
}
EOF
"$machine_node" "$npm_cli" ci --no-audit --no-fund
# What `npm run build` and `npm test` run, started here on Debian's node: npm would put its own
# node's folder first in the scripts' PATH.
export PATH=$folder/bin:$PATH
[[ $(node --version) == "$debian_node" ]] || { echo "node here is not Debian's" >&2; exit 1; }
node node_modules/typescript/bin/tsc --noEmit
node node_modules/vite/bin/vite.js build --logLevel warn
node node_modules/vitest/vitest.mjs run
