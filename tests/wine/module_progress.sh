#!/usr/bin/env bash
# The progress bar across a four-volume installer: in the middle of the
# third volume it shows how far the whole set is done (not the third
# volume's own share), and after a failed installation it is not full.
source "$(dirname "$0")/lib/common.sh"

payload="$ZET_WORK/payload"
mkdir -p "$payload"
head -c 500000 /dev/urandom >"$payload/a.bin"
echo "middle" >"$payload/m.txt"
head -c 400000 /dev/urandom >"$payload/z.bin"
dest="$ZET_WORK/dest"
title="Progress test setup"
printf 'Title=%s\r\nPath=%s\r\n' "$title" "$(zet_winpath "$dest")" >"$ZET_WORK/setup.script"
"$ZET_NATIVE_BIN/zetpack" a -m store -v 300k -z "$ZET_WORK/setup.script" --sfx "$(zet_module)" \
  "$ZET_WORK/setup.exe" -C "$payload" . >"$ZET_WORK/zetpack.log" 2>&1 || zet_fail "zetpack cannot make the installer"
zet_check "four volumes" test -f "$ZET_WORK/setup.z02"
sizes=$(stat -c %s "$ZET_WORK"/setup.exe "$ZET_WORK"/setup.z0?)
total=$(echo $sizes | tr ' ' '+' | bc)
module=$(stat -c %s "$(zet_module)")
# m.txt follows a.bin: that far into the set (its own volume's share is ~20 %).
expected=$(((module + 500000) * 100 / total))

# An existing m.txt stops the run at the replace prompt, in the third volume.
mkdir -p "$dest"
echo "old" >"$dest/m.txt"
zet_start "$ZET_WORK/setup.exe"
zet_check "start dialog appears" zet_drive wait-window "$title" 30000
zet_check "Install pressed" zet_drive click "$title" 1
zet_check "replace prompt in the third volume" zet_drive wait-window "Confirm file replace - $title" 60000
pos=$(zet_drive get-pos "$title" 104)
zet_check "bar at ${pos:-?} % when ${expected} % of the set is done" \
  test "${pos:-0}" -ge $((expected - 10)) -a "${pos:-0}" -le $((expected + 5))
zet_screenshot replace-prompt "$title"
zet_check "No pressed" zet_drive click "Confirm file replace - $title" 109
zet_wait_exit 120
zet_expect_eq "exit code" 0 "$ZET_STATUS"
zet_expect_eq "existing file kept" "old" "$(cat "$dest/m.txt")"

# A damaged byte in the last volume: the run fails at its very end, and the
# bar stays short of full.
rm -rf "$dest"
printf '\xff' | dd of="$ZET_WORK/setup.z02" bs=1 seek=100000 conv=notrunc status=none
zet_start "$ZET_WORK/setup.exe"
zet_check "start dialog appears" zet_drive wait-window "$title" 30000
zet_check "Install pressed" zet_drive click "$title" 1
zet_check "error message appears" zet_drive wait-window "Error" 60000
pos=$(zet_drive get-pos "$title" 104)
zet_check "bar not full after the failure (${pos:-?} %)" test "${pos:-100}" -lt 100
zet_check "bar has moved (${pos:-?} %)" test "${pos:-0}" -ge 90
zet_check "message closed" zet_drive click "Error" 1
sleep 0.5
zet_screenshot failed "$title"
zet_check "Close pressed" zet_drive click "$title" 1
zet_wait_exit 60
zet_expect_eq "exit code after the CRC error" 3 "$ZET_STATUS"
zet_done
