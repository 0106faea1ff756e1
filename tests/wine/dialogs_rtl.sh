#!/usr/bin/env bash
# Every dialog of one installation under a messages file that translates
# the captions and asks for right-to-left layout: license, start dialog,
# password, replace, rename and next-volume prompts each show the translated
# caption and carry the right-to-left extended style.  On the way the
# next-volume prompt's Browse picks the moved volume in the file dialog
# (titled by its translated text), also after a typed name that is not a
# valid file name, and the log shows an error line in dark
# red bold while the other lines keep the normal colour.  In TempMode the
# destination field and Browse are disabled.
source "$(dirname "$0")/lib/common.sh"
start=$SECONDS
RTL=0x400000  # WS_EX_LAYOUTRTL

payload="$ZET_WORK/payload"
mkdir -p "$payload"
head -c 300000 /dev/urandom >"$payload/big.bin"
echo "new" >"$payload/a.txt"
echo "blocked" >"$payload/blocked.txt"
dest="$ZET_WORK/dest"
mkdir -p "$dest/blocked.txt"  # a folder in its way: an error line
echo "old" >"$dest/a.txt"
cat >"$ZET_WORK/setup.script" <<SCRIPT
Path=$(zet_winpath "$dest")
License
{
Terms.
}
SCRIPT
{
  printf 'layout = RTL\r\n'
  printf 'dialog LICENSEDLG "License" = "Lizenz"\r\n'
  printf 'dialog STARTDLG "Orvex self-extracting archive" = "Installationsprogramm"\r\n'
  printf 'dialog GETPASSWORD1 "Enter password" = "Kennwort"\r\n'
  printf 'dialog REPLACEFILEDLG "Confirm file replace" = "Ersetzen"\r\n'
  printf 'dialog RENAMEDLG "Rename" = "Umbenennen"\r\n'
  printf 'dialog ASKNEXTVOL "Next volume is required" = "Folgeband"\r\n'
  printf 'string "Next volume" = "Folgeband suchen"\r\n'
} >"$ZET_WORK/messages.txt"
mkdir -p "$ZET_WORK/set" "$ZET_WORK/moved"
module_size=$(stat -c %s "$(zet_module)")
"$ZET_NATIVE_BIN/zetpack" a -m store -p pw -v "$(((module_size + 150000) / 1024))k" -z "$ZET_WORK/setup.script" \
  --messages "$ZET_WORK/messages.txt" --sfx "$(zet_module)" "$ZET_WORK/set/setup.exe" -C "$payload" . \
  >"$ZET_WORK/zetpack.log" 2>&1 || { cat "$ZET_WORK/zetpack.log"; zet_fail "zetpack cannot make the installer"; }
second=$(ls "$ZET_WORK/set" | grep -v '^setup.exe$' | sort | head -1)
mv "$ZET_WORK/set/$second" "$ZET_WORK/moved/"

seen=
mirrored() {  # TITLE: the window has right-to-left layout
  local style
  style=$(zet_drive get-exstyle "$1")
  seen="$seen|$1"
  zet_check "\"$1\" has right-to-left layout ($style)" test $((style & RTL)) -ne 0
}
# Waits for the first of the given titles and prints it.
next_window() {
  for _ in $(seq 150); do
    for t in "$@"; do
      zet_drive wait-window "$t" 0 >/dev/null 2>&1 && { echo "$t"; return 0; }
    done
    sleep 0.2
  done
  return 1
}

zet_start "$ZET_WORK/set/setup.exe"
zet_check "license dialog translated" zet_drive wait-window "Lizenz" 30000
mirrored "Lizenz"
zet_screenshot license-rtl
zet_check "Accept" zet_drive click "Lizenz" 1
zet_check "start dialog translated" zet_drive wait-window "Installationsprogramm" 30000
mirrored "Installationsprogramm"
zet_check "Install" zet_drive click "Installationsprogramm" 1
renamed=no
bad_name=no
while window=$(next_window Kennwort Ersetzen Folgeband Error); do
  case $window in
    Kennwort)
      mirrored Kennwort
      zet_drive set-text Kennwort 101 pw >/dev/null
      zet_drive click Kennwort 1 >/dev/null ;;
    Ersetzen)
      mirrored Ersetzen
      if [ $renamed = no ]; then
        renamed=yes
        zet_drive click Ersetzen 110 >/dev/null
        zet_check "rename dialog translated" zet_drive wait-window Umbenennen 30000
        mirrored Umbenennen
        zet_screenshot rename-rtl
        zet_drive click Umbenennen 2 >/dev/null  # Cancel: the replace prompt asks again
      else
        zet_drive click Ersetzen 108 >/dev/null  # Yes
      fi
      zet_drive wait-gone Ersetzen 5000 >/dev/null || true ;;
    Folgeband)
      mirrored Folgeband
      if [ $bad_name = no ]; then
        # A name the file dialog may reject: the prompt asks again, and its
        # Browse still opens the file dialog (one retry with an empty name).
        bad_name=yes
        zet_drive set-text Folgeband 101 'Z:\no such<folder>\bad|name.z00' >/dev/null
        zet_drive click Folgeband 1 >/dev/null
        zet_drive wait-gone Folgeband 5000 >/dev/null || true
        continue
      fi
      zet_screenshot next-volume-rtl
      zet_expect_contains "the prompt asks again with the typed name" "$(zet_drive get-text Folgeband 101)" "bad|name"
      zet_check "Browse in the next-volume prompt" zet_drive click Folgeband 102
      if zet_check "file dialog titled by the translated text" zet_drive wait-window "Folgeband suchen" 30000; then
        echo "file dialog name field at start: $(zet_drive get-text "Folgeband suchen" 0x47c 2>&1 || true)"
        pick=$(zet_winpath "$ZET_WORK/moved/$second")
        zet_drive set-text "Folgeband suchen" 0x47c "$pick" >/dev/null 2>&1 ||
          zet_drive set-text "Folgeband suchen" 0x480 "$pick" >/dev/null
        zet_drive click "Folgeband suchen" 1 >/dev/null
        zet_drive wait-gone "Folgeband suchen" 10000 >/dev/null || true
        zet_expect_contains "picked file in the prompt" "$(zet_drive get-text Folgeband 101)" "moved\\\\$second"
      fi
      zet_drive click Folgeband 1 >/dev/null
      zet_drive wait-gone Folgeband 5000 >/dev/null || true ;;
    Error)
      zet_drive click Error 1 >/dev/null
      break ;;
  esac
done
for t in Kennwort Ersetzen Umbenennen Folgeband; do
  zet_expect_contains "dialogs seen" "$seen" "|$t"
done
info=$(zet_drive get-text "Installationsprogramm" 103)
zet_expect_contains "error line in the log" "$info" "blocked.txt"
# The error line up to its first backslash (get-text doubles them).
error_line=$(echo "$info" | sed 's/\\n/\n/g; s/\\r//g' | grep 'blocked.txt' | grep -v '^Extracting' | head -1 | sed 's/\\.*//' || true)
zet_check "an error line about blocked.txt" test -n "$error_line"
zet_expect_eq "error line in dark red bold" "color=0x0000a0 bold=1 auto=0" \
  "$(zet_drive get-charformat "Installationsprogramm" 103 "$error_line")"
zet_expect_contains "an ordinary line is neither red nor bold" \
  "$(zet_drive get-charformat "Installationsprogramm" 103 "Extracting big.bin")" "bold=0 auto=1"
zet_screenshot log-rtl "Installationsprogramm"
zet_drive click "Installationsprogramm" 1 >/dev/null
zet_wait_exit 60
zet_check "big.bin from the picked volume" cmp "$payload/big.bin" "$dest/big.bin"
zet_expect_eq "a.txt replaced after the cancelled rename" "new" "$(cat "$dest/a.txt")"

# TempMode: the destination is a fresh temporary folder, not to be changed.
printf 'Title=Temp fields\nTempMode\nSilent=0\n' >"$ZET_WORK/temp.script"
"$ZET_NATIVE_BIN/zetpack" a -m store -z "$ZET_WORK/temp.script" --sfx "$(zet_module)" "$ZET_WORK/temp.exe" \
  -C "$payload" a.txt >"$ZET_WORK/zetpack.log" 2>&1 || zet_fail "zetpack cannot make the installer"
zet_start "$ZET_WORK/temp.exe"
if zet_check "TempMode dialog" zet_drive wait-window "Temp fields" 30000; then
  zet_expect_contains "TempMode destination" "$(zet_drive get-text "Temp fields" 101)" "ZetSFX"
  zet_expect_contains "TempMode destination field" "$(zet_drive get-state "Temp fields" 101)" "disabled"
  zet_expect_contains "TempMode Browse" "$(zet_drive get-state "Temp fields" 102)" "disabled"
  zet_drive click "Temp fields" 2 >/dev/null
fi
zet_wait_exit 60

echo "time: $((SECONDS - start)) s"
zet_done
