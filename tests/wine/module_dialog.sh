#!/usr/bin/env bash
# The start dialog: it shows the script's title, description and
# destination; Install extracts everything and closes with exit code 0;
# Cancel before Install extracts nothing and exits with 255.
source "$(dirname "$0")/lib/common.sh"

payload="$ZET_WORK/payload"
mkdir -p "$payload/docs"
echo "read me" >"$payload/readme.txt"
echo "notes" >"$payload/docs/notes.txt"
head -c 2000000 /dev/urandom >"$payload/docs/big.bin"

make_installer() {
  printf '%s' "$2" >"$ZET_WORK/$1.script"
  if ! "$ZET_NATIVE_BIN/zetpack" a -z "$ZET_WORK/$1.script" --sfx "$(zet_module)" \
      "$ZET_WORK/$1.exe" -C "$payload" . >"$ZET_WORK/$1.zetpack.log" 2>&1; then
    cat "$ZET_WORK/$1.zetpack.log"
    echo "SKIP: zetpack cannot make an installer yet"
    exit 77
  fi
}

title="Dialog test setup"
dest="$ZET_WORK/dest"
windest=$(zet_winpath "$dest")
make_installer setup "Title=$title
Text=First line of the description
Text
{
A block line with   spaces.
}
Path=$windest
"

# Install.
zet_start "$ZET_WORK/setup.exe"
zet_check "start dialog appears" zet_drive wait-window "$title" 30000
sleep 1  # let the window finish painting
zet_screenshot start
# zetdrive prints a backslash as two.
zet_expect_eq "destination field" "${windest//\\/\\\\}" "$(zet_drive get-text "$title" 101)"
info=$(zet_drive get-text "$title" 103)
zet_expect_contains "description" "$info" "First line of the description"
zet_expect_contains "description" "$info" "A block line with spaces."
zet_expect_eq "Install button" "Install" "$(zet_drive get-text "$title" 1)"
zet_expect_eq "progress before Install" 0 "$(zet_drive get-pos "$title" 104)"
zet_check "Install pressed" zet_drive click "$title" 1
# The bar is read while the dialog lasts; a fast extraction may close it first.
last=0
while pos=$(zet_drive get-pos "$title" 104 2>/dev/null); do
  last=$pos
  [ "$pos" = 100 ] && { zet_screenshot progress-done; break; }
done
echo "last progress seen: $last"
zet_wait_exit 120
zet_expect_eq "exit code after Install" 0 "$ZET_STATUS"
zet_check "files in place" diff -r "$payload" "$dest"
zet_check "progress never went past 100" test "$last" -le 100

# Cancel before Install.
rm -rf "$dest"
zet_start "$ZET_WORK/setup.exe"
zet_check "start dialog appears again" zet_drive wait-window "$title" 30000
zet_check "Cancel pressed" zet_drive click "$title" 2
zet_wait_exit 60
zet_expect_eq "exit code after Cancel" 255 "$ZET_STATUS"
zet_check "nothing extracted after Cancel" test ! -e "$dest"

# A file that cannot be created (a folder of its name is in the way): the
# replace prompt asks, and after Yes the error stays in the log, the summary box names the create error, Install
# becomes Close, and the exit code is the create error's.
rm -rf "$dest"
mkdir -p "$dest/readme.txt"
zet_start "$ZET_WORK/setup.exe"
zet_check "start dialog appears for the failing install" zet_drive wait-window "$title" 30000
zet_check "Install pressed" zet_drive click "$title" 1
# Without Overwrite in the script the replace prompt asks first; Yes then
# fails on the folder.
zet_check "replace prompt appears" zet_drive wait-window "Confirm file replace - $title" 60000
sleep 1  # let the window finish painting
zet_screenshot replace-prompt
zet_expect_contains "replace prompt" "$(zet_drive get-text "Confirm file replace - $title" 101)" "readme.txt"
zet_check "Yes pressed" zet_drive click "Confirm file replace - $title" 108
zet_check "summary box appears" zet_drive wait-window "Error" 60000
sleep 1  # let the window finish painting
zet_screenshot create-error
zet_expect_contains "summary" "$(zet_drive list-controls "Error")" "Some files could not be created."
zet_check "summary box closed" zet_drive click "Error" 1
zet_expect_eq "Install button after errors" "Close" "$(zet_drive get-text "$title" 1)"
zet_expect_contains "log" "$(zet_drive get-text "$title" 103)" "readme.txt"
# The bytes of the file that failed are never read, so the bar stops just short.
pos=$(zet_drive get-pos "$title" 104)
zet_check "progress after the extraction ($pos) is at its end" test "$pos" -ge 99 -a "$pos" -le 100
zet_check "notes extracted all the same" cmp "$payload/docs/notes.txt" "$dest/docs/notes.txt"
zet_check "Close pressed" zet_drive click "$title" 1
zet_wait_exit 60
zet_expect_eq "exit code after a create error" 9 "$ZET_STATUS"

# A destination that cannot be entered (a file stands where a folder
# should be): the box names it, the dialog ends, the exit code is 1.
echo "in the way" >"$ZET_WORK/blocker"
zet_start "$ZET_WORK/setup.exe"
zet_check "start dialog appears for the blocked destination" zet_drive wait-window "$title" 30000
zet_check "destination changed" zet_drive set-text "$title" 101 "$(zet_winpath "$ZET_WORK/blocker/sub")"
zet_check "Install pressed" zet_drive click "$title" 1
zet_check "error box appears" zet_drive wait-window "Error" 30000
sleep 1  # let the window finish painting
zet_screenshot not-accessible
zet_expect_contains "error box" "$(zet_drive list-controls "Error")" "folder is not accessible"
zet_check "error box closed" zet_drive click "Error" 1
zet_wait_exit 60
zet_expect_eq "exit code for a destination that cannot be entered" 1 "$ZET_STATUS"

# An archive without a script: the default description and the current
# folder as destination.
printf '' >"$ZET_WORK/empty.script"
if "$ZET_NATIVE_BIN/zetpack" a --sfx "$(zet_module)" "$ZET_WORK/plain.exe" -C "$payload" . \
    >"$ZET_WORK/plain.zetpack.log" 2>&1; then
  zet_start "$ZET_WORK/plain.exe"
  plain="Orvex self-extracting archive"
  zet_check "default dialog appears" zet_drive wait-window "$plain" 30000
  sleep 1  # let the window finish painting
  zet_screenshot default
  zet_expect_contains "default description" "$(zet_drive get-text "$plain" 103)" "Press Install button"
  zet_check "Cancel pressed" zet_drive click "$plain" 2
  zet_wait_exit 60
  zet_expect_eq "exit code after Cancel, no script" 255 "$ZET_STATUS"
fi
# The module without an archive: the start dialog opens with the error in
# its log instead of the description.
cp "$(zet_module)" "$ZET_WORK/bare.exe"
zet_start "$ZET_WORK/bare.exe"
bare="Orvex self-extracting archive"
zet_check "dialog of the bare module appears" zet_drive wait-window "$bare" 30000
sleep 1  # let the window finish painting
zet_screenshot no-archive
zet_expect_contains "log of the bare module" "$(zet_drive get-text "$bare" 103)" \
  "The archive is either in unknown format or damaged"
zet_check "Cancel pressed" zet_drive click "$bare" 2
zet_wait_exit 60
zet_check "exit code $ZET_STATUS of the bare module is a failure" test "$ZET_STATUS" != 0
zet_done
