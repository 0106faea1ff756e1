#!/usr/bin/env bash
# Installers split into volumes: all volumes present install silently; a
# volume that is elsewhere is asked for with the next-volume prompt, whose
# answer lets the extraction go on; Cancel at that prompt fails the run;
# its Browse opens the file dialog (again with no name when the dialog
# rejects the one given) and the picked file is used.
source "$(dirname "$0")/lib/common.sh"

payload="$ZET_WORK/payload"
mkdir -p "$payload"
head -c 700000 /dev/urandom >"$payload/big.bin"
echo "small" >"$payload/small.txt"
dest="$ZET_WORK/dest"
printf 'Title=Volume test\nPath=%s\n' "$(zet_winpath "$dest")" >"$ZET_WORK/setup.script"
mkdir -p "$ZET_WORK/set"
# Volumes a little larger than the module, so the data spans three of them.
module_size=$(stat -c %s "$(zet_module)")
volume=$(( (module_size + 100000) / 1024 ))k
if ! "$ZET_NATIVE_BIN/zetpack" a -v "$volume" -z "$ZET_WORK/setup.script" --sfx "$(zet_module)" \
    "$ZET_WORK/set/setup.exe" -C "$payload" . >"$ZET_WORK/zetpack.log" 2>&1; then
  cat "$ZET_WORK/zetpack.log"
  echo "SKIP: zetpack cannot make a volume set yet"
  exit 77
fi
ls -l "$ZET_WORK/set"
volumes=$(ls "$ZET_WORK/set" | wc -l)
zet_check "the set has several volumes ($volumes)" test "$volumes" -ge 3

# All volumes side by side.
zet_run "$ZET_WORK/set/setup.exe" /s
zet_expect_eq "exit code with every volume" 0 "$ZET_STATUS"
zet_check "files in place from the volume set" diff -r "$payload" "$dest"

# Every volume after the first moved away: the prompt asks for the second;
# its new place is typed in, and the third is then found beside it.
rm -rf "$dest"
mkdir -p "$ZET_WORK/moved"
second=$(ls "$ZET_WORK/set" | grep -v '^setup.exe$' | sort | head -1)
find "$ZET_WORK/set" -type f ! -name setup.exe -exec mv {} "$ZET_WORK/moved/" \;
prompt="Next volume is required - Volume test"  # the prompt names the product
zet_start "$ZET_WORK/set/setup.exe" /s
zet_check "next-volume prompt appears" zet_drive wait-window "$prompt" 60000
sleep 1  # let the window finish painting
zet_screenshot prompt
zet_expect_contains "asked volume" "$(zet_drive get-text "$prompt" 101)" "$second"
zet_check "new place typed" zet_drive set-text "$prompt" 101 "$(zet_winpath "$ZET_WORK/moved/$second")"
zet_check "OK pressed" zet_drive click "$prompt" 1
zet_wait_exit 120
zet_expect_eq "exit code after the volume was found" 0 "$ZET_STATUS"
zet_check "files in place after the prompt" diff -r "$payload" "$dest"

# Cancel at the prompt: the run fails, the big file is not left behind.
rm -rf "$dest"
zet_start "$ZET_WORK/set/setup.exe" /s
zet_check "next-volume prompt appears again" zet_drive wait-window "$prompt" 60000
zet_check "Cancel pressed" zet_drive click "$prompt" 2
if zet_drive wait-window "Error" 60000 >/dev/null; then
  sleep 1  # let the window finish painting
  zet_screenshot volume-absent
  zet_check "summary box closed" zet_drive click "Error" 1
  zet_expect_contains "log" "$(zet_drive get-text "Volume test" 103)" "The required volume is absent"
  zet_check "Close pressed" zet_drive click "Volume test" 1
fi
zet_wait_exit 120
zet_check "exit code $ZET_STATUS after Cancel at the volume prompt is a failure" test "$ZET_STATUS" != 0
zet_check "no partial big file" test ! -e "$dest/big.bin"

# Browse in the prompt, against a stand-in file dialog (Wine's own accepts
# any typed name, tests/wine/comdlg) that this run alone loads.  The asked
# name opens the dialog once.  A name no file may have (typed, OK, asked
# again) is rejected by the dialog, which then opens once more with the name
# cleared.  Each time the picked file lands in the prompt, and the install
# completes from it.
rm -rf "$dest"
mkdir -p "$ZET_WORK/browse"
cp "$ZET_WORK/set/setup.exe" "$ZET_WORK/browse/"
cp "$ZET_WINE_BIN/zettestcomdlg.dll" "$ZET_WORK/browse/comdlg32.dll"
log="$ZET_WORK/comdlg.log"
picked=$(zet_winpath "$ZET_WORK/moved/$second")
ZET_COMDLG_LOG=$log ZET_COMDLG_ANSWER=$picked WINEDLLOVERRIDES="$WINEDLLOVERRIDES;comdlg32=n" \
  zet_start "$ZET_WORK/browse/setup.exe" /s
window=$(zet_drive wait-window "$prompt" 60000) || zet_fail "no next-volume prompt"
zet_check "Browse pressed" zet_drive click "$prompt" 102
zet_check "picked file in the prompt" zet_drive wait-text "$prompt" 101 "$picked" 10000
zet_expect_eq "file dialog calls for the asked name" 1 "$(wc -l <"$log")"
zet_check "bad name typed" zet_drive set-text "$prompt" 101 'bad|name.z00'
zet_check "OK pressed" zet_drive click "$prompt" 1
again=no
for _ in $(seq 100); do  # the prompt comes back as a new window
  w=$(zet_drive wait-window "$prompt" 0 2>/dev/null) && [ "$w" != "$window" ] && { again=yes; break; }
  sleep 0.2
done
zet_expect_eq "prompt asks again" yes "$again"
zet_expect_eq "the prompt shows the bad name" 'bad|name.z00' "$(zet_drive get-text "$prompt" 101)"
zet_check "Browse pressed with the bad name" zet_drive click "$prompt" 102
zet_check "picked file in the prompt after the rejected name" zet_drive wait-text "$prompt" 101 "$picked" 10000
# One call of the file dialog as the log shows it: PATTERN PATH INITIAL-FOLDER
# (a bare name opens in the current folder: the destination, by then).
call() {
  printf 'size=76 flags=0x1080c owner="%s" instance=exe max=1024 title="Next volume" filter=[%s][%s][All files][*] path="%s" dir="%s"\r\n' \
    "$prompt" "$1" "$1" "$2" "$3"
}
zet_expect_eq "file dialog calls" "$(call "$second" "$(zet_winpath "$ZET_WORK/browse/$second")" -
  call 'bad|name.z00' 'bad|name.z00' "$(zet_winpath "$dest")"
  call 'bad|name.z00' '' "$(zet_winpath "$dest")")" "$(cat "$log")"
zet_check "OK pressed" zet_drive click "$prompt" 1
zet_wait_exit 120
zet_expect_eq "exit code after Browse" 0 "$ZET_STATUS"
zet_check "files in place after Browse" diff -r "$payload" "$dest"
zet_done
