# Sourced by the scripts that run Windows programs.  Sets up a private Wine
# prefix under build/ (created once, quietly, with no offer to download the
# browser or .NET engines) and exports:
#   ZET_WINE_ARCH  win32 or win64 (see scripts/wine-arch.sh)
#   ZET_WINE_HOW   how the 32-bit loader starts: native, or namespace (qemu-i386
#                  in a private namespace, see scripts/i386-namespace.sh)
#   ZET_WINE       the Wine loader to run programs with: "$ZET_WINE" prog.exe
#   ZET_WINE_BIN   the folder of the Windows binaries that this Wine runs
#                  (build/win32/bin or build/win64/bin)
root=${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
ZET_WINE_HOW=$(bash "$root/scripts/wine-arch.sh" --how)
case "$ZET_WINE_HOW" in
  native|namespace) ZET_WINE_ARCH=win32 ;;
  *) ZET_WINE_ARCH=$ZET_WINE_HOW ;;
esac
export ZET_WINE_ARCH ZET_WINE_HOW
case "$ZET_WINE_HOW" in
  native) ZET_WINE=/usr/lib/wine/wine; bin="$root/build/win32/bin" ;;
  # Scripts run as a whole inside the namespace where they can (scripts/test.sh
  # does); this wrapper serves the others, one namespace per program.
  namespace) ZET_WINE="$root/scripts/wine32.sh"; bin="$root/build/win32/bin" ;;
  win64) ZET_WINE=/usr/lib/wine/wine64; bin="$root/build/win64/bin" ;;
  *) echo "wine-env: no usable Wine on this machine" >&2; ZET_WINE=false; bin="$root/build/win32/bin" ;;
esac
# A caller may point ZET_WINE_BIN at another build of the same architecture.
ZET_WINE_BIN=${ZET_WINE_BIN:-$bin}
[ -x "$ZET_WINE" ] || ZET_WINE=$(command -v wine || echo false)
export ZET_WINE ZET_WINE_BIN
# Each build folder's tests get their own prefix (ZET_WINEPREFIX, set by
# CTest), so that test runs of different build folders never share a
# wineserver.
export WINEPREFIX="${ZET_WINEPREFIX:-$root/build/wineprefix}-$ZET_WINE_ARCH"
export WINEARCH="$ZET_WINE_ARCH"
export WINEDEBUG=-all
# No Gecko or Mono download prompts, no menu entries in the user's desktop.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
if [ "$ZET_WINE" != false ] && [ ! -f "$WINEPREFIX/.zet-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    # One creator at a time; the others wait and find the prefix ready.
    flock 9
    if [ ! -f "$WINEPREFIX/.zet-ready" ]; then
      rm -rf "$WINEPREFIX"
      mkdir -p "$WINEPREFIX"
      echo "wine-env: creating the $ZET_WINE_ARCH Wine prefix" >&2
      DISPLAY= "$ZET_WINE" wineboot --init >/dev/null 2>&1 || true
      # Under Xvfb there is no window manager: Wine draws the window
      # frames and captions itself, so screenshots show whole dialogs.
      DISPLAY= "$ZET_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1 || true
      wineserver -w >/dev/null 2>&1 || true
      if [ -f "$WINEPREFIX/system.reg" ]; then
        touch "$WINEPREFIX/.zet-ready"
      else
        echo "wine-env: wineboot did not create $WINEPREFIX" >&2
      fi
    fi
  ) 9>"$WINEPREFIX.lock"
fi
