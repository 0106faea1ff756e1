#!/usr/bin/env bash
# TempMode's question: asked with the script's text and caption before
# anything is extracted; No ends the run with 255 and extracts nothing; with
# /s on the command line no question is asked.
source "$(dirname "$0")/lib/common.sh"

payload="$ZET_WORK/payload"
mkdir -p "$payload"
echo "temporary" >"$payload/run.txt"
dest="$ZET_WORK/dest"
printf 'Title=Temp test\nPath=%s\nTempMode=Install the demo?\\nIt runs from a temporary folder.@Temp caption\n' \
  "$(zet_winpath "$dest")" >"$ZET_WORK/setup.script"
if ! "$ZET_NATIVE_BIN/zetpack" a -z "$ZET_WORK/setup.script" --sfx "$(zet_module)" \
    "$ZET_WORK/setup.exe" -C "$payload" . >"$ZET_WORK/zetpack.log" 2>&1; then
  cat "$ZET_WORK/zetpack.log"
  echo "SKIP: zetpack cannot make an installer yet"
  exit 77
fi

zet_start "$ZET_WORK/setup.exe"
zet_check "question appears with the script's caption" zet_drive wait-window "Temp caption" 30000
sleep 1  # let the window finish painting
zet_screenshot question
zet_expect_contains "question text (two lines)" "$(zet_drive list-controls "Temp caption")" \
  "Install the demo?\\nIt runs from a temporary folder."
# The message box's No button has the id IDNO (7).
zet_check "No pressed" zet_drive click "Temp caption" 7
zet_wait_exit 60
zet_expect_eq "exit code after No" 255 "$ZET_STATUS"
zet_check "nothing extracted after No" test ! -e "$dest"

# With /s on the command line the question is not asked.
zet_start "$ZET_WORK/setup.exe" /s
for _ in $(seq 50); do
  kill -0 "$ZET_PID" 2>/dev/null || break
  if zet_drive list-windows | cut -f5 | grep -qx "Temp caption"; then
    zet__result 1 "no question with /s"
    zet_drive click "Temp caption" 7 || true
    break
  fi
done
zet_wait_exit 60
zet_expect_eq "exit code with /s" 0 "$ZET_STATUS"
zet_done
