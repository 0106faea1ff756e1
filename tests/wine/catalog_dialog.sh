#!/usr/bin/env bash
# A messages block between module and archive translates the start dialog's
# caption and control texts, the error box's caption and the Close button,
# and scales the dialog; uppercase keys never match; a block placed after
# the archive is ignored.  A translation of "Extracting %s" that would read
# a second argument is not used: the information window shows the English
# line, and a silent install with it ends with 0.  The messages file mixes lines with their keys
# formed here and readable entries whose keys zetpack forms.
source "$(dirname "$0")/lib/common.sh"

key() { python3 -c "import sys, zlib; print('%08x' % zlib.crc32(sys.argv[1].encode('latin-1')))" "$1"; }
upper_key() { key "$1" | tr a-f A-F; }

payload="$ZET_WORK/payload"
mkdir -p "$payload"
echo "readme" >"$payload/readme.txt"
dest="$ZET_WORK/dest"
printf 'Overwrite=1\r\nPath=%s\r\n' "$(zet_winpath "$dest")" >"$ZET_WORK/setup.script"
# The texts are in the ANSI code page (Windows-1252): 0xDF is the sharp s.
{
  printf '; translations of the test\r\n'
  printf 'string "Close" = "Schlie\xdfen"\r\n'
  printf '%s="Fehler"\r\n' "$(key sError)"
  printf '%s="Selbstentpackendes \\"Archiv\\""\r\n' "$(key '$STARTDLGOrvex self-extracting archive')"
  printf 'dialog STARTDLG "Install" = "Installieren"\r\n'
  printf '%s="Abbruch"\r\n' "$(upper_key '$STARTDLGCancel')"
  printf 'scale STARTDLG = 120*100\r\n'
  printf 'string "Extracting %%s" = "Entpacke %%s nach %%s"\r\n'
} >"$ZET_WORK/messages.txt"
"$ZET_NATIVE_BIN/zetpack" a -m store -z "$ZET_WORK/setup.script" --sfx "$(zet_module)" \
  --messages "$ZET_WORK/messages.txt" "$ZET_WORK/setup.exe" -C "$payload" . >"$ZET_WORK/zetpack.log" 2>&1 ||
  { cat "$ZET_WORK/zetpack.log"; zet_fail "zetpack cannot make the installer"; }
"$ZET_NATIVE_BIN/zetpack" a -m store -z "$ZET_WORK/setup.script" --sfx "$(zet_module)" \
  "$ZET_WORK/english.exe" -C "$payload" . >"$ZET_WORK/zetpack.log" 2>&1 || zet_fail "zetpack cannot make the installer"
# The block after the archive: found only if the search ran past the marker.
{ printf '**''*messages***\r\n'; cat "$ZET_WORK/messages.txt"; } >>"$ZET_WORK/english.exe"

width_of() {  # width of the control (list-controls gives x,y,width,height)
  zet_drive list-controls "$1" | awk -F'\t' -v id="$2" '$1 == id {split($4, r, ","); print r[3]}'
}

zet_start "$ZET_WORK/english.exe"
zet_check "English dialog with a block after the archive" zet_drive wait-window "Orvex self-extracting archive" 30000
english_width=$(width_of "Orvex self-extracting archive" 1)
zet_expect_eq "Install button" "Install" "$(zet_drive get-text "Orvex self-extracting archive" 1)"
zet_check "Cancel pressed" zet_drive click "Orvex self-extracting archive" 2
zet_wait_exit 60

# A file that cannot be created (a folder is in its way) gives the error
# box and the Close button.
mkdir -p "$dest/readme.txt"
title='Selbstentpackendes "Archiv"'
zet_start "$ZET_WORK/setup.exe"
zet_check "translated caption (escaped quotes kept)" zet_drive wait-window "$title" 30000
sleep 1
zet_screenshot translated
zet_expect_eq "translated Install button" "Installieren" "$(zet_drive get-text "$title" 1)"
zet_expect_eq "Cancel with an uppercase key stays English" "Cancel" "$(zet_drive get-text "$title" 2)"
translated_width=$(width_of "$title" 1)
ratio=$((translated_width * 100 / english_width))
zet_check "scale 120*100 widens the Install button ($english_width -> $translated_width)" \
  test "$ratio" -ge 115 -a "$ratio" -le 125
zet_check "Install pressed" zet_drive click "$title" 1
zet_check "error box with the translated caption" zet_drive wait-window "Fehler" 60000
zet_check "error box closed" zet_drive click "Fehler" 1
zet_expect_contains "information window (the translation with two %s is not used)" \
  "$(zet_drive get-text "$title" 103)" "Extracting readme.txt"
close_text=$(zet_drive get-text "$title" 1)  # the driver prints UTF-8
zet_expect_eq "Close button" "Schließen" "$close_text"
sleep 1
zet_screenshot close-button "$title"
zet_check "Close pressed" zet_drive click "$title" 1
zet_wait_exit 60
zet_expect_eq "exit code after the create error" 9 "$ZET_STATUS"

# The same translations in a silent install into a fresh folder.
printf 'Path=%s\r\n' "$(zet_winpath "$ZET_WORK/silent")" >"$ZET_WORK/silent.script"
"$ZET_NATIVE_BIN/zetpack" a -m store -z "$ZET_WORK/silent.script" --sfx "$(zet_module)" \
  --messages "$ZET_WORK/messages.txt" "$ZET_WORK/silent.exe" -C "$payload" . >"$ZET_WORK/zetpack.log" 2>&1 ||
  zet_fail "zetpack cannot make the installer"
zet_check "zetpack warns about the translation of \"Extracting %s\"" \
  grep -q "messages.txt:8: warning: the translation's % conversions differ" "$ZET_WORK/zetpack.log"
zet_run "$ZET_WORK/silent.exe" /s
zet_expect_eq "silent install with the mismatched translation: exit code" 0 "$ZET_STATUS"
zet_check "readme.txt installed" test -f "$ZET_WORK/silent/readme.txt"

# The layout entry RTL mirrors the dialog (the screenshot shows the picture
# on the right and the buttons on the left; the driver sees the controls in
# the dialog's own mirrored coordinates, so only the picture can tell).
printf 'layout = RTL\r\n' >"$ZET_WORK/rtl.txt"
"$ZET_NATIVE_BIN/zetpack" a -m store -z "$ZET_WORK/setup.script" --sfx "$(zet_module)" \
  --messages "$ZET_WORK/rtl.txt" "$ZET_WORK/rtl.exe" -C "$payload" . >"$ZET_WORK/zetpack.log" 2>&1 ||
  zet_fail "zetpack cannot make the installer"
zet_start "$ZET_WORK/rtl.exe"
zet_check "right-to-left dialog appears" zet_drive wait-window "Orvex self-extracting archive" 30000
sleep 1
zet_screenshot right-to-left
zet_check "Cancel pressed" zet_drive click "Orvex self-extracting archive" 2
zet_wait_exit 60
zet_done
