#!/usr/bin/env bash
# Renders the committed PNG icons from the SVG sources (needs rsvg-convert, Debian
# librsvg2-bin). Run it after changing kvq.svg or a tray*.svg and commit the PNGs with the change.
set -euo pipefail
cd "$(dirname "$0")"

render() { # source size output
    rsvg-convert --width "$2" --height "$2" --output "$3" "$1"
}

# The window icon, also the 512 px size of the installed theme icon.
render kvq.svg 512 icon.png
# The tray icon has its own drawing, one per state (off, connecting, connected, no answer): the
# full icon's square and thin lines blur at 24 px.
mkdir -p hicolor/tray-16
for state in tray tray-connecting tray-connected tray-no-answer; do
    render "$state.svg" 24 "$state.png"
    render "$state.svg" 16 "hicolor/tray-16/$state.png"
done
# The other sizes the package installs into the hicolor theme.
for size in 16 24 32 48 64 128 256; do
    render kvq.svg "$size" "hicolor/${size}x${size}.png"
done
