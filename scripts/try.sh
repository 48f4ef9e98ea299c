#!/usr/bin/env bash
# Starts the test build of Kestmor by hand against the stand-in service and the stand-in agent, in the same
# sandbox as the end-to-end tests (its own X server, session bus, network and empty home), and opens a shell
# in there to drive and look at it. Leaving the shell ends the program and the sandbox.
# Usage: try.sh BUILD_DIR            (`make try` calls it with the test build)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)

if [ "${KESTMOR_TRY_INNER:-}" != 1 ]; then
  exec env KESTMOR_TRY_INNER=1 bash "$here/tests/e2e/run-in-sandbox.sh" -- bash "${BASH_SOURCE[0]}" "$build"
fi

# A window manager and a tray host, as a user's desktop has them, where the test packages brought them.
if command -v openbox >/dev/null; then
  openbox >"$KESTMOR_E2E_DIR/openbox.log" 2>&1 &
fi
if [ -x "$build/tests/e2e/tray_host" ]; then
  "$build/tests/e2e/tray_host" >"$KESTMOR_E2E_DIR/tray.log" 2>&1 &
fi
"$build/kestmor" >"$KESTMOR_E2E_DIR/kestmor.log" 2>&1 &
program=$!

cat <<TEXT
Kestmor runs on display $DISPLAY against the stand-in service at $KESTMOR_SERVICE_ORIGIN.
  its output:        $KESTMOR_E2E_DIR/kestmor.log
  service requests:  $KESTMOR_STANDIN_LOG
  a screenshot:      import -window root $KESTMOR_E2E_DIR/shot.png   (then open it from outside: the folder
                     is under the system's temporary folder)
  keys and clicks:   xdotool key ctrl+comma, xdotool mousemove 700 400 click 1, ...
Leave the shell (exit) to end the program and the sandbox.
TEXT
# Commands come from the terminal, or from standard input when it is not one (`echo 'xdotool ...' | make try`).
if [ -t 0 ]; then
  bash -i || true
else
  bash || true
fi
kill "$program" 2>/dev/null || true
