#!/usr/bin/env bash
# Script values and actions under Wine, as a user of the installer sees them:
#  - %VAR% in values is expanded from the environment (unset ones stay as
#    written), %sfxname% is the installer's own path;
#  - a relative Path lands under the Program Files folder the registry names;
#  - Shortcut makes links in the Programs folder, the Start menu, the Startup
#    folder and on the desktop, with description and icon as given;
#  - Setup of an .inf file runs it with the verb "Install";
#  - Presetup is waited for with the start dialog hidden, which shows again;
#  - a wildcard Delete at a drive root stops at the first matching folder,
#    a Delete without wildcards there still removes its folder;
#  - a volume set renamed as a whole is found from the first volume's name.
source "$(dirname "$0")/lib/common.sh"
start=$SECONDS

reg() { "$ZET_WINE" reg "$@" </dev/null 2>/dev/null | tr -d "\r" || true; }
# The data of a REG_SZ value, or nothing.
reg_value() { reg query "$1" /v "$2" | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }
# A Windows path of drive C: as a path of this machine.
unix_of() { local p=${1//\\//}; echo "$WINEPREFIX/drive_c${p#[Cc]:}"; }

make_installer() {  # EXE SCRIPT PAYLOAD [zetpack options]
  local exe=$1 script=$2 payload=$3
  shift 3
  "$ZET_NATIVE_BIN/zetpack" a -m store "$@" -z "$script" --sfx "$(zet_module)" "$exe" -C "$payload" . \
    >"$ZET_WORK/zetpack.log" 2>&1 || { cat "$ZET_WORK/zetpack.log"; zet_fail "zetpack cannot make $exe"; }
}

payload="$ZET_WORK/payload"
mkdir -p "$payload"
echo app >"$payload/app.exe"
echo icon >"$payload/app.ico"
printf '[Version]\r\nSignature="$Chicago$"\r\n[DefaultInstall]\r\nAddReg=Values\r\n[Values]\r\nHKCU,"Software\\Zet H Inf",Installed,,"by the inf"\r\n' \
  >"$payload/values.inf"
export ZET_H_WORD=expanded
unset ZET_H_UNSET

# --- A silent install: Path, expansion, shortcuts everywhere, the .inf verb.
# The Program Files folder and the desktop are pointed into this test's
# folder for the run (the desktop of a Wine prefix is the user's home).
pf_key='HKLM\Software\Microsoft\Windows\CurrentVersion'
shell_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
old_pf=$(reg_value "$pf_key" ProgramFilesDir)
old_desktop=$(reg_value "$shell_key" Desktop)
restore() {
  [ -n "$old_pf" ] && reg add "$pf_key" /v ProgramFilesDir /d "$old_pf" /f >/dev/null
  if [ -n "$old_desktop" ]; then
    reg add "$shell_key" /v Desktop /t REG_EXPAND_SZ /d "$old_desktop" /f >/dev/null
  else
    reg delete "$shell_key" /v Desktop /f >/dev/null
  fi
  reg delete 'HKCU\Software\Zet H Inf' /f >/dev/null
  rm -rf "$WINEPREFIX/dosdevices/r:"
  find "$WINEPREFIX/drive_c/users" -name 'Zet H *' -exec rm -rf {} + 2>/dev/null || true
  zet__cleanup
}
trap restore EXIT
zet_check "Program Files folder read from the registry ($old_pf)" test -n "$old_pf"
mkdir -p "$ZET_WORK/pf" "$ZET_WORK/desktop"
reg add "$pf_key" /v ProgramFilesDir /d "$(zet_winpath "$ZET_WORK/pf")" /f >/dev/null
reg add "$shell_key" /v Desktop /t REG_EXPAND_SZ /d "$(zet_winpath "$ZET_WORK/desktop")" /f >/dev/null
reg delete 'HKCU\Software\Zet H Inf' /f >/dev/null

cat >"$ZET_WORK/silent.script" <<'SCRIPT'
Path=Zet H %ZET_H_WORD%
Shortcut=P,app.exe,Zet H Folder,Programs %ZET_H_WORD% %ZET_H_UNSET%,,%sfxname%
Shortcut=s,app.exe,,Start menu,Zet H Start,app.ico
Shortcut=T,app.exe,,Startup,Zet H Startup.lnk,
Shortcut=D,app.exe,,Desktop,Zet H Desktop,
Shortcut=,app.exe,,No location,Zet H Default,
Setup=values.inf
SCRIPT
make_installer "$ZET_WORK/silent.exe" "$ZET_WORK/silent.script" "$payload"
zet_run "$ZET_WORK/silent.exe" /s
zet_expect_eq "exit code of the silent install" 0 "$ZET_STATUS"
dest="$ZET_WORK/pf/Zet H expanded"
zet_check "relative Path placed under the registry's Program Files folder, %ZET_H_WORD% expanded" \
  test -e "$dest/app.exe"
reg add "$pf_key" /v ProgramFilesDir /d "$old_pf" /f >/dev/null

app=$(zet_winpath "$dest/app.exe")
programs=$(find "$WINEPREFIX/drive_c/users" -path '*/Start Menu/Programs/Zet H Folder/app.exe.lnk' | head -1)
start_menu=$(find "$WINEPREFIX/drive_c/users" -path '*/Start Menu/Zet H Start.lnk' | head -1)
startup=$(find "$WINEPREFIX/drive_c/users" -ipath '*/Start Menu/Programs/Startup/Zet H Startup.lnk' | head -1)
# location | link found | description | icon
while IFS='|' read -r what link description icon; do
  if [ -z "$link" ] || [ ! -e "$link" ]; then
    zet__result 1 "$what: no link"
    continue
  fi
  info=$(zet_drive read-link "$(zet_winpath "$link")")
  zet_expect_contains "$what: target" "$info" "path=$app"
  zet_expect_contains "$what: description" "$info" "description=$description"
  zet_expect_contains "$what: icon" "$info" "icon=$icon"
done <<CASES
Programs (P, subfolder, named after the target)|$programs|Programs expanded %ZET_H_UNSET%|$(zet_winpath "$ZET_WORK/silent.exe"),0
Start menu (s in lower case)|$start_menu|Start menu|$(zet_winpath "$dest/app.ico"),0
Startup (T, name with .lnk)|$startup|Startup|,0
Desktop (D)|$ZET_WORK/desktop/Zet H Desktop.lnk|Desktop|,0
Desktop (empty location)|$ZET_WORK/desktop/Zet H Default.lnk|No location|,0
CASES

# The .inf runs through its Install verb, which adds the registry value.
value=
for _ in $(seq 100); do
  value=$(reg_value 'HKCU\Software\Zet H Inf' Installed)
  [ -n "$value" ] && break
  sleep 0.2
done
zet_expect_eq "value written by the .inf's DefaultInstall section" "by the inf" "$value"

# --- Presetup waited for: while it runs the start dialog is hidden (the
# program looks for it), afterwards it is shown again.  A folder in the way
# of data.txt keeps the dialog open after the extraction.
dest="$ZET_WORK/presetup dest"
mkdir -p "$dest/data.txt"
mkdir -p "$ZET_WORK/p2"
echo data >"$ZET_WORK/p2/data.txt"
title="From $(zet_winpath "$ZET_WORK/presetup.exe")"
drive="\"$(zet_winpath "$ZET_WINE_BIN/zetdrive.exe")\" --exe \"$(zet_winpath "$ZET_WORK/presetup.exe")\""
printf '@echo off\r\n%s wait-window "%s" 300 >nul && echo visible> state.txt || echo not visible> state.txt\r\n%s --hidden wait-window "%s" 300 >nul && echo exists>> state.txt\r\n' \
  "$drive" "$title" "$drive" "$title" >"$ZET_WORK/look.bat"
cat >"$ZET_WORK/presetup.script" <<SCRIPT
Title=From %sfxname%
Overwrite=1
Path=$(zet_winpath "$dest")
Presetup=$(zet_winpath "$ZET_WORK/look.bat")
SCRIPT
make_installer "$ZET_WORK/presetup.exe" "$ZET_WORK/presetup.script" "$ZET_WORK/p2"
zet_start "$ZET_WORK/presetup.exe"
zet_check "start dialog titled with %sfxname% expanded" zet_drive wait-window "$title" 30000
zet_check "Install pressed" zet_drive click "$title" 1
zet_check "error box for the blocked file" zet_drive wait-window "Error" 60000 || zet_drive list-windows
zet_drive click "Error" 1 >/dev/null || true
zet_expect_eq "while Presetup ran the dialog was hidden" "not visible exists" \
  "$(tr -d '\r' <"$dest/state.txt" 2>/dev/null | sed 's/ *$//' | paste -sd' ')"
zet_check "the dialog is shown again after Presetup" zet_drive wait-window "$title" 5000
zet_screenshot after-presetup
zet_drive click "$title" 1 >/dev/null || true
zet_wait_exit 60

# --- Delete at a drive root: R: is mapped to a folder of this test.
root="$ZET_WORK/root"
mkdir -p "$root/dir.tmp/inner" "$root/gone/inner"
echo x >"$root/dir.tmp/inner/f"
echo x >"$root/gone/inner/f"
echo keep >"$root/keep.txt"
ln -sfn "$root" "$WINEPREFIX/dosdevices/r:"
printf 'Path=R:\\\nDelete=*.tmp\nDelete=gone\n' >"$ZET_WORK/root.script"
make_installer "$ZET_WORK/root.exe" "$ZET_WORK/root.script" "$ZET_WORK/p2"
zet_run "$ZET_WORK/root.exe" /s
zet_expect_eq "exit code of the install to a drive root" 0 "$ZET_STATUS"
zet_check "wildcard Delete at the root left the folder dir.tmp" test -e "$root/dir.tmp/inner/f"
zet_check "Delete of a single name at the root removed the folder gone" test ! -e "$root/gone"
zet_check "the payload extracted to the root" test -e "$root/data.txt"
zet_check "other files at the root kept" test -e "$root/keep.txt"
rm -f "$WINEPREFIX/dosdevices/r:"

# --- A numbered volume set renamed as a whole (a digit in the new name too)
# is read from the first volume's own name on.
mkdir -p "$ZET_WORK/vol-payload" "$ZET_WORK/set"
head -c 300000 /dev/urandom >"$ZET_WORK/vol-payload/big.bin"
module_size=$(stat -c %s "$(zet_module)")
printf 'Path=%s\n' "$(zet_winpath "$ZET_WORK/vol-dest")" >"$ZET_WORK/vol.script"
make_installer "$ZET_WORK/set/setup.exe" "$ZET_WORK/vol.script" "$ZET_WORK/vol-payload" \
  -v "$(((module_size + 120000) / 1024))k" --numbered
for f in "$ZET_WORK"/set/setup.*; do mv "$f" "$ZET_WORK/set/Zet 2${f##*/setup}"; done
ls "$ZET_WORK/set"
zet_check "several volumes" test -e "$ZET_WORK/set/Zet 2.part2.zet"
zet_run "$ZET_WORK/set/Zet 2.part1.exe" /s
zet_expect_eq "exit code of the renamed set" 0 "$ZET_STATUS"
zet_check "file spanning the volumes intact" cmp "$ZET_WORK/vol-payload/big.bin" "$ZET_WORK/vol-dest/big.bin"

echo "time: $((SECONDS - start)) s"
zet_done
