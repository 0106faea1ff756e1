#!/usr/bin/env bash
# Browse keeps the product's folder: the folder dialog opens at the
# destination the field holds, and a folder picked there (here a folder of
# the user's own files) gets the last folder of the script's destination
# appended.  Installing then leaves the user's files alone, although the
# script deletes *.txt in the destination before extracting.
source "$(dirname "$0")/lib/common.sh"

payload="$ZET_WORK/payload"
mkdir -p "$payload"
echo "program file" >"$payload/app.txt"
# The user's folder sits right below C:, a short way down the folder tree
# (Wine's folder dialog stops selecting a start folder a few levels deep).
user="$WINEPREFIX/drive_c/browse test files"
rm -rf "$user"
mkdir -p "$user"
trap 'rm -rf "$user"; zet__cleanup' EXIT
echo "my notes" >"$user/notes.txt"
echo "my taxes" >"$user/tax-2025.txt"

title="Browse test setup"
printf 'Title=%s\r\nPath=%s\r\nDelete=*.txt\r\n' "$title" "$(zet_winpath "$ZET_WORK/Programs/Orvex Demo")" \
  >"$ZET_WORK/setup.script"
"$ZET_NATIVE_BIN/zetpack" a -m store -z "$ZET_WORK/setup.script" --sfx "$(zet_module)" \
  "$ZET_WORK/setup.exe" -C "$payload" . >"$ZET_WORK/zetpack.log" 2>&1 || zet_fail "zetpack cannot make the installer"

zet_start "$ZET_WORK/setup.exe"
zet_check "start dialog appears" zet_drive wait-window "$title" 30000
# The user's folder goes into the field; Browse opens there, and OK picks it.
userwin='C:\browse test files'
zet_check "user's folder typed" zet_drive set-text "$title" 101 "$userwin"
zet_check "Browse pressed" zet_drive click "$title" 102
browser=""
for _ in $(seq 100); do
  browser=$(zet_drive list-windows | awk -F'\t' '$4 == "#32770" && $5 != "'"$title"'" {print $5; exit}')
  [ -n "$browser" ] && break
  sleep 0.2
done
zet_check "folder dialog appears (\"$browser\")" test -n "$browser"
sleep 1
zet_screenshot browser "$browser"
zet_check "OK in the folder dialog" zet_drive click "$browser" 1
zet_check "folder dialog closes" zet_drive wait-gone "$browser" 10000
zet_expect_eq "destination after Browse" "${userwin//\\/\\\\}\\\\Orvex Demo" "$(zet_drive get-text "$title" 101)"
sleep 0.5
zet_screenshot after-browse "$title"

# Browse once more: the field ends with the product's folder (not created
# yet), so the dialog opens at its parent and OK gives the same destination.
zet_check "Browse pressed again" zet_drive click "$title" 102
zet_check "folder dialog appears again" zet_drive wait-window "$browser" 20000
zet_check "OK in the folder dialog" zet_drive click "$browser" 1
zet_check "folder dialog closes" zet_drive wait-gone "$browser" 10000
zet_expect_eq "destination after a second Browse" "${userwin//\\/\\\\}\\\\Orvex Demo" \
  "$(zet_drive get-text "$title" 101)"

# Installed only where expected: a wrong destination is no place to write to.
if [ "$(zet_drive get-text "$title" 101)" != "${userwin//\\/\\\\}\\\\Orvex Demo" ]; then
  zet_drive click "$title" 2 >/dev/null || true
  zet_wait_exit 60
  zet_fail "the destination is not the user's folder with the product's folder below it"
fi
zet_check "Install pressed" zet_drive click "$title" 1
zet_wait_exit 120
zet_expect_eq "exit code" 0 "$ZET_STATUS"
zet_check "program installed in its own folder" diff -r "$payload" "$user/Orvex Demo"
zet_expect_eq "user's notes kept" "my notes" "$(cat "$user/notes.txt" 2>/dev/null)"
zet_expect_eq "user's tax file kept" "my taxes" "$(cat "$user/tax-2025.txt" 2>/dev/null)"
zet_done
