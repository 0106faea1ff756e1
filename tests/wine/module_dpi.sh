#!/usr/bin/env bash
# The module at 144 DPI: the license and start dialogs grow with the DPI and
# the side picture fills its column in both.  The test runs in a Wine prefix
# of its own (the DPI is a setting of the whole prefix, and the other tests
# share theirs); the first run creates it.
# Timeout: 1200
here=$(cd "$(dirname "$0")" && pwd)
export ZET_WINEPREFIX="${ZET_WINEPREFIX:-$here/../../build/wineprefix}-dpi"
source "$here/lib/common.sh"

# The prefix's own wineserver and Wine processes end with the test.
zet__dpi_cleanup() {
  zet__cleanup
  wineserver -k >/dev/null 2>&1 || true
}
trap zet__dpi_cleanup EXIT

# Wine takes the system DPI from the desktop settings of the user; fonts
# follow the hardware profile's value.
for key in 'HKCU\Control Panel\Desktop' \
    'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'; do
  "$ZET_WINE" reg add "$key" /v LogPixels /t REG_DWORD /d 144 /f \
    </dev/null >>"$ZET_WORK/reg.log" 2>&1 || { cat "$ZET_WORK/reg.log"; zet_fail "cannot set LogPixels"; }
done

payload="$ZET_WORK/payload"
mkdir -p "$payload"
echo "scaled file" >"$payload/app.txt"
dest="$ZET_WORK/dest"
cat >"$ZET_WORK/setup.script" <<SCRIPT
Title=DPI test setup
Path=$(zet_winpath "$dest")
License=Terms at 144 DPI
{
The dialogs and the picture beside this text are scaled by one and a half.
}
SCRIPT
if ! "$ZET_NATIVE_BIN/zetpack" a -z "$ZET_WORK/setup.script" --sfx "$(zet_module)" \
    "$ZET_WORK/setup.exe" -C "$payload" . >"$ZET_WORK/zetpack.log" 2>&1; then
  cat "$ZET_WORK/zetpack.log"
  zet_fail "zetpack could not make the installer"
fi

# Sizes at 96 DPI (the same dialogs in the shared prefix): the window
# 528x385 and the picture control 92x303, the size of the bitmap.
scaled() {  # WHAT ACTUAL_96 ACTUAL: ACTUAL is 1.35 to 1.65 times ACTUAL_96
  zet_check "$1 is about 1.5 times $2 px ($3 px)" test $(($3 * 100)) -ge $(($2 * 135)) -a $(($3 * 100)) -le $(($2 * 165))
}

# The colour at X,Y of a screenshot, as ImageMagick writes it.
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }

# The picture fills its control: no point near the control's corners and
# edges shows the dialog's face colour, read in the margin beside it.
picture_fills() {  # SCREENSHOT X Y W H
  local shot=$1 x=$2 y=$3 w=$4 h=$5 face point px py colour
  face=$(pixel "$shot" $((x / 2)) $((y + h / 2)))
  for point in "3 3" "$((w - 4)) 3" "3 $((h - 4))" "$((w - 4)) $((h - 4))" \
      "$((w / 2)) $((h - 4))" "$((w - 4)) $((h / 2))"; do
    read -r px py <<<"$point"
    colour=$(pixel "$shot" $((x + px)) $((y + py)))
    if [ "$colour" = "$face" ]; then
      echo "picture: point $px,$py of the control shows the face colour $face"
      return 1
    fi
  done
}

check_dialog() {  # TITLE PICTURE_ID SHOT_NAME
  local title=$1 shot="$ZET_ARTIFACTS/$ZET_TEST-$3.png" x y w h
  sleep 1  # let the window finish painting
  zet_screenshot "$3" "$title"
  read -r _ _ w h <<<"$(zet_drive get-rect "$title" caption)"
  echo "$3: window ${w}x$h"
  scaled "$3 dialog width" 528 "$w"
  scaled "$3 dialog height" 385 "$h"
  read -r x y w h <<<"$(zet_drive get-rect "$title" "$2")"
  echo "$3: picture control ${w}x$h at $x,$y"
  scaled "$3 picture width" 92 "$w"
  scaled "$3 picture height" 303 "$h"
  zet_check "$3 picture fills its control" picture_fills "$shot" "$x" "$y" "$w" "$h"
}

zet_start "$ZET_WORK/setup.exe"
zet_check "license dialog appears" zet_drive wait-window "Terms at 144 DPI" 60000
check_dialog "Terms at 144 DPI" 102 license
zet_check "Accept pressed" zet_drive click "Terms at 144 DPI" 1
zet_check "start dialog follows" zet_drive wait-window "DPI test setup" 30000
check_dialog "DPI test setup" 105 start
zet_check "Install pressed" zet_drive click "DPI test setup" 1
zet_wait_exit 120
zet_expect_eq "exit code after Install" 0 "$ZET_STATUS"
zet_check "file in place" diff -r "$payload" "$dest"
zet_done
