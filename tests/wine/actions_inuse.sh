#!/usr/bin/env bash
# Delete of a file that is in use (a running program's image): it cannot be
# deleted, so it is moved out of the way to name.N.tmp with the first free
# number, and its deletion at the next restart is scheduled.
source "$(dirname "$0")/lib/common.sh"

payload="$ZET_WORK/payload"
mkdir -p "$payload"
echo "x" >"$payload/x.txt"
dest="$ZET_WORK/dest"
mkdir -p "$dest"
cp "$ZET_WINE_BIN/zetdrive.exe" "$dest/busy.exe"
echo "taken" >"$dest/busy.exe.0.tmp"
printf 'Path=%s\r\nDelete=busy.exe\r\n' "$(zet_winpath "$dest")" >"$ZET_WORK/setup.script"
"$ZET_NATIVE_BIN/zetpack" a -m store -z "$ZET_WORK/setup.script" --sfx "$(zet_module)" \
  "$ZET_WORK/setup.exe" -C "$payload" . >"$ZET_WORK/zetpack.log" 2>&1 || zet_fail "zetpack cannot make the installer"

# busy.exe runs (waiting for a window that never comes) while the installer deletes.
(cd "$dest" && exec "$ZET_WINE" "$dest/busy.exe" wait-window zet-no-such-window 20000) \
  </dev/null >"$ZET_WORK/busy.log" 2>&1 &
busy=$!
sleep 3
zet_run "$ZET_WORK/setup.exe" /s
zet_expect_eq "exit code" 0 "$ZET_STATUS"
if kill -0 "$busy" 2>/dev/null; then
  zet_check "busy.exe no longer under its name" test ! -e "$dest/busy.exe"
  zet_check "moved to the first free number" test -e "$dest/busy.exe.1.tmp"
  zet_expect_eq "the taken name untouched" "taken" "$(cat "$dest/busy.exe.0.tmp")"
  pending=$("$ZET_WINE" reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' \
    /v PendingFileRenameOperations 2>/dev/null | tr -d '\r' || true)
  zet_expect_contains "deletion at the next restart scheduled" "$pending" "busy.exe.1.tmp"
else
  zet__result 1 "busy.exe was still running during the installation"
fi
kill "$busy" 2>/dev/null || true
wait "$busy" 2>/dev/null || true
zet_done
