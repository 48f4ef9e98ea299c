#!/usr/bin/env bash
# Runs a command under a window manager on the current X display: starts the manager, waits until it has
# announced itself on the root window, runs the command and ends the manager.
# Usage: with_window_manager.sh WINDOW_MANAGER COMMAND [ARG...]
set -euo pipefail

(($# >= 2)) || {
  echo "usage: $0 WINDOW_MANAGER COMMAND..." >&2
  exit 2
}
manager=$1
shift

"$manager" >/dev/null 2>&1 &
manager_pid=$!
trap 'kill "$manager_pid" 2>/dev/null; wait "$manager_pid" 2>/dev/null' EXIT

for _ in $(seq 100); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    break
  fi
  sleep 0.05
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || {
  echo "with_window_manager: $manager did not start" >&2
  exit 1
}
"$@"
