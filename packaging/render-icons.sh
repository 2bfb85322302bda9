#!/bin/sh
# Renders the PNG sizes of the icon from tolvane.svg into icons/. The PNGs are kept in the tree,
# so neither the build nor the program needs an SVG renderer; run this after changing the SVG.
# Needs rsvg-convert (Debian package librsvg2-bin).
set -eu
cd "$(dirname "$0")"
command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing: apt-get install librsvg2-bin" >&2; exit 1; }
mkdir -p icons
for n in 16 22 24 32 48 64 128 256; do
  rsvg-convert --width "$n" --height "$n" --format png --output "icons/tolvane-$n.png" tolvane.svg
done
