#!/usr/bin/env bash
# Packs the two example installers and runs them under Wine:
#  - build/demo/setup.exe: examples/demo with the script examples/demo.txt;
#  - build/demo/tour.exe: examples/tour with the script examples/tour.txt
#    (license, HTML description, shortcuts, a Setup program) and the German
#    texts of examples/tour-de.txt.
# Both scripts are checked (--strict: a problem stops here).  Each installer
# runs silently and what it installed is compared with its folder; then the
# demo's start dialog and the tour's license dialog are shown once, each
# window is saved as a picture under build/artifacts/ and cancelled.
# Needs build/native/bin/zetpack and build/win32/bin/zetsfx.exe
# (scripts/build.sh makes both).  Exit status: 0 when everything installed
# as expected, else the first failing installer's status (or 1).
#
# The i686 module is what runs: on a kernel without 32-bit support its Wine
# starts through qemu-i386 in a private namespace (see scripts/wine-arch.sh).
# Only where even that cannot be had, or with ZET_WINE_ARCH=win64, the
# installers are packed the same way from the x86_64 module of that Wine's
# build (build/demo/*-win64.exe).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
zetpack=${ZETPACK:-build/native/bin/zetpack}
module=${ZETSFX:-build/win32/bin/zetsfx.exe}
for f in "$zetpack" "$module"; do
  [ -f "$f" ] || { echo "make-demo: $f is missing; run scripts/build.sh" >&2; exit 2; }
done

source scripts/wine-env.sh
suffix=
if [ "$ZET_WINE_ARCH" = win64 ]; then
  suffix=-win64
  module=$ZET_WINE_BIN/zetsfx.exe
  [ -f "$module" ] || { echo "make-demo: $module is missing" >&2; exit 2; }
elif [ "$ZET_WINE_ARCH" = none ]; then
  echo "make-demo: no usable Wine on this machine" >&2
  exit 2
fi

mkdir -p build/demo build/artifacts
demo=build/demo/setup$suffix.exe
tour=build/demo/tour$suffix.exe
rm -f "$demo" "$tour"
pack() {  # installer, then zetpack's options and paths; quiet unless it fails
  local out=$1
  shift
  if ! "$zetpack" a --strict --sfx "$module" "$out" "$@" >build/demo/zetpack.log 2>&1; then
    cat build/demo/zetpack.log >&2
    exit 2
  fi
  echo "== $out: $(stat -c %s "$out") bytes"
}
pack "$demo" -z examples/demo.txt -C examples/demo .
pack "$tour" -m lz -z examples/tour.txt --messages examples/tour-de.txt -C examples/tour .

# The scripts' Paths are relative, so the files go under Program Files.
programs="$WINEPREFIX/drive_c/Program Files"
rm -rf "$programs/OrvexDemo" "$programs/Orvex Tour" \
  "$WINEPREFIX/drive_c/users/"*"/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Orvex Tour"
# One virtual X server for every run.  Wine's helper processes end with the
# wineserver; waiting for it lets the X server close without broken
# connections.  Wine's own messages go to build/demo/wine.log.
export ZET_WINE ZET_WINE_BIN
set +e
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  demo=$1 tour=$2
  drive() { "$ZET_WINE" "$ZET_WINE_BIN/zetdrive.exe" "$@" </dev/null 2>>build/demo/wine.log | tr -d "\r"; }
  "$ZET_WINE" "$demo" /s </dev/null >build/demo/wine.log 2>&1; echo "demo $?" >build/demo/status
  "$ZET_WINE" "$tour" /s </dev/null >>build/demo/wine.log 2>&1; echo "tour $?" >>build/demo/status
  # Once with its dialogs: the window is found by its title and its
  # program, saved alone, and cancelled.
  show() {  # installer, title, picture
    local exe=$1 title=$2 picture=$3 id
    "$ZET_WINE" "$exe" </dev/null >>build/demo/wine.log 2>&1 &
    local pid=$!
    if drive --exe "$(basename "$exe")" wait-window "$title" 120000 >/dev/null &&
       id=$(drive --exe "$(basename "$exe")" x11-window "$title"); then
      sleep 1
      import -window "$id" "$picture" && echo "shown $picture" >>build/demo/status
    fi
    drive --exe "$(basename "$exe")" click "$title" 2 >/dev/null
    wait "$pid"
  }
  show "$demo" "Orvex SFX demo" build/artifacts/demo-start.png
  show "$tour" "Orvex Tour license" build/artifacts/tour-license.png
  wineserver -w' _ "$demo" "$tour"
set -e

status=0
check() {  # name, folder installed, folder packed, extra files the run makes
  local name=$1 target=$2 source=$3
  shift 3
  local code
  code=$(awk -v n="$name" '$1 == n {print $2}' build/demo/status 2>/dev/null)
  echo "== $name /s exit status: ${code:-none}"
  if [ -d "$target" ]; then
    echo "== installed into ${target#"$WINEPREFIX/drive_c/"}:"
    (cd "$target" && find . -type f | sort | while read -r f; do printf '   %8s  %s\n' "$(stat -c %s "$f")" "${f#./}"; done)
    local excludes=()
    for e in "$@"; do excludes+=(-x "$e"); done
    if diff -r "${excludes[@]}" "$source" "$target" >/dev/null; then
      echo "== the installed files match $source"
    else
      echo "== the installed files differ from $source" >&2
      code=${code:-1}
      [ "$code" = 0 ] && code=1
    fi
  else
    echo "== nothing was installed" >&2
    [ "${code:-0}" = 0 ] && code=1
  fi
  [ "$status" = 0 ] && status=${code:-1}
  return 0
}
check demo "$programs/OrvexDemo" examples/demo
check tour "$programs/Orvex Tour" examples/tour setup-ran.txt
if [ -f "$programs/Orvex Tour/setup-ran.txt" ]; then
  echo "== the tour's Setup program ran (setup-ran.txt)"
else
  echo "== the tour's Setup program did not run" >&2
  [ "$status" = 0 ] && status=1
fi
menu=$(find "$WINEPREFIX/drive_c/users" -path '*/Programs/Orvex Tour' -type d 2>/dev/null | head -n 1)
if [ -n "$menu" ]; then
  echo "== the tour's shortcuts in ${menu#"$WINEPREFIX/drive_c/"}:"
  (cd "$menu" && ls -1 | sed 's/^/   /')
else
  echo "== the tour made no shortcuts" >&2
  [ "$status" = 0 ] && status=1
fi
while read -r what picture; do
  [ "$what" = shown ] && echo "== picture of the window: $picture"
done <build/demo/status
grep -q '^shown' build/demo/status || echo "== no picture of the dialogs was taken (see build/demo/wine.log)" >&2
exit "$status"
