#!/usr/bin/env bash
# Remakes desktop/tarsk.ico, the icon of the Windows program (desktop/tarsk.rc),
# from desktop/tarsk.svg: each size drawn from the drawing itself, not scaled
# from another, so that the small ones stay sharp. Needs librsvg2-bin and
# imagemagick.
#
#   bash desktop/make-icon.sh
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pngs=()
for size in 256 128 64 48 32 24 16; do
  rsvg-convert -w "$size" -h "$size" -o "$work/$size.png" tarsk.svg
  pngs+=("$work/$size.png")
done
convert "${pngs[@]}" tarsk.ico
