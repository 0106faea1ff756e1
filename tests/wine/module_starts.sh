#!/usr/bin/env bash
# The shipped module is a small PE32 GUI program for i686 that imports only
# system DLLs, and the module starts under Wine and ends by itself or when
# its start dialog is cancelled.
source "$(dirname "$0")/lib/common.sh"

product=$(zet_product)
[ -f "$product" ] || zet_fail "no module at $product"

headers=$(i686-w64-mingw32-objdump -p "$product")
zet_expect_contains "file format" "$headers" "file format pei-i386"
zet_expect_contains "subsystem" "$headers" "Subsystem		00000002	(Windows GUI)"

size=$(stat -c %s "$product")
zet_check "size $size bytes is under 200 KB" test "$size" -lt 204800

allowed=" kernel32.dll user32.dll gdi32.dll comctl32.dll comdlg32.dll shell32.dll ole32.dll oleaut32.dll advapi32.dll shlwapi.dll msvcrt.dll "
dlls=$(echo "$headers" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
zet_check "imports are listed" test -n "$dlls"
for dll in $dlls; do
  case "$allowed" in
    *" $dll "*) zet__result 0 "imports $dll (system DLL)" ;;
    *) zet__result 1 "imports $dll, which is not a system DLL" ;;
  esac
done

# Without an archive the module either ends at once (exit code 0) or shows
# its start dialog, which Cancel closes.
zet_start "$(zet_own_copy "$(zet_module)")"
title="Orvex self-extracting archive"
for _ in $(seq 300); do
  kill -0 "$ZET_PID" 2>/dev/null || break
  if zet_drive wait-window "$title" 100 >/dev/null; then
    zet_screenshot start-dialog
    controls=$(zet_drive list-controls "$title")
    echo "$controls"
    zet_expect_contains "start dialog" "$controls" "Install"
    zet_check "Cancel pressed" zet_drive click "$title" 2
    break
  fi
done
zet_wait_exit 60
if [ -z "${controls:-}" ]; then
  zet_expect_eq "exit code without a dialog" 0 "$ZET_STATUS"
else
  zet_check "exit code $ZET_STATUS after Cancel is not success" test "$ZET_STATUS" != 0
fi
zet_done
