#!/usr/bin/env bash
# The prompts as the person installing sees them: each names the product
# (the script's title, here German and outside ASCII) in its caption; the
# replace prompt shows the file's whole path; the next-volume prompt asks
# for a file, not a disk.  A mistyped password is called that, and the
# password can be typed again; giving up says what happened.
source "$(dirname "$0")/lib/common.sh"

payload="$ZET_WORK/payload"
mkdir -p "$payload/docs"
echo "secret one" >"$payload/one.txt"
head -c 300000 /dev/urandom >"$payload/docs/two.bin"
echo "notes" >"$payload/docs/notes.txt"

title="Übung – Schlüssel"
# make_installer NAME ZETPACK-OPTIONS...
make_installer() {
  local name=$1
  shift
  printf 'Title=%s\r\nPath=%s\r\n' "$title" "$(zet_winpath "$ZET_WORK/dest-$name")" |
    iconv -f utf-8 -t cp1252 >"$ZET_WORK/$name.script"
  "$ZET_NATIVE_BIN/zetpack" a "$@" -z "$ZET_WORK/$name.script" --sfx "$(zet_module)" \
    "$ZET_WORK/$name.exe" -C "$payload" . >"$ZET_WORK/$name.zetpack.log" 2>&1 || zet_fail "zetpack cannot make $name"
}
prompt="Enter password - $title"
# A message box's text control.
text_id=65535

# A wrong password, then Retry and the right one.
make_installer data -p "s3cret pass"
zet_start "$ZET_WORK/data.exe"
zet_check "start dialog appears" zet_drive wait-window "$title" 30000
zet_check "Install pressed" zet_drive click "$title" 1
zet_check "password prompt names the product" zet_drive wait-window "$prompt" 30000
zet_expect_contains "password prompt names the entry by its path" "$(zet_drive get-text "$prompt" 102)" 'docs\\notes.txt'
sleep 0.5
zet_screenshot password-prompt
zet_check "wrong password typed" zet_drive set-text "$prompt" 101 "wrong"
zet_check "OK pressed" zet_drive click "$prompt" 1
zet_check "message appears" zet_drive wait-window "Error" 60000
zet_expect_contains "message says the password was wrong" "$(zet_drive get-text "Error" $text_id)" \
  "The password was probably wrong"
sleep 0.5
zet_screenshot wrong-password "Error"
zet_check "Retry pressed" zet_drive click "Error" 4
zet_check "password asked again" zet_drive wait-window "$prompt" 30000
zet_check "right password typed" zet_drive set-text "$prompt" 101 "s3cret pass"
zet_check "OK pressed" zet_drive click "$prompt" 1
zet_wait_exit 120
zet_expect_eq "exit code after typing the password again" 0 "$ZET_STATUS"
zet_check "files in place after the retry" diff -r "$payload" "$ZET_WORK/dest-data"

# A wrong password, then Cancel: the summary speaks of the password, not of
# a damaged download.
rm -rf "$ZET_WORK/dest-data"
zet_start "$ZET_WORK/data.exe"
zet_check "start dialog appears" zet_drive wait-window "$title" 30000
zet_check "Install pressed" zet_drive click "$title" 1
zet_check "password prompt" zet_drive wait-window "$prompt" 30000
zet_check "wrong password typed" zet_drive set-text "$prompt" 101 "wrong"
zet_check "OK pressed" zet_drive click "$prompt" 1
zet_check "message appears" zet_drive wait-window "Error" 60000
zet_check "Cancel pressed" zet_drive click "Error" 2
zet_check "summary appears" zet_drive wait-text "Error" $text_id "The password was wrong" 30000
summary=$(zet_drive get-text "Error" $text_id)
zet_check "summary does not call the files corrupt" eval '! grep -q corrupt <<<"$summary"'
zet_check "summary closed" zet_drive click "Error" 1
zet_check "Close pressed" zet_drive click "$title" 1
zet_wait_exit 60
zet_expect_eq "exit code after giving up" 3 "$ZET_STATUS"

# Volumes: the replace prompt (for the first entry) shows the whole path;
# then the missing second volume is asked for by file, under the product's
# name.
make_installer volumes -m store -v 200k
mkdir -p "$ZET_WORK/dest-volumes/docs"
echo "old notes" >"$ZET_WORK/dest-volumes/docs/notes.txt"
mv "$ZET_WORK/volumes.z00" "$ZET_WORK/volumes.z00.away"
zet_start "$ZET_WORK/volumes.exe"
zet_check "start dialog appears" zet_drive wait-window "$title" 30000
zet_check "Install pressed" zet_drive click "$title" 1
replace="Confirm file replace - $title"
zet_check "replace prompt names the product" zet_drive wait-window "$replace" 60000
zet_expect_eq "replace prompt shows the whole path" \
  "$(zet_winpath "$ZET_WORK/dest-volumes/docs/notes.txt" | sed 's/\\/\\\\/g')" "$(zet_drive get-text "$replace" 101)"
sleep 0.5
zet_screenshot replace "$replace"
zet_check "No pressed" zet_drive click "$replace" 109
next="Next volume is required - $title"
zet_check "next-volume prompt names the product" zet_drive wait-window "$next" 60000
controls=$(zet_drive list-controls "$next" || true)
zet_expect_contains "next-volume prompt asks for a file" "$controls" "Put this file next to the installer"
zet_check "no disk wording" eval '! grep -q "Insert a disk" <<<"$controls"'
sleep 0.5
zet_screenshot next-volume "$next"
mv "$ZET_WORK/volumes.z00.away" "$ZET_WORK/volumes.z00"
zet_check "OK pressed" zet_drive click "$next" 1
zet_wait_exit 120
zet_expect_eq "exit code" 0 "$ZET_STATUS"
zet_expect_eq "existing file kept" "old notes" "$(cat "$ZET_WORK/dest-volumes/docs/notes.txt")"
zet_check "the rest in place" cmp "$payload/docs/two.bin" "$ZET_WORK/dest-volumes/docs/two.bin"
zet_done
