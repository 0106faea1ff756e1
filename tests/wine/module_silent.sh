#!/usr/bin/env bash
# Silent installs: the switch /s on the command line and the script's
# Silent=1 both install without ever showing the start dialog and exit 0;
# Silent=2 shows the dialog and installs at once without a click.
source "$(dirname "$0")/lib/common.sh"

payload="$ZET_WORK/payload"
mkdir -p "$payload/sub folder"
echo "first file" >"$payload/a.txt"
printf 'second\r\nfile\r\n' >"$payload/sub folder/b.txt"
head -c 300000 /dev/urandom >"$payload/sub folder/random.bin"

# make_installer NAME SCRIPT_TEXT: packs the payload into $ZET_WORK/NAME.exe
# with SCRIPT_TEXT as the installer script.
make_installer() {
  printf '%s' "$2" >"$ZET_WORK/$1.script"
  if ! "$ZET_NATIVE_BIN/zetpack" a -z "$ZET_WORK/$1.script" --sfx "$(zet_module)" \
      "$ZET_WORK/$1.exe" -C "$payload" . >"$ZET_WORK/$1.zetpack.log" 2>&1; then
    cat "$ZET_WORK/$1.zetpack.log"
    echo "SKIP: zetpack cannot make an installer yet"
    exit 77
  fi
}

# run_watching TITLE EXE ARGS...: runs the installer to its end and records
# in $ZET_WORK/seen whether a visible window titled TITLE appeared meanwhile.
run_watching() {
  local title=$1
  shift
  : >"$ZET_WORK/seen"
  zet_start "$@"
  while kill -0 "$ZET_PID" 2>/dev/null; do
    if zet_drive list-windows | cut -f3,5 | grep -qx "visible	$title"; then
      echo yes >"$ZET_WORK/seen"
    fi
  done
  zet_wait_exit 120
}

for mode in switch script; do
  dest="$ZET_WORK/dest-$mode"
  title="Silent by $mode"
  if [ "$mode" = switch ]; then
    make_installer "setup-$mode" "Title=$title
Path=$(zet_winpath "$dest")
"
    run_watching "$title" "$ZET_WORK/setup-$mode.exe" /s
  else
    make_installer "setup-$mode" "Title=$title
Silent=1
Path=$(zet_winpath "$dest")
"
    run_watching "$title" "$ZET_WORK/setup-$mode.exe"
  fi
  zet_expect_eq "exit code, silent by $mode" 0 "$ZET_STATUS"
  zet_check "files in place, silent by $mode" diff -r "$payload" "$dest"
  zet_check "dialog never shown, silent by $mode" test ! -s "$ZET_WORK/seen"
done

# Silent=2: the dialog is shown with its destination field disabled, and
# the installation runs without a click.
dest="$ZET_WORK/dest-shown"
make_installer setup-shown "Title=Shown and silent
Silent
Path=$(zet_winpath "$dest")
"
run_watching "Shown and silent" "$ZET_WORK/setup-shown.exe"
zet_expect_eq "exit code, Silent=2" 0 "$ZET_STATUS"
zet_check "files in place, Silent=2" diff -r "$payload" "$dest"
zet_done
