#!/usr/bin/env bash
# Past 4 GB: an installer of over 4 GB (stored, so that it is made in
# seconds) whose first entry is over 4 GB and whose last entry's header lies
# beyond 4 GB in the file installs silently with identical files.  Sizes,
# file positions and progress counts are 64-bit even in the 32-bit module.
# The big input is a sparse file with text near both ends; the installer and
# the installed copy need some 9 GB of disk for a few minutes.
# Timeout: 1800
source "$(dirname "$0")/lib/common.sh"

payload="$ZET_WORK/payload"
mkdir -p "$payload"
big="$payload/big.bin"
size=$(( (4 << 30) + (300 << 20) ))
truncate -s "$size" "$big"
python3 "$(dirname "$0")/lib/make_payload.py" "$ZET_WORK/text" 2 >/dev/null
texts=("$ZET_WORK"/text/text/*.dat)
dd if="${texts[0]}" of="$big" conv=notrunc bs=64k count=8 status=none
dd if="${texts[0]}" of="$big" conv=notrunc bs=64k count=8 seek=$(( size / 65536 - 8 )) status=none
echo "the last entry, beyond 4 GB in the installer" >"$payload/zz_last.txt"
dest="$ZET_WORK/dest"
# The big files go whatever the outcome: they are no use for looking into a failure.
trap 'rm -rf "$payload" "$ZET_WORK/setup.exe" "$dest"; zet__cleanup' EXIT

printf 'Title=Huge\nPath=%s\n' "$(zet_winpath "$dest")" >"$ZET_WORK/setup.script"
"$ZET_NATIVE_BIN/zetpack" a -m store -z "$ZET_WORK/setup.script" --sfx "$(zet_module)" \
  "$ZET_WORK/setup.exe" -C "$payload" . >"$ZET_WORK/zetpack.log" 2>&1 ||
  { cat "$ZET_WORK/zetpack.log"; zet_fail "zetpack cannot make the installer"; }
installer=$(stat -c %s "$ZET_WORK/setup.exe")
zet_check "the installer is over 4 GB ($installer bytes)" test "$installer" -gt $(( size + 1000 ))

start=$(date +%s)
zet_run "$ZET_WORK/setup.exe" /s
echo "installed in $(( $(date +%s) - start )) s"
zet_expect_eq "exit code" 0 "$ZET_STATUS"
zet_check "the big file is identical" cmp "$big" "$dest/big.bin"
zet_check "the last entry is identical" cmp "$payload/zz_last.txt" "$dest/zz_last.txt"
zet_done
