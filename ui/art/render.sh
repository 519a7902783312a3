#!/usr/bin/env bash
# Renders the skyline drawing to the picture the home screen shows (run after editing the SVG;
# the PNG is committed). Needs rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
rsvg-convert --width 700 shanghai.svg --output ../public/shanghai.png
