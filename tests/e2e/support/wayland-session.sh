#!/usr/bin/env bash
# The Wayland desktop of run-in-sandbox.sh --wayland: runs inside the sandbox, already as the unprivileged
# session user (sway refuses to run as root), and starts what a wlroots desktop has: a session bus of its
# own, the sway compositor on a headless output, PipeWire, and the desktop portal with its wlroots backend
# and a stand-in access dialog (the tool that KESTMOR_PORTAL_ACCESS names: Debian 12's portal offers
# screenshots only where some backend has one); then runs the command in that session and answers its
# status.
#
# Usage: wayland-session.sh COMMAND [ARG...]   (run-in-sandbox.sh calls it; XDG_RUNTIME_DIR, HOME and
# KESTMOR_E2E_DIR are set by then, and KESTMOR_WAYLAND_MONITORS=2 asks for a second output)
#
# The command sees, besides run-in-sandbox.sh's variables:
#   WAYLAND_DISPLAY            the compositor's socket (in XDG_RUNTIME_DIR); DISPLAY is unset
#   SWAYSOCK                   the compositor's IPC socket, for swaymsg (windows, outputs)
#   DBUS_SESSION_BUS_ADDRESS   the session's private bus, on which the desktop portal runs
#                              (org.freedesktop.portal.Desktop, with the Screenshot interface)
#   GDK_BACKEND=wayland        so that the program starts as a Wayland client
# Everything started here ends with the sandbox's PID namespace.
set -euo pipefail

startup_timeout_s=10
session=$KESTMOR_E2E_DIR/wayland
mkdir -p "$session"

fail() {
  echo "wayland-session: $*" >&2
  exit 2
}

source "$(dirname "${BASH_SOURCE[0]}")/wait_until.sh"

# Starts a background program with its output in the scratch folder's log of that name.
start_logged() {
  local name=$1
  shift
  "$@" >"$KESTMOR_E2E_DIR/$name.log" 2>&1 &
}

# Whether `name` is owned on the session bus.
bus_has() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

wait_for_bus_name() {
  local name=$1 log=$2
  if ! wait_until "$startup_timeout_s" bus_has "$name"; then
    cat "$KESTMOR_E2E_DIR/$log.log" >&2
    fail "$name did not appear on the session bus within ${startup_timeout_s} s"
  fi
}

unset DISPLAY WAYLAND_DISPLAY
export XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland

# The session bus: a private one, like the X11 sandbox's dbus-run-session.
dbus-daemon --session --nofork --nopidfile --address="unix:path=$XDG_RUNTIME_DIR/bus" \
  >"$KESTMOR_E2E_DIR/dbus.log" 2>&1 &
if ! wait_until "$startup_timeout_s" test -S "$XDG_RUNTIME_DIR/bus"; then
  cat "$KESTMOR_E2E_DIR/dbus.log" >&2
  fail "the session bus did not start within ${startup_timeout_s} s"
fi
export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus

# The compositor: one headless output of 1440x900 (the X11 sandbox's screen) or two, placed as the X11
# sandbox's two monitors are (the second 1280x800 at (1440,100)), drawn in software, with no input devices of
# its own (virtual ones are added below) and no X server for X clients. Windows float at the size they ask
# for, as on the common desktops, rather than being tiled, and have no borders, so a window's place in the
# tree is its surface's.
outputs=${KESTMOR_WAYLAND_MONITORS:-1}
cat >"$session/sway.conf" <<'CONFIG'
xwayland disable
output HEADLESS-1 resolution 1440x900 position 0 0
output HEADLESS-2 resolution 1280x800 position 1440 100
default_border none
default_floating_border none
for_window [app_id=".*"] floating enable
CONFIG
WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS=$outputs WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  start_logged sway sway --config "$session/sway.conf"
compositor_socket() {
  local socket
  for socket in "$XDG_RUNTIME_DIR"/wayland-*; do
    [ -S "$socket" ] && basename "$socket" && return 0
  done
  return 1
}
ipc_socket() {
  local socket
  for socket in "$XDG_RUNTIME_DIR"/sway-ipc.*.sock; do
    [ -S "$socket" ] && echo "$socket" && return 0
  done
  return 1
}
if ! wait_until "$startup_timeout_s" ipc_socket >/dev/null || ! compositor_socket >/dev/null; then
  cat "$KESTMOR_E2E_DIR/sway.log" >&2
  fail "sway did not start within ${startup_timeout_s} s"
fi
export WAYLAND_DISPLAY
WAYLAND_DISPLAY=$(compositor_socket)
export SWAYSOCK
SWAYSOCK=$(ipc_socket)
wait_until "$startup_timeout_s" swaymsg -t get_outputs >/dev/null 2>&1 || fail "sway does not answer on $SWAYSOCK"
[ "$(swaymsg -t get_outputs --raw | grep -c '"name": "HEADLESS-')" = "$outputs" ] ||
  fail "sway does not show $outputs outputs: $(swaymsg -t get_outputs)"

# A headless compositor's seat has no pointer and no keyboard, so clients would get neither: a virtual
# pointer (the tool that KESTMOR_VIRTUAL_POINTER names) and a virtual keyboard stay on it for the whole
# session, as a desktop's mouse and keyboard do. The tests move and press through further virtual pointers
# of the same tool, and type through further virtual keyboards (wtype).
[ -n "${KESTMOR_VIRTUAL_POINTER:-}" ] || fail "KESTMOR_VIRTUAL_POINTER is not set: the path of the virtual_pointer tool"
start_logged virtual-pointer "$KESTMOR_VIRTUAL_POINTER"
seat_has() {
  swaymsg -t get_seats --raw | grep -q "\"capabilities\": *$1"
}
# wtype keeps its keyboard while it waits, here for a day: longer than any session.
start_logged virtual-keyboard wtype -s 86400000
# Capabilities 3: pointer (1) and keyboard (2).
if ! wait_until "$startup_timeout_s" seat_has 3; then
  cat "$KESTMOR_E2E_DIR/virtual-pointer.log" "$KESTMOR_E2E_DIR/virtual-keyboard.log" >&2
  fail "the compositor's seat did not get a pointer and a keyboard within ${startup_timeout_s} s"
fi

# The desktop portal's wlroots backend streams through PipeWire and does not start without it.
start_logged pipewire pipewire
if ! wait_until "$startup_timeout_s" test -S "$XDG_RUNTIME_DIR/pipewire-0"; then
  cat "$KESTMOR_E2E_DIR/pipewire.log" >&2
  fail "pipewire did not start within ${startup_timeout_s} s"
fi

# The portal reads which backend implements what from the description files of one folder: the wlroots
# backend's own, and one for the stand-in access dialog.
portals=$session/portals
mkdir -p "$portals"
cp /usr/share/xdg-desktop-portal/portals/wlr.portal "$portals/"
if [ -n "${KESTMOR_PORTAL_ACCESS:-}" ]; then
  printf '[portal]\nDBusName=%s\nInterfaces=%s\nUseIn=sway\n' \
    org.freedesktop.impl.portal.desktop.kestmortest org.freedesktop.impl.portal.Access >"$portals/kestmortest.portal"
  start_logged portal-access "$KESTMOR_PORTAL_ACCESS"
  wait_for_bus_name org.freedesktop.impl.portal.desktop.kestmortest portal-access
else
  echo "wayland-session: KESTMOR_PORTAL_ACCESS is not set: the desktop portal offers no screenshots" >&2
fi
start_logged portal-wlr /usr/libexec/xdg-desktop-portal-wlr
wait_for_bus_name org.freedesktop.impl.portal.desktop.wlr portal-wlr
XDG_DESKTOP_PORTAL_DIR=$portals start_logged portal /usr/libexec/xdg-desktop-portal
wait_for_bus_name org.freedesktop.portal.Desktop portal

export GDK_BACKEND=wayland
set +e
"$@"
status=$?
set -e
exit "$status"
