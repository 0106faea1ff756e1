#!/usr/bin/env bash
# Fixture of the Wine tests: "start" brings up one Xvfb and one persistent
# wineserver for all of them and warms Wine up (its desktop and service
# processes start here, detached from the test runner's pipes); "stop" ends
# both.  The display number and the Xvfb pid are kept in $ZET_WINE_STATE.
set -euo pipefail
root=${ZET_ROOT:-$(cd "$(dirname "$0")/../../.." && pwd)}
state=${ZET_WINE_STATE:-$root/build/wine-state}
source "$root/scripts/wine-env.sh"
mkdir -p "$state"

stop() {
  # Ends every Wine process of this build folder's own prefix.
  wineserver -k >/dev/null 2>&1 || true
  rm -f "$state/wineserver"
  if [ -f "$state/xvfb.pid" ]; then
    pid=$(cat "$state/xvfb.pid")
    # Only the Xvfb this fixture started: the pid file names it.
    if kill -0 "$pid" 2>/dev/null && grep -q Xvfb "/proc/$pid/cmdline" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
    fi
    rm -f "$state/xvfb.pid" "$state/display"
  fi
}

case "${1:-}" in
  start)
    stop
    if [ "$ZET_WINE_ARCH" = none ]; then
      echo "no usable Wine: the Wine tests will be skipped"
      exit 0
    fi
    : >"$state/display.num"
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
      3>"$state/display.num" </dev/null >"$state/xvfb.log" 2>&1 &
    echo $! >"$state/xvfb.pid"
    for _ in $(seq 100); do
      [ -s "$state/display.num" ] && break
      sleep 0.1
    done
    if [ ! -s "$state/display.num" ]; then
      echo "Xvfb did not start:"; cat "$state/xvfb.log"; exit 1
    fi
    echo ":$(tr -dc 0-9 <"$state/display.num")" >"$state/display"
    export DISPLAY=$(cat "$state/display")
    wineserver -p >/dev/null 2>&1 </dev/null
    touch "$state/wineserver"
    # The first program that asks for the desktop starts Wine's desktop and
    # service processes; let that happen here, with no pipe of the runner open.
    "$ZET_WINE" "$ZET_WINE_BIN/zetdrive.exe" list-windows </dev/null >"$state/warmup.log" 2>&1 || {
      echo "Wine could not run zetdrive.exe:"; cat "$state/warmup.log"; exit 1
    }
    echo "display $DISPLAY, $(bash "$root/scripts/wine-arch.sh" --describe), binaries in $ZET_WINE_BIN"
    ;;
  stop)
    stop
    ;;
  *)
    echo "usage: display.sh start|stop" >&2
    exit 2
    ;;
esac
