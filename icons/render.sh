#!/usr/bin/env bash
# Renders the committed PNG icons from the two SVG sources (needs rsvg-convert, Debian
# librsvg2-bin). Run it after changing kvq.svg or tray.svg and commit the PNGs with the change.
set -euo pipefail
cd "$(dirname "$0")"

render() { # source size output
    rsvg-convert --width "$2" --height "$2" --output "$3" "$1"
}

# The window icon, also the 512 px size of the installed theme icon.
render kvq.svg 512 icon.png
# The tray icon has its own drawing: the full icon's square and thin lines blur at 24 px.
render tray.svg 24 tray.png
# The other sizes the package installs into the hicolor theme.
mkdir -p hicolor
for size in 32 48 64 128 256; do
    render kvq.svg "$size" "hicolor/${size}x${size}.png"
done
