#!/bin/sh
# Runs a command on the X server of DISPLAY under a window manager (openbox), as a desktop runs
# the console: windows get frames, stacking and placement from a real window manager.
# Usage: with-window-manager.sh command [arguments...]
set -u
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
# The window manager is up once it names its check window on the root window.
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
  tries=$((tries + 1))
  if [ "$tries" -gt 600 ] || ! kill -0 "$wm" 2>/dev/null; then
    echo "with-window-manager: openbox did not start" >&2
    kill "$wm" 2>/dev/null
    exit 1
  fi
  sleep 0.1
done
"$@"
status=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $status
