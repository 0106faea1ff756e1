#!/usr/bin/env bash
# The HTML description without a browser engine (the Wine prefix has none):
# the view falls back at once, well within its 10-second limit, and the text box shows the
# plain form; no HTML child window stays behind.  A plain-text description
# keeps its blank lines.
source "$(dirname "$0")/lib/common.sh"

payload="$ZET_WORK/payload"
mkdir -p "$payload"
echo "x" >"$payload/x.txt"
make_installer() {  # name, description lines
  local name=$1
  shift
  { printf 'Title=%s\r\nText\r\n{\r\n' "$name"; printf '%s\r\n' "$@"; printf '}\r\n'; } >"$ZET_WORK/$name.script"
  "$ZET_NATIVE_BIN/zetpack" a -m store -z "$ZET_WORK/$name.script" --sfx "$(zet_module)" \
    "$ZET_WORK/$name.exe" -C "$payload" . >"$ZET_WORK/zetpack.log" 2>&1 || zet_fail "zetpack cannot make $name"
}
make_installer "Html test" "<b>Bold</b> intro</p>Second &amp; line<br>third"
make_installer "Plain test" "first line" "" "after a blank line"

for case in "Html test" "Plain test"; do
  # Without the engine the view does not wait for a page at all; two
  # loads (the default description, then the script's) stay well within
  # one load limit of 10 seconds.  Measured as the module's own age when
  # its text was there: the driver is started first and is looking already
  # when the module starts, so that its own start-up (seconds where the
  # 32-bit Wine runs under emulation) is no part of the time.
  out="$ZET_WORK/$case.age"
  "$ZET_WINE" "$ZET_WINE_BIN/zetdrive.exe" --exe "$case.exe" --age wait-text "$case" 103 "line" 60000 \
    </dev/null >"$out" 2>&1 &
  watcher=$!
  for _ in $(seq 600); do grep -q '^waiting' "$out" && break; sleep 0.1; done
  zet_start "$ZET_WORK/$case.exe"
  if wait "$watcher"; then zet__result 0 "$case: text shown"; else zet__result 1 "$case: text shown"; fi
  zet_check "$case: dialog appears" zet_drive wait-window "$case" 1000
  age=$(tr -d '\r' <"$out" | sed -n 's/^age //p')
  zet_check "$case: shown within the load limit (at ${age:-?} ms)" test "${age:-99999}" -le 10000
  sleep 1
  zet_screenshot "${case%% *}"
  text=$(zet_drive get-text "$case" 103)
  controls=$(zet_drive list-controls "$case")
  zet_check "$case: no HTML window left" eval '! grep -q ZetHtmlClassName <<<"$controls"'
  zet_expect_eq "$case: text box visible" "enabled visible" "$(zet_drive get-state "$case" 103)"
  if [ "$case" = "Html test" ]; then
    zet_expect_eq "$case: plain form" 'Bold intro\r\n\r\nSecond & line\r\nthird ' "$text"
  else
    zet_expect_eq "$case: plain form" 'first line\r\n\r\nafter a blank line\r\n' "$text"
  fi
  zet_check "$case: Cancel pressed" zet_drive click "$case" 2
  zet_wait_exit 60
done
zet_done
