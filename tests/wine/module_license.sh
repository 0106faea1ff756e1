#!/usr/bin/env bash
# The license dialog: Decline extracts nothing and exits with 255; Accept
# leads to the start dialog.
source "$(dirname "$0")/lib/common.sh"

payload="$ZET_WORK/payload"
mkdir -p "$payload"
echo "licensed file" >"$payload/app.txt"

dest="$ZET_WORK/dest"
cat >"$ZET_WORK/setup.script" <<SCRIPT
Title=License test setup
Path=$(zet_winpath "$dest")
License=Terms of use
{
You may use this demo freely.
}
SCRIPT
if ! "$ZET_NATIVE_BIN/zetpack" a -z "$ZET_WORK/setup.script" --sfx "$(zet_module)" \
    "$ZET_WORK/setup.exe" -C "$payload" . >"$ZET_WORK/zetpack.log" 2>&1; then
  cat "$ZET_WORK/zetpack.log"
  echo "SKIP: zetpack cannot make an installer yet"
  exit 77
fi

# Decline.
zet_start "$ZET_WORK/setup.exe"
zet_check "license dialog appears with the script's caption" zet_drive wait-window "Terms of use" 30000
sleep 1  # let the window finish painting
zet_screenshot license
zet_expect_contains "license text" "$(zet_drive get-text "Terms of use" 101)" "You may use this demo freely."
zet_check "Decline pressed" zet_drive click "Terms of use" 2
zet_wait_exit 60
zet_expect_eq "exit code after Decline" 255 "$ZET_STATUS"
zet_check "nothing extracted after Decline" test ! -e "$dest"

# Accept, then Install.
zet_start "$ZET_WORK/setup.exe"
zet_check "license dialog appears again" zet_drive wait-window "Terms of use" 30000
zet_check "Accept pressed" zet_drive click "Terms of use" 1
zet_check "start dialog follows" zet_drive wait-window "License test setup" 30000
zet_check "Install pressed" zet_drive click "License test setup" 1
zet_wait_exit 120
zet_expect_eq "exit code after Accept and Install" 0 "$ZET_STATUS"
zet_check "file in place after Accept" diff -r "$payload" "$dest"
zet_done
