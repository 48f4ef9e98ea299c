#!/usr/bin/env bash
# Runs a command against the stand-in service in a private sandbox, the way the end-to-end tests and the
# start-up benchmark see the program: real HTTPS to https://kestmor.test, a throwaway CA trusted through
# the system bundle, an X server of its own, a session bus of its own and an empty home.
#
# Usage: tests/e2e/run-in-sandbox.sh [--service up|slow=<ms>|held|status=<code>|chat=reset|chat=redirect|down]
#                                    [--monitors 1|2] [--screen <width>x<height>] [--wayland]
#                                    -- COMMAND [ARG...]
#
# Everything happens inside new mount, network and PID namespaces (root is needed):
#   - the network has only the loopback device, plus 192.0.2.1/32 on it: without a non-loopback address
#     glibc's AI_ADDRCONFIG makes WebKit's resolver give up on every name;
#   - /etc is the machine's own under a writable layer that nobody outside the sandbox sees (a minimal
#     system may lack /etc/hosts altogether, and a bind mount needs a file to cover): there /etc/hosts maps
#     kestmor.test (and elsewhere.test, another site) to 127.0.0.1 and the system CA bundle gains the test CA;
#   - the stand-in service listens on 127.0.0.1:443 (unless --service down);
#   - Xvfb runs a 1440x900x24 screen (another size with --screen) on display :0, with its sockets in a
#     private folder; with --monitors 2 an X server with the dummy video driver runs instead, its screen
#     split into two monitors that GDK reports as such (Xvfb has one output, so every RandR monitor it
#     offers is the same one to GDK): 1440x900 at (0,0) and 1280x800 at (1440,100);
#   - the command runs under dbus-run-session with HOME and the XDG folders in a fresh temporary folder, and
#     the locale C.UTF-8;
#   - with --wayland there is no X server: a Wayland desktop runs instead (support/wayland-session.sh: the
#     sway compositor on a headless 1440x900 output, with --monitors 2 a second one as the X server's
#     above, a private session bus, PipeWire and the desktop portal), and the compositor, its services and the command run as an unprivileged user, since sway
#     refuses to run as root. That user is the sandbox's own: a user namespace maps it onto root outside,
#     so it owns what root owns here (the build, the scratch folder) wherever the checkout lies, and gets
#     no privilege with it; its passwd entry ("kestmor-e2e") is added to the sandbox's /etc. The
#     sandbox also gets a /tmp of its own, since the portal's backend saves every screenshot at one fixed
#     path there.
#     Helpers for such a session are in support/wayland.mjs.
# The program itself is not changed in any way: TLS is verified as on a user's machine.
#
# The command sees these variables:
#   DISPLAY                   the sandbox's X display (not with --wayland; see wayland-session.sh for
#                             what that session sets instead)
#   KESTMOR_E2E_DIR           a scratch folder for the command (screenshots, program output)
#   KESTMOR_STANDIN_LOG       the stand-in's request log: one line "<epoch-ms> <METHOD> <target>" a request
#   KESTMOR_STANDIN_MODE      the --service value
#   KESTMOR_STANDIN_REPORTS   what the stand-in's pages reported to it: one JSON object a line
#   KESTMOR_STANDIN_CA        the throwaway CA that signed the stand-in's certificate (PEM), for a test
#                             that talks to the stand-in itself
#   KESTMOR_SERVICE_ORIGIN    https://kestmor.test
#   KESTMOR_STANDIN_UPDATES   a folder whose files the stand-in answers at /desktop/<name> (the release
#                             manifest latest.json and the packages it names); empty at the start
#   KESTMOR_OTHER_ORIGIN      https://elsewhere.test, another site that the same stand-in serves
# When the PID namespace ends, the kernel ends every process left in it, so nothing outlives a run.
# When KESTMOR_E2E_ARTIFACTS names a folder, it is emptied at the start and, when the command fails,
# receives the scratch folder's logs and screenshots.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
service_host=kestmor.test
# A host of another site, served by the same stand-in, for pages that are not the service's.
other_host=elsewhere.test
startup_timeout_s=10

fail() {
  echo "run-in-sandbox: $*" >&2
  exit 2
}

service_mode=up
monitors=1
session=x11
screen=1440x900
usage="$0 [--service up|slow=<ms>|held|status=<code>|chat=reset|chat=redirect|down] [--monitors 1|2] [--screen WxH] [--wayland] -- COMMAND..."
while (($#)); do
  case $1 in
    --service)
      (($# >= 2)) || fail "--service needs a value"
      service_mode=$2
      shift 2
      ;;
    --service=*)
      service_mode=${1#--service=}
      shift
      ;;
    --monitors)
      (($# >= 2)) || fail "--monitors needs a value"
      monitors=$2
      shift 2
      ;;
    --monitors=*)
      monitors=${1#--monitors=}
      shift
      ;;
    --screen)
      (($# >= 2)) || fail "--screen needs a value"
      screen=$2
      shift 2
      ;;
    --screen=*)
      screen=${1#--screen=}
      shift
      ;;
    --wayland)
      session=wayland
      shift
      ;;
    --)
      shift
      break
      ;;
    *) fail "unknown option '$1' (usage: $usage)" ;;
  esac
done
(($#)) || fail "no command given (usage: $usage)"
case $service_mode in
  up | down | slow=[0-9]* | held | status=[0-9][0-9][0-9] | chat=reset | chat=redirect) ;;
  *) fail "unknown service mode '$service_mode' (up, slow=<ms>, held, status=<code>, chat=reset, chat=redirect or down)" ;;
esac
case $monitors in
  1 | 2) ;;
  *) fail "unknown monitor count '$monitors' (1 or 2)" ;;
esac
[[ $screen =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]] || fail "a screen size is <width>x<height>, not '$screen'"
if [ "$screen" != 1440x900 ] && { [ "$session" != x11 ] || ((monitors != 1)); }; then
  fail "--screen is for one X monitor only"
fi
session_option=()
[ "$session" = x11 ] || session_option=(--wayland)

if [ -z "${KESTMOR_SANDBOX_INNER:-}" ]; then
  [ "$(id -u)" = 0 ] || fail "needs root (it creates mount and network namespaces)"
  missing=()
  tools=(unshare mount ip node openssl)
  if [ "$session" = x11 ]; then
    tools+=(Xvfb dbus-run-session)
  else
    tools+=(dbus-daemon dbus-send sway swaymsg grim wtype pipewire /usr/libexec/xdg-desktop-portal
      /usr/libexec/xdg-desktop-portal-wlr)
  fi
  [ "$session" != x11 ] || ((monitors == 1)) || tools+=(Xorg xrandr)
  for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  ((${#missing[@]} == 0)) || fail "missing tools: ${missing[*]} (run scripts/install-deps.sh)"
  # --kill-child: if this script is killed (a test timeout), the sandbox's first process goes too, and
  # with it, as the PID namespace ends, everything started inside.
  exec unshare --mount --net --pid --fork --kill-child --mount-proc --propagation private \
    env KESTMOR_SANDBOX_INNER=1 bash "${BASH_SOURCE[0]}" --service "$service_mode" --monitors "$monitors" \
    --screen "$screen" "${session_option[@]}" -- "$@"
fi

# ---- inside the sandbox ----

# Everything below changes mounts and kills "all processes": only ever as the first process of the
# fresh namespaces made above, never in the machine's own.
(($$ == 1)) || fail "the inner part runs only as the first process of its own PID namespace"

# The X server's sockets and keymap cache are made private: another sandbox's Xvfb on the same display
# number is invisible here, so no lock files are needed (and they would not work: the process ids they
# hold mean nothing across PID namespaces). The abstract socket is private to the network namespace.
mkdir -p /tmp/.X11-unix
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
[ -d /var/lib/xkb ] && mount -t tmpfs tmpfs /var/lib/xkb
if [ "$session" = wayland ]; then
  mount -t tmpfs -o mode=1777 tmpfs /tmp
  work=$(mktemp -d /tmp/kestmor-e2e.XXXXXX)
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/kestmor-e2e.XXXXXX")
fi
status=1
etc_layer_mounted=false
cleanup() {
  set +e
  # As the first process of the PID namespace, -1 reaches exactly the processes of this sandbox: the
  # stand-in, Xvfb, the bus and whatever the command left behind (web processes that may still be
  # writing into the scratch folder among them).
  kill -TERM -1 2>/dev/null
  sleep 0.1
  kill -KILL -1 2>/dev/null
  wait 2>/dev/null
  if ((status != 0)) && [ -n "${KESTMOR_E2E_ARTIFACTS:-}" ]; then
    mkdir -p "$KESTMOR_E2E_ARTIFACTS"
    find "$work" -maxdepth 2 -type f \( -name '*.log' -o -name '*.png' -o -name '*.txt' \) \
      -exec cp -t "$KESTMOR_E2E_ARTIFACTS" {} + 2>/dev/null
    echo "run-in-sandbox: logs and screenshots copied to $KESTMOR_E2E_ARTIFACTS" >&2
  fi
  # The private /etc's layer lives in the scratch folder; it is let go before that folder is removed.
  if $etc_layer_mounted; then
    umount /etc
    umount "$work/etc-layer"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

source "$here/support/wait_until.sh"

if [ -n "${KESTMOR_E2E_ARTIFACTS:-}" ]; then
  rm -rf "$KESTMOR_E2E_ARTIFACTS"
fi

ip link set lo up
ip addr add 192.0.2.1/32 dev lo

# The sandbox's own /etc: the machine's, read through an overlay whose writable layer is a tmpfs (an
# overlay's upper layer cannot be on every file system that /tmp may be), so that files are changed or
# added here without a trace outside.
mkdir "$work/etc-layer"
mount -t tmpfs -o mode=755 tmpfs "$work/etc-layer"
mkdir "$work/etc-layer/upper" "$work/etc-layer/work"
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$work/etc-layer/upper,workdir=$work/etc-layer/work" /etc
etc_layer_mounted=true

printf '127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n127.0.0.1 %s %s\n' "$service_host" \
  "$other_host" >/etc/hosts

bash "$repo/tests/fixtures/stand-in-service/make-certs.sh" "$work/certs" "$service_host" "$other_host"
system_bundle=/etc/ssl/certs/ca-certificates.crt
[ -f "$system_bundle" ] || fail "no system CA bundle at $system_bundle (install ca-certificates)"
cat "$work/certs/ca.crt" >>"$system_bundle"

export KESTMOR_STANDIN_LOG=$work/service.log
export KESTMOR_STANDIN_REPORTS=$work/service-reports.log
export KESTMOR_STANDIN_MODE=$service_mode
export KESTMOR_STANDIN_CA=$work/certs/ca.crt
export KESTMOR_SERVICE_ORIGIN=https://$service_host
export KESTMOR_STANDIN_UPDATES=$work/updates
mkdir -p "$KESTMOR_STANDIN_UPDATES"
export KESTMOR_OTHER_ORIGIN=https://$other_host
: >"$KESTMOR_STANDIN_LOG"
: >"$KESTMOR_STANDIN_REPORTS"
if [ "$service_mode" != down ]; then
  node "$repo/tests/fixtures/stand-in-service/server.mjs" --cert "$work/certs/server.crt" \
    --key "$work/certs/server.key" --log "$KESTMOR_STANDIN_LOG" --reports "$KESTMOR_STANDIN_REPORTS" \
    --mode "$service_mode" --host 127.0.0.1 --port 443 --ready "$work/service.ready" \
    --updates "$KESTMOR_STANDIN_UPDATES" \
    >"$work/service-output.log" 2>&1 &
  if ! wait_until "$startup_timeout_s" test -s "$work/service.ready"; then
    cat "$work/service-output.log" >&2
    fail "the stand-in service did not start within ${startup_timeout_s} s"
  fi
fi

if [ "$session" = x11 ]; then
  # -displayfd: the X server writes the display number once it accepts clients.
  # The X server keeps the memory it frees: every frame of a web view makes it allocate and free a
  # window-sized pixmap, and with the C library's default trimming each one is faulted in afresh, which on a
  # virtual machine costs the screen more than the drawing and makes any page's frames look slow.
  x_server_memory=(MALLOC_TRIM_THRESHOLD_=1073741824 MALLOC_TOP_PAD_=67108864 MALLOC_MMAP_THRESHOLD_=33554432)
  if ((monitors == 1)); then
    x_server=Xvfb
    env "${x_server_memory[@]}" Xvfb :0 -nolock -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset \
      3>"$work/display.txt" >"$work/xvfb.log" 2>&1 &
  else
    # No input devices of its own (xdotool's XTEST devices are all the tests use) and no VT switching: it
    # runs beside whatever owns the console, like Xvfb.
    x_server=Xorg
    env "${x_server_memory[@]}" Xorg :0 -nolock -displayfd 3 -config "$here/support/xorg-dummy.conf" \
      -logfile "$work/xorg.log" -nolisten tcp -noreset -novtswitch -sharevts 3>"$work/display.txt" \
      >"$work/xvfb.log" 2>&1 &
  fi
  if ! wait_until "$startup_timeout_s" grep -qs '^[0-9]' "$work/display.txt"; then
    cat "$work/xvfb.log" >&2
    fail "$x_server did not start within ${startup_timeout_s} s"
  fi
  export DISPLAY=:$(head -n1 "$work/display.txt")
  if ((monitors == 2)); then
    # The driver offers its outputs without modes of these sizes; the modelines are CVT's.
    xrandr --newmode kestmor-1440x900 106.50 1440 1528 1672 1904 900 903 909 934 -hsync +vsync
    xrandr --newmode kestmor-1280x800 83.50 1280 1352 1480 1680 800 803 809 831 -hsync +vsync
    xrandr --addmode DUMMY0 kestmor-1440x900
    xrandr --addmode DUMMY1 kestmor-1280x800
    xrandr --fb 2720x900 --output DUMMY0 --mode kestmor-1440x900 --pos 0x0 --primary \
      --output DUMMY1 --mode kestmor-1280x800 --pos 1440x100
    [ "$(xrandr --listmonitors | head -n1)" = "Monitors: 2" ] || fail "the X server shows no second monitor"
  fi
fi

export KESTMOR_E2E_DIR=$work/scratch
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$KESTMOR_E2E_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# No accessibility bus in the sandbox: without this GTK waits for one that never comes.
export NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
# The tools in here read and type text beyond ASCII (xdotool type refuses it under the C locale), whatever
# locale the machine runs the tests with (often none on a CI machine); a case that needs another sets its own.
export LANG=C.UTF-8
unset LC_ALL LC_CTYPE LC_MESSAGES LANGUAGE

set +e
if [ "$session" = x11 ]; then
  export GDK_BACKEND=x11
  dbus-run-session -- "$@"
  status=$?
else
  # The session user: the first user id from 1000 on that the machine's passwd leaves free, under a name
  # of its own, so that nothing of a real user's is mistaken for it.
  session_uid=1000
  while getent passwd "$session_uid" >/dev/null || getent group "$session_uid" >/dev/null; do
    session_uid=$((session_uid + 1))
  done
  echo "kestmor-e2e:x:$session_uid:$session_uid:Kestmor e2e:$HOME:/bin/sh" >>/etc/passwd
  echo "kestmor-e2e:x:$session_uid:" >>/etc/group
  export USER=kestmor-e2e LOGNAME=kestmor-e2e
  unshare --user --map-user="$session_uid" --map-group="$session_uid" -- \
    env KESTMOR_WAYLAND_MONITORS="$monitors" bash "$here/support/wayland-session.sh" "$@"
  status=$?
fi
set -e
exit "$status"
