#!/usr/bin/env bash
# Errors and stops as the user meets them:
#  - damaged data: the CRC line in the log, the "corrupt" summary box, exit 3,
#    the damaged file not left behind;
#  - a damaged file header: the line in the log, the general summary box,
#    exit 1;
#  - a read error (the next volume reads as an I/O error) in TempMode: the
#    line in the log, Close, exit 2, and the temporary folder removed;
#  - Cancel during extraction: exit 255, the partial file removed, no Setup;
#  - a full disk: Retry after space was freed finishes the installation;
#  - Cancel at the password prompt without a script and before any log line:
#    the dialog closes by itself.
source "$(dirname "$0")/lib/common.sh"
start=$SECONDS
module_size=$(stat -c %s "$(zet_module)")
error_text() { zet_drive get-text "Error" 0xffff; }

make_installer() {  # EXE SCRIPT(or -) PAYLOAD [zetpack options]
  local exe=$1 script=$2 payload=$3
  shift 3
  local comment=()
  [ "$script" != - ] && comment=(-z "$script")
  "$ZET_NATIVE_BIN/zetpack" a -m store "$@" "${comment[@]}" --sfx "$(zet_module)" "$exe" -C "$payload" . \
    >"$ZET_WORK/zetpack.log" 2>&1 || { cat "$ZET_WORK/zetpack.log"; zet_fail "zetpack cannot make $exe"; }
}

payload="$ZET_WORK/payload"
mkdir -p "$payload"
printf '@echo off\r\necho ran> setup.ran\r\n' >"$payload/record.bat"
head -c 200000 /dev/urandom >"$payload/big.bin"

# --- Damaged data and a cut-off installer: summary box, log, exit code.
# case | how the installer is spoilt | summary text | log line | exit code | big.bin intact
while IFS='|' read -r case spoil summary line code intact; do
  dest="$ZET_WORK/$case-dest"
  printf 'Title=%s\nPath=%s\n' "$case" "$(zet_winpath "$dest")" >"$ZET_WORK/$case.script"
  make_installer "$ZET_WORK/$case.exe" "$ZET_WORK/$case.script" "$payload"
  size=$(stat -c %s "$ZET_WORK/$case.exe")
  case $spoil in
    flip)  # a byte in the middle of big.bin's data
      python3 -c "import sys; d = bytearray(open(sys.argv[1], 'rb').read()); i = d.index(open(sys.argv[2], 'rb').read(64), $module_size) + 100000; d[i] ^= 0x55; open(sys.argv[1], 'wb').write(d)" \
        "$ZET_WORK/$case.exe" "$payload/big.bin" ;;
    header)  # a changed letter in record.bat's header: its CRC fails
      python3 -c "import sys; d = open(sys.argv[1], 'rb').read(); i = d.index(b'record.bat', $module_size); open(sys.argv[1], 'wb').write(d[:i] + b'R' + d[i + 1:])" \
        "$ZET_WORK/$case.exe" ;;
  esac
  zet_start "$ZET_WORK/$case.exe"
  zet_check "$case: start dialog" zet_drive wait-window "$case" 30000
  zet_check "$case: Install pressed" zet_drive click "$case" 1
  if zet_check "$case: summary box" zet_drive wait-window "Error" 60000; then
    zet_expect_contains "$case: summary text" "$(error_text)" "$summary"
    zet_screenshot "$case-summary" "Error"
    zet_drive click "Error" 1 >/dev/null || true
  fi
  zet_expect_contains "$case: log" "$(zet_drive get-text "$case" 103)" "$line"
  zet_check "$case: Close pressed" zet_drive click "$case" 1
  zet_wait_exit 60
  zet_expect_eq "$case: exit code" "$code" "$ZET_STATUS"
  zet_expect_eq "$case: big.bin left (only when intact)" "$intact" "$(cmp -s "$payload/big.bin" "$dest/big.bin" && echo yes || echo no)"
  zet_check "$case: no damaged big.bin left" test ! -e "$dest/big.bin" -o "$intact" = yes
done <<CASES
damaged|flip|Some installation files are corrupt|CRC failed|3|no
bad-header|header|Errors encountered while performing the operation|header is corrupt|1|yes
CASES

# --- A read error in TempMode.  The second volume is this machine's
# /proc/self/mem as the file server opens it: it opens, and reading its
# start fails with an I/O error.
mkdir -p "$ZET_WORK/set"
printf 'Title=Read error\nTempMode\n' >"$ZET_WORK/read.script"
make_installer "$ZET_WORK/set/read.exe" "$ZET_WORK/read.script" "$payload" -v "$(((module_size + 60000) / 1024))k"
second=$(ls "$ZET_WORK/set" | grep -v '^read.exe$' | sort | head -1)
rm -f "$ZET_WORK/set/$second"
ln -s /proc/self/mem "$ZET_WORK/set/$second"
temp_folder=
zet_start "$ZET_WORK/set/read.exe"
if zet_check "read error: the dialog offers Close" zet_drive wait-text "Read error" 1 "Close" 60000; then
  zet_expect_contains "read error: log" "$(zet_drive get-text "Read error" 103)" "Read error in the file"
  # The destination field names this run's temporary folder (drive C:).
  temp_folder=$(zet_drive get-text "Read error" 101 | sed 's/\\\\/\//g; s/^[Cc]://')
  temp_folder="$WINEPREFIX/drive_c$temp_folder"
  zet_check "read error: the temporary folder ($temp_folder) is there until Close" test -d "$temp_folder"
  zet_screenshot read-error
  zet_drive click "Read error" 1 >/dev/null
fi
zet_wait_exit 60
zet_expect_eq "read error: exit code" 2 "$ZET_STATUS"
zet_check "read error: the temporary folder removed" test -n "$temp_folder" -a ! -e "$temp_folder"

# --- Cancel while a file is being written.  The installer is held still
# (SIGSTOP) as soon as the file appears, the Cancel click is queued, and it
# goes on: the click is taken at its next message check.
head -c 60000000 /dev/zero >"$ZET_WORK/zeros.bin"
mkdir -p "$ZET_WORK/big-payload"
mv "$ZET_WORK/zeros.bin" "$ZET_WORK/big-payload/"
cp "$payload/record.bat" "$ZET_WORK/big-payload/"
dest="$ZET_WORK/cancel-dest"
printf 'Title=Cancel test\nPath=%s\nSetup=record.bat\n' "$(zet_winpath "$dest")" >"$ZET_WORK/cancel.script"
make_installer "$ZET_WORK/cancel.exe" "$ZET_WORK/cancel.script" "$ZET_WORK/big-payload"
rm -rf "$ZET_WORK/big-payload"
zet_start "$ZET_WORK/cancel.exe"
zet_check "cancel: start dialog" zet_drive wait-window "Cancel test" 30000
zet_check "cancel: Install pressed" zet_drive click "Cancel test" 1
for _ in $(seq 600); do [ -e "$dest/zeros.bin" ] && break; sleep 0.02; done
kill -STOP "$ZET_PID" 2>/dev/null || true
zet_check "cancel: Cancel pressed" zet_drive click "Cancel test" 2
kill -CONT "$ZET_PID" 2>/dev/null || true
# Exit 255 with the file removed shows that the click came during the
# extraction: a finished installation ends by itself with 0.
zet_drive wait-text "Cancel test" 1 "Close" 20000 >/dev/null && zet_drive click "Cancel test" 1 >/dev/null
zet_wait_exit 60
zet_expect_eq "cancel: exit code" 255 "$ZET_STATUS"
zet_check "cancel: the partial file removed" test ! -e "$dest/zeros.bin"
sleep 1
zet_check "cancel: no Setup run" test ! -e "$dest/setup.ran"
rm -f "$ZET_WORK/cancel.exe"

# --- A full disk: after the Retry/Cancel box space is freed (the small file
# system grows) and Retry finishes the installation.
small="$ZET_WORK/small"
mkdir -p "$small"
if mount -t tmpfs -o size=128k tmpfs "$small" 2>/dev/null; then
  trap 'umount "$small" 2>/dev/null || umount -l "$small" 2>/dev/null || true; zet__cleanup' EXIT
  printf 'Title=Retry test\nPath=%s\n' "$(zet_winpath "$small/dest")" >"$ZET_WORK/retry.script"
  make_installer "$ZET_WORK/retry.exe" "$ZET_WORK/retry.script" "$payload"
  zet_start "$ZET_WORK/retry.exe"
  zet_check "retry: start dialog" zet_drive wait-window "Retry test" 30000
  zet_check "retry: Install pressed" zet_drive click "Retry test" 1
  if zet_check "retry: the disk-full box" zet_drive wait-window "Error" 60000; then
    zet_expect_contains "retry: its text" "$(error_text)" "Probably the disk is full"
    mount -o remount,size=2m "$small"
    zet_check "retry: Retry pressed" zet_drive click "Error" 4
  fi
  zet_wait_exit 60
  zet_expect_eq "retry: exit code" 0 "$ZET_STATUS"
  zet_check "retry: the file complete" cmp "$payload/big.bin" "$small/dest/big.bin"
else
  echo "retry: skipped (cannot mount a small file system here)"
fi

# --- No script, and the first thing that happens is a stop at the password
# prompt of the headers: no log line to read, so the dialog closes by itself.
mkdir -p "$ZET_WORK/plain"
echo secret >"$ZET_WORK/plain/a.txt"
make_installer "$ZET_WORK/noscript.exe" - "$ZET_WORK/plain" -hp pw
zet_start "$ZET_WORK/noscript.exe"
if zet_check "auto-close: password prompt" zet_drive wait-window "Enter password" 60000; then
  zet_check "auto-close: Cancel pressed" zet_drive click "Enter password" 2
fi
zet_wait_exit 30
zet_expect_eq "auto-close: exit code without any other click" 255 "$ZET_STATUS"

echo "time: $((SECONDS - start)) s"
zet_done
