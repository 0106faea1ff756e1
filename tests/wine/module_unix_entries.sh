#!/usr/bin/env bash
# An archive made on Linux without --sfx holds Unix entries: modes, and a
# symbolic link stored as a link.  Joined to the module as it is, it
# installs silently; files and folders get plain attributes, and the link
# is skipped with a warning (exit code 1) without any file in its place.
# zetpack.exe does the same when it extracts the archive.
source "$(dirname "$0")/lib/common.sh"

payload="$ZET_WORK/payload"
mkdir -p "$payload/sub"
echo "first file" >"$payload/a.txt"
chmod 755 "$payload/a.txt"
echo "second file" >"$payload/sub/b.txt"
chmod 444 "$payload/sub/b.txt"
ln -s a.txt "$payload/a.lnk"
ln -s .. "$payload/sub/up"

dest="$ZET_WORK/dest"
printf 'Title=Unix entries\nSilent=1\nPath=%s\n' "$(zet_winpath "$dest")" >"$ZET_WORK/script.txt"
"$ZET_NATIVE_BIN/zetpack" a -m lz -z "$ZET_WORK/script.txt" "$ZET_WORK/plain.zet" -C "$payload" . \
  >"$ZET_WORK/zetpack.log" 2>&1 || { cat "$ZET_WORK/zetpack.log"; zet_fail "zetpack cannot make the archive"; }
cat "$(zet_module)" "$ZET_WORK/plain.zet" >"$ZET_WORK/unix-entries.exe"

zet_start "$ZET_WORK/unix-entries.exe" /s
# The skipped links are errors of the log: the error box tells about them,
# then the dialog shows the log until Close.
zet_check "error box appears" zet_drive wait-window "Error" 30000
zet_check "error box closed" zet_drive click "Error" 1
zet_check "dialog with the log" zet_drive wait-window "Unix entries" 30000
zet_expect_contains "log" "$(zet_drive get-text "Unix entries" 103)" "Link a.lnk skipped: links are not made here"
zet_check "Close pressed" zet_drive click "Unix entries" 1
zet_wait_exit 60
zet_expect_eq "exit code of the module" 1 "$ZET_STATUS"
zet_check "a.txt installed" cmp "$payload/a.txt" "$dest/a.txt"
zet_check "sub/b.txt installed" cmp "$payload/sub/b.txt" "$dest/sub/b.txt"
zet_check "nothing made for the link a.lnk" test ! -e "$dest/a.lnk" -a ! -L "$dest/a.lnk"
zet_check "nothing made for the link sub/up" test ! -e "$dest/sub/up" -a ! -L "$dest/sub/up"

# zetpack.exe extracts the same way.
zetpack_exe="$ZET_WINE_BIN/zetpack.exe"
if [ -f "$zetpack_exe" ]; then
  zet_run "$zetpack_exe" x -o "$(zet_winpath "$ZET_WORK/out")" "$(zet_winpath "$ZET_WORK/plain.zet")"
  zet_expect_eq "exit code of zetpack.exe x" 1 "$ZET_STATUS"
  zet_expect_contains "zetpack.exe warns" "$(cat "$ZET_WORK/zetpack.exe.log")" \
    "Link a.lnk skipped: links are not made here"
  zet_check "zetpack.exe: a.txt extracted" cmp "$payload/a.txt" "$ZET_WORK/out/a.txt"
  zet_check "zetpack.exe: nothing made for the link" test ! -e "$ZET_WORK/out/a.lnk" -a ! -L "$ZET_WORK/out/a.lnk"
fi
zet_done
