#!/usr/bin/env bash
# Delete, Shortcut and SavePath under Wine: Delete removes matching files
# and folders before extraction (extracted files of the same mask stay);
# Shortcut lines make .lnk files in the special folders; SavePath remembers
# the destination the user chose and offers it on the next run.
source "$(dirname "$0")/lib/common.sh"

payload="$ZET_WORK/payload"
mkdir -p "$payload"
echo "new" >"$payload/new.tmp"
echo "app" >"$payload/app.exe"
dest="$ZET_WORK/dest"
mkdir -p "$dest/sub.tmp/deeper"
echo old >"$dest/old1.tmp"
echo old >"$dest/old2.TMP"
echo old >"$dest/sub.tmp/deeper/x"
echo keep >"$dest/keep.txt"
chmod a-w "$dest/old2.TMP"   # read-only: the attributes are cleared first
cat >"$ZET_WORK/setup.script" <<SCRIPT
Title=Files test
SavePath
Path=$(zet_winpath "$dest")
Delete=*.tmp
Shortcut=P,app.exe,Zet Actions Test,The description,,
Shortcut=s,"app.exe" -x,,,Zet Named Link,
SCRIPT
"$ZET_NATIVE_BIN/zetpack" a -m store -z "$ZET_WORK/setup.script" --sfx "$(zet_module)" \
  "$ZET_WORK/setup.exe" -C "$payload" . >"$ZET_WORK/zetpack.log" 2>&1 || zet_fail "zetpack cannot make the installer"

# Remove what an earlier run of this test remembered.
"$ZET_WINE" reg delete 'HKCU\Software\Orvex SFX' /f >/dev/null 2>&1 || true

zet_run "$ZET_WORK/setup.exe" /s
zet_expect_eq "exit code" 0 "$ZET_STATUS"
zet_check "old1.tmp deleted" test ! -e "$dest/old1.tmp"
zet_check "read-only old2.TMP deleted" test ! -e "$dest/old2.TMP"
zet_check "folder sub.tmp deleted with its tree" test ! -e "$dest/sub.tmp"
zet_check "keep.txt kept" test -e "$dest/keep.txt"
zet_check "extracted new.tmp present" test -e "$dest/new.tmp"

# Shortcuts: one in the Programs folder inside a subfolder, named after the
# target; one in the Start menu (location letter in lower case) with its own
# name and arguments.  (The desktop of a Wine prefix may be the user's home
# folder, which a test should not write to.)
link=$(find "$WINEPREFIX/drive_c/users" -path '*Programs/Zet Actions Test/app.exe.lnk' 2>/dev/null | head -1 || true)
zet_check "Programs\\Zet Actions Test\\app.exe.lnk made" test -n "$link"
named=
for f in "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/"Start Menu"/"Zet Named Link.lnk"; do
  [ -e "$f" ] && named=$f
done
zet_check "Start menu link with its own name made" test -n "$named"
if [ -n "$link" ]; then
  zet_expect_contains "link read back" "$(zet_drive read-link "$(zet_winpath "$link")")" \
    "$(zet_winpath "$dest/app.exe")"
  zet_expect_contains "link description" "$(zet_drive read-link "$(zet_winpath "$link")")" \
    "The description"
  zet_expect_contains "link working folder is the target's" "$(zet_drive read-link "$(zet_winpath "$link")")" \
    "workdir=$(zet_winpath "$dest")"
fi
if [ -n "$named" ]; then
  zet_expect_contains "arguments of the named link" "$(zet_drive read-link "$(zet_winpath "$named")")" \
    "arguments=-x"
  rm -f "$named"
fi
[ -n "$link" ] && rm -rf "$(dirname "$link")"

# SavePath: the user installs somewhere else; the next run offers that place.
other="$ZET_WORK/other place"
zet_start "$ZET_WORK/setup.exe"
zet_check "start dialog appears" zet_drive wait-window "Files test" 30000
zet_check "destination changed" zet_drive set-text "Files test" 101 "$(zet_winpath "$other")"
zet_check "Install pressed" zet_drive click "Files test" 1
zet_wait_exit 60
zet_expect_eq "exit code of the second install" 0 "$ZET_STATUS"
zet_check "installed to the other place" test -e "$other/app.exe"
value=$("$ZET_WINE" reg query 'HKCU\Software\Orvex SFX' 2>/dev/null | tr -d '\r' || true)
zet_expect_contains "registry value named after the script's path" "$value" \
  "$(zet_winpath "$dest" | tr ':\\/' '%%%')"
zet_start "$ZET_WORK/setup.exe"
zet_check "start dialog appears again" zet_drive wait-window "Files test" 30000
# get-text prints a backslash doubled.
expected=$(zet_winpath "$other")
zet_expect_eq "remembered destination offered" "${expected//\\/\\\\}" "$(zet_drive get-text "Files test" 101)"
zet_screenshot remembered
zet_check "Cancel pressed" zet_drive click "Files test" 2
zet_wait_exit 60
"$ZET_WINE" reg delete 'HKCU\Software\Orvex SFX' /f >/dev/null 2>&1 || true
# Every install made the shortcuts again.
rm -f "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/"Start Menu"/"Zet Named Link.lnk"
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/"Start Menu"/Programs/"Zet Actions Test"
zet_done
