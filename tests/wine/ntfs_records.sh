#!/usr/bin/env bash
# NTFS security data and streams end to end: zetpack.exe stores a file's
# security descriptor (set with the system's call first), the module and
# zetpack.exe restore it, read back and compared; streams are stored by
# zetpack from files named "file:stream" (how Wine keeps a stream: its
# stream enumeration lists none) and written back by both.  Each archive
# holds both kinds of record, stored or compressed, encrypted or not, and
# the module and zetpack.exe must extract the same tree.  (Wine keeps no
# descriptor of its own: it answers one made from the Unix mode, and a
# descriptor set changes only that mode; owner and group stay the user's.)
source "$(dirname "$0")/lib/common.sh"

src="$ZET_WORK/src"
mkdir -p "$src"
printf 'guarded\n' >"$src/secure.txt"
printf 'with a stream\n' >"$src/f.txt"
cd "$ZET_WORK"
zetdrive() { "$ZET_WINE" "$ZET_WINE_BIN/zetdrive.exe" "$@" </dev/null 2>&1 | tr -d '\r'; }
zetpack_exe() { "$ZET_WINE" "$ZET_WINE_BIN/zetpack.exe" "$@" </dev/null >>"$ZET_WORK/zetpack.exe.log" 2>&1; }

# A stream written through Wine lands as a file of that name beside f.txt.
zet_check "Wine accepts a stream name" zetdrive write-file 'src\f.txt:note' 'stream text'
zet_check "Wine keeps the stream as the file f.txt:note" test "$(cat "$src/f.txt:note")" = "stream text"

sddl='O:BAG:SYD:(A;;FA;;;WD)(A;;FR;;;BU)'
zet_check "security set with the system's call" zetdrive set-security 'src\secure.txt' "$sddl"
before=$(zetdrive get-security 'src\secure.txt')
echo "descriptor before: $before"
zet_check "the descriptor reads back" test -n "${before%% *}"

for variant in store lz store-pw lz-pw; do
  method=${variant%-pw}
  pw=()
  [ "$variant" != "$method" ] && pw=(-p "ntfs pass")
  exe="setup-$variant.exe"
  dest="$ZET_WORK/dest-$variant"
  printf 'Title=NTFS %s\r\nPath=%s\r\nSilent=1\r\n' "$variant" "$(zet_winpath "$dest")" >"$variant.script"
  # The stream record by zetpack here, the security record by zetpack.exe
  # adding the second file to the same installer.
  ZETPACK_TEST_NTFS=1 "$ZET_NATIVE_BIN/zetpack" a -m "$method" "${pw[@]}" -os -z "$variant.script" \
    --sfx "$(zet_module)" "$exe" -C "$src" f.txt >"$variant.zetpack.log" 2>&1 ||
    { cat "$variant.zetpack.log"; zet_fail "$variant: zetpack cannot store the stream"; }
  zet_check "$variant: zetpack.exe -ow adds the file with its security data" \
    zetpack_exe a -m "$method" "${pw[@]}" -ow "$exe" -C 'src' secure.txt
  listing=$("$ZET_NATIVE_BIN/zetpack" l "${pw[@]}" "$exe")
  zet_expect_contains "$variant: listing" "$listing" "+ NTFS stream :note, 11 bytes"
  zet_expect_contains "$variant: listing" "$listing" "+ NTFS security data, $(( $(printf %s "${before%% *}" | wc -c) / 2 )) bytes"

  zet_start "$ZET_WORK/$exe"
  if [ ${#pw[@]} -gt 0 ]; then
    # The prompt's caption carries the installer's title.
    prompt="Enter password - NTFS $variant"
    zet_check "$variant: password prompt" zet_drive wait-window "$prompt" 30000
    zet_check "$variant: password typed" zet_drive set-text "$prompt" 101 "ntfs pass"
    zet_check "$variant: OK pressed" zet_drive click "$prompt" 1
  fi
  zet_wait_exit 120
  zet_expect_eq "$variant: module exit code" 0 "$ZET_STATUS"
  zet_check "$variant: zetpack.exe extracts" zetpack_exe x -y "${pw[@]}" -o "xz-$variant" "$exe"

  zet_expect_eq "$variant: the module wrote the stream" "stream text" "$(cat "$dest/f.txt:note" 2>&1)"
  zet_check "$variant: the module and zetpack.exe extracted the same" diff -r "$dest" "xz-$variant"
  zet_expect_eq "$variant: descriptor after the module" "$before" "$(zetdrive get-security "dest-$variant\\secure.txt")"
  zet_expect_eq "$variant: descriptor after zetpack.exe" "$before" "$(zetdrive get-security "xz-$variant\\secure.txt")"
done
zet_done
