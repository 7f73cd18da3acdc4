#!/usr/bin/env bash
# Starts the real program on a virtual X display and saves a picture of its
# window, for anyone to look at. Checks that the picture is the window's client
# area and not blank.
#   screenshot.sh <program> <picture.png>
# Exits with 77 (skipped) where the virtual display or the tools are missing.
set -euo pipefail

# On the virtual display: start the program, wait for its window (the only one
# of the client area's size; no window manager adds a frame), picture it.
if [ "${1:-}" = --on-display ]; then
  program=$2
  picture=$3
  QT_QPA_PLATFORM=xcb "$program" &
  pid=$!
  window=""
  for _ in $(seq 100); do
    window=$(xwininfo -root -tree | awk '/ 566x338\+/ { print $1; exit }')
    [ -n "$window" ] && break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    kill "$pid"
    echo "the window did not appear"
    exit 1
  fi
  sleep 1 # let it paint
  import -window "$window" "$picture"
  kill "$pid"
  exit 0
fi

program=$1
picture=$2
for tool in xvfb-run xwininfo import identify; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed: skipped"
    exit 77
  fi
done
xvfb-run -a -s "-screen 0 640x400x24" bash "$0" --on-display "$program" "$picture"
read -r width height colours < <(identify -format '%w %h %k\n' "$picture")
echo "$picture: ${width}x${height}, $colours colours"
[ "$width" = 566 ] && [ "$height" = 338 ] && [ "$colours" -gt 16 ]
