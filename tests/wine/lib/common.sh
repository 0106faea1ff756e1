# Shared functions of the Wine tests.  A test starts with
#
#   source "$(dirname "$0")/lib/common.sh"
#
# and then uses:
#   zet_module                 path of the module that Wine runs (zetsfx.exe)
#   zet_product                path of the shipped i686 module (size, imports)
#   zet_own_copy FILE [NAME]   copy FILE to $ZET_WORK/NAME (default <test>.exe)
#                              and print the new path: tests that run side by
#                              side then never see each other's windows
#   zet_start EXE ARGS...      start a Windows program in the background
#                              (output in $ZET_WORK/<exe>.log); sets ZET_PID,
#                              ZET_EXE and ZET_EXE_PATH (the image windows are matched by)
#   zet_wait_exit [SECONDS]    wait for it; sets ZET_STATUS (its exit code)
#   zet_run EXE ARGS...        run in the foreground; sets ZET_STATUS
#   zet_drive CMD ARGS...      run zetdrive.exe against ZET_EXE_PATH's windows and
#                              print its output (see tests/wine/driver)
#   zet_screenshot NAME [TITLE]  save the window TITLE (default: the last one
#                              zet_drive named) as build/artifacts/<test>-NAME.png
#   zet_check COND_TEXT CMD... run CMD; on failure report COND_TEXT and fail
#   zet_expect_eq WHAT EXPECTED ACTUAL
#   zet_expect_contains WHAT HAYSTACK NEEDLE
#   zet_fail MESSAGE           screenshot, message, exit 1
#   zet_done                   report the checks and exit 0 (or 1 on failures)
#
# Every Wine program runs with its standard handles on files, never on the
# test runner's pipes: Wine's helper processes inherit them and would keep
# the runner waiting.
set -euo pipefail

ZET_ROOT=${ZET_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)}
root=$ZET_ROOT
source "$root/scripts/wine-env.sh"
ZET_TEST=$(basename "$0" .sh)
ZET_WIN32_BIN=${ZET_WIN32_BIN:-$root/build/win32/bin}
ZET_NATIVE_BIN=${ZET_NATIVE_BIN:-$root/build/native/bin}
ZET_ARTIFACTS=${ZET_ARTIFACTS:-$root/build/artifacts}
ZET_WINE_STATE=${ZET_WINE_STATE:-$root/build/wine-state}
ZET_WORK="$root/build/wine-work/$ZET_TEST"
ZET_FAILURES=0
ZET_CHECKS=0
ZET_PID=
ZET_EXE=
ZET_EXE_PATH=
ZET_LAST_TITLE=
ZET_STATUS=
ZET_OWN_XVFB=

rm -rf "$ZET_WORK"
mkdir -p "$ZET_WORK" "$ZET_ARTIFACTS"

if [ "$ZET_WINE_ARCH" = none ]; then
  echo "SKIP: no usable Wine on this machine"
  exit 77
fi

# The display: the fixture's Xvfb when it runs, else one of our own (a test
# started by hand), else an X server the caller gave.
zet__display() {
  if [ -f "$ZET_WINE_STATE/display" ]; then
    DISPLAY=$(cat "$ZET_WINE_STATE/display")
  elif [ -z "${DISPLAY:-}" ]; then
    local num="$ZET_WORK/.display"
    : >"$num"
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$num" \
      </dev/null >"$ZET_WORK/.xvfb.log" 2>&1 &
    ZET_OWN_XVFB=$!
    for _ in $(seq 100); do [ -s "$num" ] && break; sleep 0.1; done
    DISPLAY=":$(tr -dc 0-9 <"$num")"
  fi
  export DISPLAY
}
zet__display

zet__cleanup() {
  if [ -n "$ZET_PID" ] && kill -0 "$ZET_PID" 2>/dev/null; then
    kill "$ZET_PID" 2>/dev/null || true
  fi
  if [ -n "$ZET_OWN_XVFB" ]; then
    kill "$ZET_OWN_XVFB" 2>/dev/null || true
  fi
}
trap zet__cleanup EXIT

zet_module() { echo "$ZET_WINE_BIN/zetsfx.exe"; }
zet_product() { echo "$ZET_WIN32_BIN/zetsfx.exe"; }

zet_own_copy() {
  local target="$ZET_WORK/${2:-$ZET_TEST.exe}"
  cp "$1" "$target"
  echo "$target"
}

# A Linux path as Wine sees it (drive Z: is the root of the file system).
zet_winpath() {
  local p
  p=$(realpath -m "$1")
  echo "Z:${p//\//\\}"
}

zet_start() {
  local exe=$1
  shift
  ZET_EXE=$(basename "$exe")
  ZET_EXE_PATH=$(cd "$ZET_WORK" && zet_winpath "$exe")
  (cd "$ZET_WORK" && exec "$ZET_WINE" "$exe" "$@") </dev/null >"$ZET_WORK/$ZET_EXE.log" 2>&1 &
  ZET_PID=$!
}

zet_wait_exit() {
  local limit=${1:-120} waited=0
  while kill -0 "$ZET_PID" 2>/dev/null; do
    if [ "$waited" -ge $((limit * 10)) ]; then
      zet_screenshot timeout
      kill "$ZET_PID" 2>/dev/null || true
      zet_fail "$ZET_EXE did not end within $limit s"
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  set +e
  wait "$ZET_PID"
  ZET_STATUS=$?
  set -e
  ZET_PID=
}

zet_run() {
  local exe=$1
  shift
  ZET_EXE=$(basename "$exe")
  ZET_EXE_PATH=$(cd "$ZET_WORK" && zet_winpath "$exe")
  set +e
  (cd "$ZET_WORK" && exec "$ZET_WINE" "$exe" "$@") </dev/null >"$ZET_WORK/$ZET_EXE.log" 2>&1
  ZET_STATUS=$?
  set -e
}

zet_drive() {
  local out="$ZET_WORK/.drive.out" status
  local filter=()
  case $1 in
    wait-window | wait-text | get-text | set-text | click | get-state | get-sel | get-rect | list-controls | get-owner | get-scroll | scroll-end) ZET_LAST_TITLE=$2 ;;
  esac
  # Windows are matched by the whole image path: tests run side by side on
  # one display, and several start a "setup.exe" of their own.
  [ -n "$ZET_EXE_PATH" ] && filter=(--exe "$ZET_EXE_PATH")
  set +e
  "$ZET_WINE" "$ZET_WINE_BIN/zetdrive.exe" "${filter[@]}" "$@" </dev/null >"$out" 2>&1
  status=$?
  set -e
  tr -d '\r' <"$out"
  return "$status"
}

# The window under test alone (tests share the display): the one titled
# TITLE, else the last one zet_drive looked for; the whole screen only when
# there is no such window.
zet_screenshot() {
  local file="$ZET_ARTIFACTS/$ZET_TEST-$1.png" title=${2:-$ZET_LAST_TITLE} target=root id
  if [ -n "$title" ] && id=$(zet_drive x11-window "$title" 2>/dev/null) && [ -n "$id" ]; then
    target=$id
    sleep 0.3  # the raised window repaints
  fi
  if import -window "$target" -display "$DISPLAY" "$file" >/dev/null 2>&1; then
    echo "screenshot: $file"
  fi
}

# A screenshot taken once the window has stopped changing: shots 0.5 s apart
# until two in a row differ in fewer than 100 pixels (a blinking caret) or 20
# were taken.  A test that reads pixels uses it, since a busy machine may still
# be painting a window a second after it appeared (parts not yet painted show
# the black of the screen).
zet_screenshot_settled() {
  local file="$ZET_ARTIFACTS/$ZET_TEST-$1.png" previous="$ZET_WORK/.settle.png" i diff
  rm -f "$previous"
  for i in $(seq 20); do
    rm -f "$file"  # a shot that fails leaves no file to compare
    zet_screenshot "$@" >/dev/null
    if [ -f "$previous" ] && [ -f "$file" ]; then
      diff=$(compare -metric AE "$previous" "$file" null: 2>&1 >/dev/null) || true
      if [[ "$diff" =~ ^[0-9]+$ ]] && [ "$diff" -lt 100 ]; then
        echo "screenshot: $file (settled after $i shots)"
        return 0
      fi
    fi
    [ -f "$file" ] && cp "$file" "$previous"
    sleep 0.5
  done
  echo "screenshot: $file (still changing after $i shots)"
}

zet_fail() {
  echo "FAIL: $*"
  zet_screenshot failure
  exit 1
}

zet__result() {
  ZET_CHECKS=$((ZET_CHECKS + 1))
  if [ "$1" = 0 ]; then
    echo "ok: $2"
  else
    echo "FAIL: $2"
    ZET_FAILURES=$((ZET_FAILURES + 1))
  fi
}

zet_check() {
  local what=$1
  shift
  if "$@"; then zet__result 0 "$what"; else zet__result 1 "$what"; fi
}

zet_expect_eq() {
  if [ "$2" = "$3" ]; then
    zet__result 0 "$1 is $2"
  else
    zet__result 1 "$1: expected \"$2\", got \"$3\""
  fi
}

zet_expect_contains() {
  case "$2" in
    *"$3"*) zet__result 0 "$1 contains \"$3\"" ;;
    *) zet__result 1 "$1: \"$3\" not found in \"$2\"" ;;
  esac
}

zet_done() {
  echo "$((ZET_CHECKS - ZET_FAILURES)) passed, $ZET_FAILURES failed"
  if [ "$ZET_FAILURES" != 0 ]; then
    zet_screenshot failure
    exit 1
  fi
  exit 0
}
