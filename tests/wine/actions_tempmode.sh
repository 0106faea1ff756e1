#!/usr/bin/env bash
# TempMode end to end: after Yes the files go to a fresh ZetSFX folder in the
# temporary folder, Setup runs there and is waited for, and the folder is
# removed before the installer ends.
source "$(dirname "$0")/lib/common.sh"

payload="$ZET_WORK/payload"
mkdir -p "$payload"
echo "temporary" >"$payload/run.txt"
out=$(zet_winpath "$ZET_WORK/setup.out")
drive=$(zet_winpath "$ZET_WINE_BIN/zetdrive.exe")
# Setup is cmd.exe (an .exe: no pause after it), so only the wait keeps the
# folder until it ends; it notes its folder, whether the file is there, and
# "done" after two seconds.
cat >"$ZET_WORK/setup.script" <<SCRIPT
Title=TempMode test
TempMode=Run from a temporary folder?@Temp question
Setup=cmd.exe /c cd >"$out" & if exist run.txt echo present>>"$out" & "$drive" wait-window zet-no-such-window 2000 & echo done>>"$out"
SCRIPT
"$ZET_NATIVE_BIN/zetpack" a -m store -z "$ZET_WORK/setup.script" --sfx "$(zet_module)" \
  "$ZET_WORK/setup.exe" -C "$payload" . >"$ZET_WORK/zetpack.log" 2>&1 || zet_fail "zetpack cannot make the installer"

zet_start "$ZET_WORK/setup.exe"
zet_check "question appears" zet_drive wait-window "Temp question" 30000
zet_check "Yes pressed" zet_drive click "Temp question" 6
zet_wait_exit 90
zet_expect_eq "exit code" 0 "$ZET_STATUS"
[ -f "$ZET_WORK/setup.out" ] || zet_fail "Setup did not run"
mapfile -t lines < <(tr -d '\r' <"$ZET_WORK/setup.out" | sed 's/ *$//')
folder=${lines[0]:-}
zet_expect_contains "Setup ran in a ZetSFX folder of the temporary folder" "$folder" '\Temp\ZetSFX'
zet_expect_eq "the extracted file was there" "present" "${lines[1]:-}"
zet_expect_eq "Setup was waited for" "done" "${lines[2]:-}"
unix=$("$ZET_WINE" winepath -u "$folder" 2>/dev/null | tr -d '\r')
zet_check "temporary folder $unix removed" test -n "$unix" -a ! -e "$unix"
zet_done
