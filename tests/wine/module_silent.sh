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
  # start_dir: the folder the installer is started in (default $ZET_WORK)
  ZET_WORK=${start_dir:-$ZET_WORK} zet_start "$@"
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

# An empty Path names no folder: the installer keeps its default destination,
# the folder it was started in, as without a Path line.  (Taken as a name
# under Program Files it was the Program Files folder itself: the files
# landed among other programs' folders, and the next such install stopped
# at the replace prompt, the dialog reading "Extracting a.txt".)  /d= wins.
pf="$WINEPREFIX/drive_c/Program Files"
rm -rf "$pf/a.txt" "$pf/sub folder"  # what a run of the old module left there
make_installer setup-nopath "Title=Empty path
Silent=1
Path=
"
for run in script unattended override; do
  start_dir="$ZET_WORK/start-$run"
  dest=$start_dir
  mkdir -p "$start_dir"
  case $run in
    script) run_watching "Empty path" "$ZET_WORK/setup-nopath.exe" ;;
    unattended) run_watching "Empty path" "$ZET_WORK/setup-nopath.exe" /unattended ;;
    override)
      dest="$ZET_WORK/dest-override"
      run_watching "Empty path" "$ZET_WORK/setup-nopath.exe" /unattended "/d=$(zet_winpath "$dest")"
      ;;
  esac
  start_dir=
  zet_expect_eq "exit code, empty Path ($run)" 0 "$ZET_STATUS"
  zet_check "files in the default destination, empty Path ($run)" \
    diff -r "$payload/sub folder" "$dest/sub folder"
  zet_check "dialog never shown, empty Path ($run)" test ! -s "$ZET_WORK/seen"
  zet_check "nothing put into Program Files, empty Path ($run)" test ! -e "$pf/sub folder"
done
zet_check "nothing in the start folder with /d=" test ! -e "$ZET_WORK/start-override/a.txt"
zet_done
