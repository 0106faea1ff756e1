#!/usr/bin/env bash
# A full disk during the installation: the Retry/Cancel box is owned by the
# start dialog, which stays disabled under it (its Cancel and close box do
# nothing until the box is answered); Cancel in the box ends the run with
# the write-error code and leaves no partial file.  The destination is a
# small tmpfs, so the test needs to be able to mount one (root).
source "$(dirname "$0")/lib/common.sh"

small="$ZET_WORK/small"
mkdir -p "$small"
if ! mount -t tmpfs -o size=256k tmpfs "$small" 2>/dev/null; then
  echo "SKIP: cannot mount a small tmpfs here"
  exit 77
fi
trap 'umount "$small" 2>/dev/null || umount -l "$small" 2>/dev/null || true; zet__cleanup' EXIT

payload="$ZET_WORK/payload"
mkdir -p "$payload"
head -c 600000 /dev/urandom >"$payload/big.bin"
title="Disk full test"
printf 'Title=%s\nPath=%s\n' "$title" "$(zet_winpath "$small/dest")" >"$ZET_WORK/setup.script"
"$ZET_NATIVE_BIN/zetpack" a -m store -z "$ZET_WORK/setup.script" --sfx "$(zet_module)" \
  "$ZET_WORK/setup.exe" -C "$payload" . >"$ZET_WORK/zetpack.log" 2>&1 ||
  { cat "$ZET_WORK/zetpack.log"; zet_fail "zetpack cannot make the installer"; }

zet_start "$ZET_WORK/setup.exe"
zet_check "start dialog appears" zet_drive wait-window "$title" 30000
zet_check "Install pressed" zet_drive click "$title" 1
zet_check "the disk-full box appears" zet_drive wait-window "Error" 60000
sleep 1  # let the window finish painting
zet_screenshot disk-full "Error"
zet_expect_eq "owner of the box" "$title" "$(zet_drive get-owner "Error")"
zet_expect_eq "start dialog under the box" "disabled visible" "$(zet_drive get-state "$title" caption)"
zet_check "Cancel in the box" zet_drive click "Error" 2
zet_check "the dialog offers Close" zet_drive wait-text "$title" 1 "Close" 30000
zet_expect_contains "log" "$(zet_drive get-text "$title" 103)" "Write error in the file"
zet_check "Close pressed" zet_drive click "$title" 1
zet_wait_exit 60
zet_expect_eq "exit code after Cancel at a full disk" 5 "$ZET_STATUS"
zet_check "no partial file" test ! -e "$small/dest/big.bin"
zet_done
