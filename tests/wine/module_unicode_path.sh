#!/usr/bin/env bash
# An installer in a folder whose name the ANSI code page cannot hold (a
# download folder of a user named in Cyrillic, on a Western system): run
# from there, as a double click runs it, it opens itself and the volumes
# beside it, installs into that folder (the default destination), and
# "sfxname" names a file that exists.
source "$(dirname "$0")/lib/common.sh"
# A Western ANSI code page (1252) for the programs Wine runs here.
export LC_ALL=C.UTF-8

payload="$ZET_WORK/payload"
mkdir -p "$payload"
head -c 300000 /dev/urandom >"$payload/big.bin"
echo "small" >"$payload/small.txt"
printf '@echo off\r\nif exist %%1 echo found> sfxname.txt\r\n' >"$payload/check.bat"
printf 'Title=Unicode folder test\nSetup=check.bat "%%sfxname%%"\n' >"$ZET_WORK/setup.script"
module_size=$(stat -c %s "$(zet_module)")
mkdir -p "$ZET_WORK/set"
"$ZET_NATIVE_BIN/zetpack" a -m store -v $(( (module_size + 150000) / 1024 ))k -z "$ZET_WORK/setup.script" \
  --sfx "$(zet_module)" "$ZET_WORK/set/setup.exe" -C "$payload" . >"$ZET_WORK/zetpack.log" 2>&1 ||
  { cat "$ZET_WORK/zetpack.log"; zet_fail "zetpack cannot make the installer"; }
zet_check "the installer has volumes" test -e "$ZET_WORK/set/setup.z00"

folder="$ZET_WORK/Иван/Downloads"
mkdir -p "$folder"
cp "$ZET_WORK"/set/* "$folder/"
# Started from its own folder, as a double click starts it.
(cd "$folder" && exec "$ZET_WINE" setup.exe /s) </dev/null >"$ZET_WORK/setup.log" 2>&1 &
ZET_PID=$! ZET_EXE=setup.exe ZET_EXE_PATH=$(zet_winpath "$folder/setup.exe")
zet_wait_exit 90
zet_expect_eq "exit code of the installer in the Cyrillic folder" 0 "$ZET_STATUS"
zet_check "its files are installed beside it" cmp "$payload/big.bin" "$folder/big.bin"
zet_check "the small file too" cmp "$payload/small.txt" "$folder/small.txt"
for _ in $(seq 50); do [ -e "$folder/sfxname.txt" ] && break; sleep 0.1; done
zet_check "%sfxname% names the installer" test -e "$folder/sfxname.txt"
zet_done
