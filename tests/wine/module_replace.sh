#!/usr/bin/env bash
# The replace prompt and the rename dialog: Rename, No, Yes to All (also
# over a read-only file), a cancelled rename that asks again, No to All,
# and Cancel, which stops the run as a user break.
source "$(dirname "$0")/lib/common.sh"

payload="$ZET_WORK/payload"
mkdir -p "$payload/docs"
echo "new readme" >"$payload/readme.txt"
echo "new notes" >"$payload/docs/notes.txt"
dest="$ZET_WORK/dest"
title="Replace test"
printf 'Title=%s\nPath=%s\n' "$title" "$(zet_winpath "$dest")" >"$ZET_WORK/setup.script"
if ! "$ZET_NATIVE_BIN/zetpack" a -z "$ZET_WORK/setup.script" --sfx "$(zet_module)" \
    "$ZET_WORK/setup.exe" -C "$payload" . >"$ZET_WORK/zetpack.log" 2>&1; then
  cat "$ZET_WORK/zetpack.log"
  echo "SKIP: zetpack cannot make an installer yet"
  exit 77
fi

old_files() {
  rm -rf "$dest"
  mkdir -p "$dest/docs"
  echo "old readme" >"$dest/readme.txt"
  echo "old notes" >"$dest/docs/notes.txt"
}
content() { cat "$1" 2>/dev/null || echo "(missing)"; }
prompt="Confirm file replace - $title"  # the prompt names the product
start_install() {
  zet_start "$ZET_WORK/setup.exe"
  zet_check "start dialog appears" zet_drive wait-window "$title" 30000
  zet_check "Install pressed" zet_drive click "$title" 1
}
answer() {  # answer BUTTON-ID: waits for the prompt about the next file and presses the button
  zet_check "replace prompt appears" zet_drive wait-window "$prompt" 30000
  zet_drive get-text "$prompt" 101
  zet_check "button $1 pressed" zet_drive click "$prompt" "$1"
  zet_drive wait-gone "$prompt" 10000 >/dev/null || true
}

# Rename the first, keep the second.
old_files
start_install
zet_check "replace prompt appears" zet_drive wait-window "$prompt" 30000
sleep 1  # let the window finish painting
zet_screenshot prompt
zet_expect_contains "file named in the prompt" "$(zet_drive get-text "$prompt" 101)" "docs\\\\notes.txt"
zet_check "Rename pressed" zet_drive click "$prompt" 110
zet_check "rename dialog appears" zet_drive wait-window "Rename" 30000
sleep 1  # let the window finish painting
zet_screenshot rename
zet_check "new name typed" zet_drive set-text "Rename" 102 "renamed.txt"
zet_check "OK pressed" zet_drive click "Rename" 1
answer 109
zet_wait_exit 60
zet_expect_eq "exit code after Rename and No" 0 "$ZET_STATUS"
zet_expect_eq "renamed file" "new notes" "$(content "$dest/docs/renamed.txt")"
zet_expect_eq "file kept by Rename" "old notes" "$(content "$dest/docs/notes.txt")"
zet_expect_eq "file kept by No" "old readme" "$(content "$dest/readme.txt")"

# Yes to All: one prompt, both replaced, the read-only one too.
old_files
chmod a-w "$dest/readme.txt"
start_install
answer 111
zet_wait_exit 60
zet_expect_eq "exit code after Yes to All" 0 "$ZET_STATUS"
zet_expect_eq "first file after Yes to All" "new notes" "$(content "$dest/docs/notes.txt")"
zet_expect_eq "read-only file after Yes to All" "new readme" "$(content "$dest/readme.txt")"

# A cancelled rename asks again about the same file; No to All then keeps both.
old_files
start_install
zet_check "replace prompt appears" zet_drive wait-window "$prompt" 30000
zet_check "Rename pressed" zet_drive click "$prompt" 110
zet_check "rename dialog appears" zet_drive wait-window "Rename" 30000
zet_check "rename cancelled" zet_drive click "Rename" 2
zet_check "the prompt asks again" zet_drive wait-window "$prompt" 30000
zet_expect_contains "same file asked again" "$(zet_drive get-text "$prompt" 101)" "notes.txt"
answer 112
zet_wait_exit 60
zet_expect_eq "exit code after No to All" 0 "$ZET_STATUS"
zet_expect_eq "first file after No to All" "old notes" "$(content "$dest/docs/notes.txt")"
zet_expect_eq "second file after No to All" "old readme" "$(content "$dest/readme.txt")"

# Cancel: a user break; the dialog stays for Close and the run ends with 255.
old_files
start_install
zet_check "replace prompt appears" zet_drive wait-window "$prompt" 30000
zet_check "Cancel pressed" zet_drive click "$prompt" 113
if zet_drive wait-text "$title" 1 "Close" 10000 >/dev/null; then
  sleep 1  # let the window finish painting
  zet_screenshot cancelled
  zet_check "Close pressed" zet_drive click "$title" 1
fi
zet_wait_exit 60
zet_expect_eq "exit code after Cancel in the prompt" 255 "$ZET_STATUS"
zet_expect_eq "file untouched by Cancel" "old notes" "$(content "$dest/docs/notes.txt")"

# The same in silent mode: the hidden dialog is shown for Close.
old_files
zet_start "$ZET_WORK/setup.exe" /s
zet_check "replace prompt appears in silent mode" zet_drive wait-window "$prompt" 30000
zet_check "Cancel pressed" zet_drive click "$prompt" 113
zet_check "the dialog is shown with Close" zet_drive wait-text "$title" 1 "Close" 30000
zet_check "Close pressed" zet_drive click "$title" 1
zet_wait_exit 60
zet_expect_eq "exit code after Cancel in silent mode" 255 "$ZET_STATUS"

# Yes to All over a read-only file whose new data is damaged: the CRC error
# leaves the old file with its bytes and attributes, and no temporary file.
perl -0777 -pe 's/new readme/New readme/' "$ZET_WORK/setup.exe" >"$ZET_WORK/damaged.exe"
old_files
chmod a-w "$dest/readme.txt"
zet_start "$ZET_WORK/damaged.exe"
zet_check "start dialog appears" zet_drive wait-window "$title" 30000
zet_check "Install pressed" zet_drive click "$title" 1
answer 111
if zet_drive wait-window "Error" 60000 >/dev/null; then
  zet_check "summary box closed" zet_drive click "Error" 1
  zet_expect_contains "log" "$(zet_drive get-text "$title" 103)" "CRC failed in readme.txt"
  zet_check "Close pressed" zet_drive click "$title" 1
fi
zet_wait_exit 60
zet_expect_eq "exit code after damaged data" 3 "$ZET_STATUS"
zet_expect_eq "damaged replacement keeps the old file" "old readme" "$(content "$dest/readme.txt")"
zet_expect_eq "the old file is still read-only" "r--r--r--" "$(stat -c %A "$dest/readme.txt" | cut -c2-10)"
zet_expect_eq "the undamaged file is replaced" "new notes" "$(content "$dest/docs/notes.txt")"
zet_expect_eq "no temporary file left" "" "$(ls "$dest" | grep '~zet' || true)"
zet_done
