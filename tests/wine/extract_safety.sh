#!/usr/bin/env bash
# Names and times as Windows handles them, in the module and in zetpack.exe:
# entries named like devices (COM1, aux.txt) and with a ':' are extracted
# under a changed name with a warning, never to the device or into a
# stream; names Windows folds into one file (case only) are a warning naming
# both; a name that is another file's short alias never reaches that file;
# a folder stored before its files keeps its own time, also when its name
# lies outside the ANSI code page; zetpack.exe x without -y, its input the
# NUL device, keeps an existing file and goes on; zetpack.exe a keeps the
# stored entry of a file it cannot read (held open without sharing); an
# upgrade on a disk without room for a second copy of a file overwrites it
# in place; zetpack.exe x never writes through a link in the destination;
# the module killed half-way leaves no full-size file under its final name.
source "$(dirname "$0")/lib/common.sh"

Z="$ZET_NATIVE_BIN/zetpack"
exe="$ZET_WINE_BIN/zetpack.exe"
[ -f "$exe" ] || zet_fail "$exe is missing"
unicode=$'\xd0\xbc\xd0\xb8\xd1\x80'  # a Cyrillic folder name, outside the ANSI code page
p0="$ZET_WORK/p0"
p="$ZET_WORK/p"
mkdir -p "$p0/docs" "$p0/$unicode" "$p/docs" "$p/$unicode"
touch -d '2010-01-02 03:04:00' "$p0/docs" "$p0/$unicode"
echo inside >"$p/docs/in.txt"
echo inside >"$p/$unicode/x.txt"
names=(COM1 aux.txt a.txt:evil Readme.txt README.TXT)
for n in "${names[@]}"; do echo "$n" >"$p/$n"; done

# The folders first, their files after them, as other writers store them.
# make_archive FILE [SCRIPT]
make_archive() {
  local script=()
  [ $# -gt 1 ] && script=(-z "$2")
  "$Z" a "${script[@]}" "$1" -C "$p0" docs "$unicode" >/dev/null
  "$Z" a "$1" -C "$p" docs/in.txt "$unicode/x.txt" "${names[@]}" >/dev/null
}
com1_before=$(readlink "$WINEPREFIX/dosdevices/com1" || true)

# folder_time DIR: the modification time as "YYYY-mm-dd HH:MM"
folder_time() { date -r "$1" '+%Y-%m-%d %H:%M'; }
check_tree() {  # WHO DEST
  local who=$1 dest=$2
  zet_expect_eq "$who: COM1 extracted as _COM1" COM1 "$(cat "$dest/_COM1" 2>/dev/null)"
  zet_expect_eq "$who: aux.txt extracted as _aux.txt" aux.txt "$(cat "$dest/_aux.txt" 2>/dev/null)"
  zet_expect_eq "$who: a.txt:evil extracted as a.txt_evil" a.txt:evil "$(cat "$dest/a.txt_evil" 2>/dev/null)"
  zet_expect_eq "$who: no device file, no stream host" "" "$(ls "$dest" | grep -ix -e com1 -e aux.txt -e a.txt || true)"
  zet_expect_eq "$who: Wine's com1 still leads to the device" "$com1_before" "$(readlink "$WINEPREFIX/dosdevices/com1" || true)"
  zet_expect_eq "$who: folder time" "2010-01-02 03:04" "$(folder_time "$dest/docs")"
  zet_expect_eq "$who: Unicode folder time" "2010-01-02 03:04" "$(folder_time "$dest/$unicode")"
}

# The module with Overwrite=1: warnings, in its log and its summary.
dest="$ZET_WORK/dest-module"
printf 'Overwrite=1\nTitle=Names\nPath=%s\n' "$(zet_winpath "$dest")" >"$ZET_WORK/script.txt"
make_archive "$ZET_WORK/names.zet" "$ZET_WORK/script.txt"
cat "$(zet_module)" "$ZET_WORK/names.zet" >"$ZET_WORK/setup.exe"
zet_start "$ZET_WORK/setup.exe"
zet_check "start dialog appears" zet_drive wait-window "Names" 30000
zet_check "Install pressed" zet_drive click "Names" 1
if zet_drive wait-window "Error" 60000 >/dev/null; then
  log=$(zet_drive get-text "Names" 103 || true)
  zet_expect_contains "module log" "$log" "COM1 is a device name on Windows: extracted as _COM1"
  zet_expect_contains "module log" "$log" "Readme.txt and README.TXT are one file on Windows"
  zet_check "summary box closed" zet_drive click "Error" 1
  zet_drive click "Names" 1 >/dev/null 2>&1 || true
fi
zet_wait_exit 60
zet_expect_eq "module exit code" 1 "$ZET_STATUS"
check_tree module "$dest"

# zetpack.exe x -y: the same.
mkdir -p "$ZET_WORK/dest-zetpack"
zet_run "$exe" x -y -o dest-zetpack names.zet
zet_expect_eq "zetpack.exe x exit code" 1 "$ZET_STATUS"
out=$(tr -d '\r' <"$ZET_WORK/zetpack.exe.log")
zet_expect_contains "zetpack.exe x" "$out" "aux.txt is a device name on Windows: extracted as _aux.txt"
zet_expect_contains "zetpack.exe x" "$out" "Readme.txt and README.TXT are one file on Windows"
check_tree zetpack.exe "$ZET_WORK/dest-zetpack"

# Standard input the NUL device (as services have): no prompt, the existing
# file stays, the rest is extracted, exit code 1.
mkdir -p "$ZET_WORK/dest-nul/docs"
echo "keep me" >"$ZET_WORK/dest-nul/docs/in.txt"
set +e
(cd "$ZET_WORK" && "$ZET_WINE" cmd /c "$(zet_winpath "$exe") x -o dest-nul names.zet <NUL" \
  </dev/null >"$ZET_WORK/nul.log" 2>&1)
ZET_STATUS=$?
set -e
zet_expect_eq "zetpack.exe x with input NUL: exit code" 1 "$ZET_STATUS"
zet_expect_eq "existing file kept" "keep me" "$(cat "$ZET_WORK/dest-nul/docs/in.txt")"
zet_expect_eq "later entries extracted" "aux.txt" "$(cat "$ZET_WORK/dest-nul/_aux.txt" 2>/dev/null)"

# A name that is the short alias of an existing file with a long name.
mkdir -p "$ZET_WORK/dest-alias"
echo "long file" >"$ZET_WORK/dest-alias/long name here.txt"
alias=$(cd "$ZET_WORK/dest-alias" && "$ZET_WINE" cmd /c dir /x </dev/null 2>/dev/null | tr -d '\r' |
  grep 'long name here.txt' | awk '{for (i = 1; i <= NF; i++) if ($i ~ /~/) print $i}' | head -1)
if [ -n "$alias" ]; then
  mkdir -p "$ZET_WORK/pa"
  echo "alias entry" >"$ZET_WORK/pa/$alias"
  "$Z" a "$ZET_WORK/alias.zet" -C "$ZET_WORK/pa" "$alias" >/dev/null
  zet_run "$exe" x -y -o dest-alias alias.zet
  zet_expect_eq "entry named like a short alias: exit code" 1 "$ZET_STATUS"
  zet_expect_eq "the long-named file is untouched" "long file" "$(cat "$ZET_WORK/dest-alias/long name here.txt")"
  zet_expect_contains "zetpack.exe x" "$(tr -d '\r' <"$ZET_WORK/zetpack.exe.log")" "is the short name of long name here.txt"
else
  echo "note: this Wine shows no short alias for a long name; the alias case is left out"
fi
# zetpack.exe a over a file another program holds open without sharing.
mkdir -p "$ZET_WORK/upd"
head -c 100000 /dev/urandom >"$ZET_WORK/upd/big.bin"
zet_run "$exe" a upd.zet -C upd big.bin
zet_expect_eq "zetpack.exe a: first add" 0 "$ZET_STATUS"
(cd "$ZET_WORK" && exec "$ZET_WINE" "$ZET_WINE_BIN/zetdrive.exe" hold-file 'upd\big.bin' 20000) \
  </dev/null >"$ZET_WORK/hold.log" 2>&1 &
holder=$!
for _ in $(seq 100); do grep -q held "$ZET_WORK/hold.log" 2>/dev/null && break; sleep 0.1; done
zet_run "$exe" a upd.zet -C upd big.bin
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true
zet_expect_eq "zetpack.exe a, file held: exit code" 1 "$ZET_STATUS"
out=$(tr -d '\r' <"$ZET_WORK/zetpack.exe.log")
zet_expect_contains "zetpack.exe a, file held" "$out" "its stored entry is kept"
zet_check "the system's text, not its number" test -z "$(echo "$out" | grep 'system error' || true)"
"$Z" l "$ZET_WORK/upd.zet" >"$ZET_WORK/upd.list" 2>&1 || true
zet_check "the old 100000-byte entry is still there" grep -q ' 100000 .*big.bin$' "$ZET_WORK/upd.list"
# An upgrade on a nearly full disk (0.66 MB free, a 1 MB file to replace):
# no room for a copy beside it, so the file is overwritten in place.  The
# small disk is a tmpfs of its own, which needs root.
disk="$ZET_WORK/disk"
mkdir -p "$disk" "$ZET_WORK/pf"
if mount -t tmpfs -o size=1700k tmpfs "$disk" 2>/dev/null; then
  trap 'umount -l "$disk" 2>/dev/null || true; zet__cleanup' EXIT
  head -c 1048576 /dev/urandom >"$ZET_WORK/pf/f.bin"
  printf 'Silent=1\nOverwrite=1\nPath=%s\n' "$(zet_winpath "$disk")" >"$ZET_WORK/upgrade.txt"
  "$Z" a -m store -z "$ZET_WORK/upgrade.txt" --sfx "$(zet_module)" "$ZET_WORK/upgrade.exe" -C "$ZET_WORK/pf" f.bin >/dev/null
  head -c 1048576 /dev/zero >"$disk/f.bin"
  zet_start "$ZET_WORK/upgrade.exe"
  zet_wait_exit 60
  zet_expect_eq "upgrade on a nearly full disk: exit code" 0 "$ZET_STATUS"
  zet_check "the file holds the new data" cmp -s "$ZET_WORK/pf/f.bin" "$disk/f.bin"
  zet_expect_eq "nothing else on the disk" "f.bin" "$(ls "$disk")"
  umount "$disk" 2>/dev/null || true
else
  echo "note: no tmpfs can be mounted here; the full-disk case is left out"
fi
# Links already in the destination are never written through.  Wine shows
# a Unix symbolic link with the reparse attribute (and tag 0); it cannot
# make a junction through the system's call, so Unix links stand in.
mkdir -p "$ZET_WORK/dest-links" "$ZET_WORK/outside" "$ZET_WORK/pl/sub"
echo "outside file" >"$ZET_WORK/outside/target.txt"
ln -s ../outside "$ZET_WORK/dest-links/sub"
ln -s ../outside/target.txt "$ZET_WORK/dest-links/f.txt"
echo "new" >"$ZET_WORK/pl/sub/new.txt"
echo "new f" >"$ZET_WORK/pl/f.txt"
"$Z" a "$ZET_WORK/links.zet" -C "$ZET_WORK/pl" sub/new.txt f.txt >/dev/null
zet_run "$exe" x -y -o dest-links links.zet
zet_expect_eq "zetpack.exe x through a folder link: exit code" 9 "$ZET_STATUS"
zet_expect_contains "zetpack.exe x" "$(tr -d '\r' <"$ZET_WORK/zetpack.exe.log")" "a folder on its path is a link"
zet_check "nothing written through the folder link" test ! -e "$ZET_WORK/outside/new.txt"
zet_expect_eq "the file a link led to is untouched" "outside file" "$(cat "$ZET_WORK/outside/target.txt")"
zet_expect_eq "the file link replaced by the file" "new f" "$(cat "$ZET_WORK/dest-links/f.txt")"
zet_check "f.txt is no link any more" test ! -L "$ZET_WORK/dest-links/f.txt"
# The module killed while it writes a large file: the file never stands at
# its full size under its final name (no space is reserved ahead of the data).
big=$((192 << 20))
mkdir -p "$ZET_WORK/pk"
head -c "$big" /dev/zero >"$ZET_WORK/pk/big.bin"
printf 'Silent=1\nPath=%s\n' "$(zet_winpath "$ZET_WORK/dest-kill")" >"$ZET_WORK/kill.txt"
"$Z" a -m store -z "$ZET_WORK/kill.txt" --sfx "$(zet_module)" "$ZET_WORK/killed.exe" -C "$ZET_WORK/pk" big.bin >/dev/null
rm -f "$ZET_WORK/pk/big.bin"
zet_start "$ZET_WORK/killed.exe"
target="$ZET_WORK/dest-kill/big.bin"
for _ in $(seq 6000); do [ -s "$target" ] && break; sleep 0.01; done
kill -9 "$ZET_PID" 2>/dev/null || true
wait "$ZET_PID" 2>/dev/null || true
ZET_PID=
size=$(stat -c %s "$target" 2>/dev/null || echo 0)
zet_check "the module killed half-way: no full-size file ($size of $big bytes)" test "$size" -lt "$big"
rm -f "$ZET_WORK/killed.exe"
zet_done
