#!/usr/bin/env bash
# Packs the demo installer (examples/demo with the script examples/demo.txt)
# into build/demo/setup.exe, runs it silently under Wine and lists what it
# installed.  Needs build/native/bin/zetpack and build/win32/bin/zetsfx.exe
# (scripts/build.sh makes both).  Exit status: the installer's.
#
# When this machine's Wine runs only 64-bit programs (see scripts/wine-arch.sh)
# the installer that is run is packed the same way from the x86_64 module of
# that Wine's build (build/demo/setup-win64.exe); setup.exe stays the i686 product.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
zetpack=${ZETPACK:-build/native/bin/zetpack}
module=${ZETSFX:-build/win32/bin/zetsfx.exe}
for f in "$zetpack" "$module"; do
  [ -f "$f" ] || { echo "make-demo: $f is missing; run scripts/build.sh" >&2; exit 2; }
done

mkdir -p build/demo
rm -f build/demo/setup.exe
"$zetpack" a -z examples/demo.txt --sfx "$module" build/demo/setup.exe -C examples/demo .
echo "== build/demo/setup.exe: $(stat -c %s build/demo/setup.exe) bytes"

source scripts/wine-env.sh
run=build/demo/setup.exe
if [ "$ZET_WINE_ARCH" = win64 ]; then
  run=build/demo/setup-win64.exe
  [ -f "$ZET_WINE_BIN/zetsfx.exe" ] || { echo "make-demo: $ZET_WINE_BIN/zetsfx.exe is missing" >&2; exit 2; }
  rm -f "$run"
  "$zetpack" a -z examples/demo.txt --sfx "$ZET_WINE_BIN/zetsfx.exe" "$run" -C examples/demo .
elif [ "$ZET_WINE_ARCH" = none ]; then
  echo "make-demo: no usable Wine on this machine" >&2
  exit 2
fi

# The script's Path is relative, so the files go under Program Files.
target="$WINEPREFIX/drive_c/Program Files/OrvexDemo"
rm -rf "$target"
set +e
# Wine's helper processes end with the wineserver; waiting for it lets the
# virtual X server close without broken connections.
xvfb-run -a bash -c '"$ZET_WINE" "$1" /s </dev/null; s=$?; wineserver -w; exit $s' _ "$run"
status=$?
set -e
echo "== $(basename "$run") /s exit status: $status"
if [ -d "$target" ]; then
  echo "== installed into C:\\Program Files\\OrvexDemo:"
  (cd "$target" && find . -type f | sort | while read -r f; do printf '   %8s  %s\n' "$(stat -c %s "$f")" "${f#./}"; done)
  if diff -r examples/demo "$target" >/dev/null; then
    echo "== the installed files match examples/demo"
  else
    echo "== the installed files differ from examples/demo" >&2
    [ "$status" = 0 ] && status=1
  fi
else
  echo "== nothing was installed" >&2
  [ "$status" = 0 ] && status=1
fi
exit "$status"
