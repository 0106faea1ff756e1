#!/usr/bin/env bash
# Setup and Presetup: Presetup runs first and is waited for (a file it makes
# late is gone by the Delete pass), Setup runs after a clean installation
# with the command-line tail appended; a missing Presetup does nothing;
# Cancel runs no Setup.  A "/" in a program's path is a folder separator
# (tools/mark.bat, Z:/.../abs.bat /q), not the start of its parameters.
source "$(dirname "$0")/lib/common.sh"

payload="$ZET_WORK/payload"
mkdir -p "$payload"
# record.bat writes its arguments; slow.bat also waits two seconds (zetdrive
# waiting for a window that never comes) and then leaves a marker.
printf '@echo off\r\necho %%*> setup.args\r\n' >"$payload/record.bat"
printf '@echo off\r\necho %%*> presetup.args\r\n"%s" wait-window zet-no-such-window 2000\r\necho late> marker.txt\r\n' \
  "$(zet_winpath "$ZET_WINE_BIN/zetdrive.exe")" >"$payload/slow.bat"
echo "data" >"$payload/data.txt"
mkdir -p "$payload/tools"
printf '@echo off\r\necho %%*> tools.args\r\n' >"$payload/tools/mark.bat"
printf '@echo off\r\necho %%*> abs.args\r\n' >"$payload/tools/abs.bat"
dest="$ZET_WORK/dest"
dest_slashes=$(zet_winpath "$dest" | tr '\\' /)
cat >"$ZET_WORK/setup.script" <<SCRIPT
Title=Actions test
Path=$(zet_winpath "$dest")
Presetup=missing-program -x
Presetup="$(zet_winpath "$ZET_WORK/slow.bat")" pre
Delete=marker.txt
Setup=record.bat "first arg" x
Setup=tools/mark.bat
Setup=$dest_slashes/tools/abs.bat /q
SCRIPT
cp "$payload/slow.bat" "$ZET_WORK/slow.bat"
if ! "$ZET_NATIVE_BIN/zetpack" a -m store -z "$ZET_WORK/setup.script" --sfx "$(zet_module)" \
    "$ZET_WORK/setup.exe" -C "$payload" . >"$ZET_WORK/zetpack.log" 2>&1; then
  cat "$ZET_WORK/zetpack.log"
  zet_fail "zetpack cannot make the installer"
fi

# Cancel before Install: no Setup, no Presetup.
zet_start "$ZET_WORK/setup.exe"
zet_check "start dialog appears" zet_drive wait-window "Actions test" 30000
zet_check "Cancel pressed" zet_drive click "Actions test" 2
zet_wait_exit 60
zet_expect_eq "exit code after Cancel" 255 "$ZET_STATUS"
zet_check "no Setup after Cancel" test ! -e "$dest/setup.args"

# A silent installation: Presetup first and waited for, then Setup with /s.
zet_run "$ZET_WORK/setup.exe" /s
zet_expect_eq "exit code of the silent installation" 0 "$ZET_STATUS"
for _ in $(seq 100); do [ -s "$dest/setup.args" ] && break; sleep 0.1; done
zet_check "Presetup ran" test -s "$dest/presetup.args"
zet_expect_eq "Presetup arguments" "pre /s" "$(tr -d '\r' <"$dest/presetup.args" | sed 's/ *$//')"
zet_check "Presetup was waited for (its late marker was deleted by the Delete pass)" test ! -e "$dest/marker.txt"
zet_expect_eq "Setup arguments with the tail" '"first arg" x /s' "$(tr -d '\r' <"$dest/setup.args" | sed 's/ *$//')"
for _ in $(seq 100); do [ -s "$dest/abs.args" ] && break; sleep 0.1; done
zet_check "Setup=tools/mark.bat ran the program in the folder tools" test -s "$dest/tools.args"
zet_expect_eq "its arguments" "/s" "$(tr -d '\r' <"$dest/tools.args" 2>/dev/null | sed 's/ *$//')"
zet_expect_eq "Setup=Z:/.../abs.bat /q ran with its arguments" "/q /s" \
  "$(tr -d '\r' <"$dest/abs.args" 2>/dev/null | sed 's/ *$//')"

# An installation that ends with an error runs no Setup either: the
# destination is a file, so it cannot be entered.
blocked="$ZET_WORK/blocked"
echo "a file" >"$blocked"
sed "s|^Path=.*|Path=$(zet_winpath "$blocked")|" "$ZET_WORK/setup.script" >"$ZET_WORK/error.script"
"$ZET_NATIVE_BIN/zetpack" a -m store -z "$ZET_WORK/error.script" --sfx "$(zet_module)" \
  "$ZET_WORK/error.exe" -C "$payload" . >"$ZET_WORK/zetpack.log" 2>&1
zet_start "$ZET_WORK/error.exe" /s
zet_check "error box appears" zet_drive wait-window "Error" 30000
zet_drive click "Error" 2 >/dev/null || zet_drive click "Error" 1 >/dev/null || true
zet_wait_exit 60
zet_expect_eq "exit code of the failed installation" 1 "$ZET_STATUS"
zet_check "no Setup after an error" test ! -e "$blocked.args" -a ! -e "$ZET_WORK/setup.args"
zet_done
