#!/usr/bin/env bash
# The module at 144 DPI: the license and start dialogs are about 1.5 times
# their size at 96 DPI, and the side picture fills its column in both (read
# from the screenshots).  The picture keeps its shape: a square drawn in it
# stays square at both DPIs; at 144 DPI the second, larger picture given to
# zetpack is the one shown.  The test runs in a Wine prefix of its own (the DPI
# is a setting of the whole prefix, and the other tests share theirs); the
# first run creates it.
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
# Two pictures, white with a square in the middle: black in the 93 x 302
# one, blue in the 140 x 453 one for high DPI.
python3 - "$ZET_WORK" <<'PY'
import struct, sys
def bmp(path, w, h, side, colour):
    row = (w * 3 + 3) & ~3
    data = bytearray()
    for y in range(h):
        line = bytearray()
        for x in range(w):
            inside = abs(2 * x - w) < side and abs(2 * y - h) < side
            line += bytes(colour if inside else (255, 255, 255))
        data += line + bytes(row - len(line))
    head = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 0, 0, 0, 0)
    open(path, 'wb').write(head + info + data)
bmp(sys.argv[1] + '/side.bmp', 93, 302, 50, (0, 0, 0))         # blue, green, red
bmp(sys.argv[1] + '/side-large.bmp', 140, 453, 75, (255, 0, 0))
PY
if ! "$ZET_NATIVE_BIN/zetpack" a -z "$ZET_WORK/setup.script" --sfx "$(zet_module)" \
    --picture "$ZET_WORK/side.bmp" --picture "$ZET_WORK/side-large.bmp" \
    "$ZET_WORK/setup.exe" -C "$payload" . >"$ZET_WORK/zetpack.log" 2>&1; then
  cat "$ZET_WORK/zetpack.log"
  zet_fail "zetpack could not make the installer"
fi

# Wine takes the system DPI from the desktop settings of the user; fonts
# follow the hardware profile's value.  Programs started afterwards see it:
# the prefix's processes (its desktop too) are ended first.
set_dpi() {
  local key
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  for key in 'HKCU\Control Panel\Desktop' \
      'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'; do
    "$ZET_WINE" reg add "$key" /v LogPixels /t REG_DWORD /d "$1" /f \
      </dev/null >>"$ZET_WORK/reg.log" 2>&1 || { cat "$ZET_WORK/reg.log"; zet_fail "cannot set LogPixels"; }
  done
}

scaled() {  # WHAT SIZE_96 SIZE: SIZE is 1.35 to 1.65 times SIZE_96
  zet_check "$1 is about 1.5 times $2 px ($3 px)" \
    test $(($3 * 100)) -ge $(($2 * 135)) -a $(($3 * 100)) -le $(($2 * 165))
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

# The size "W H" of the square of COLOUR within the picture control of a
# screenshot ("1 1" when there is none).
square() {  # SCREENSHOT X Y W H COLOUR
  convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -fuzz 30% -fill white +opaque "$6" \
    -fill black -opaque "$6" -trim -format "%w %h" info: 2>/dev/null
}

square_kept() {  # WHAT SCREENSHOT X Y W H COLOUR SIDE: a square of about SIDE px
  local w h
  read -r w h <<<"$(square "$2" "$3" "$4" "$5" "$6" "$7")"
  echo "$1: square ${w:-?}x${h:-?} px (drawn ${8}x$8)"
  # Within 5 % (edge pixels of a scaled picture blend with the white);
  # stretched to the column, it was 15 % wider than tall.
  zet_check "$1: the square stays square (${w:-?}x${h:-?})" \
    test $((${w:-0} * 100)) -ge $((${h:-0} * 95)) -a $((${w:-0} * 100)) -le $((${h:-0} * 105))
  zet_check "$1: the square has about its size (${h:-?} px of $8)" \
    test "${h:-0}" -ge $(($8 * 9 / 10)) -a "${h:-0}" -le $(($8 * 11 / 10))
}

check_dialog() {  # TITLE PICTURE_ID SHOT_NAME
  local title=$1 shot="$ZET_ARTIFACTS/$ZET_TEST-$3.png" x y w h
  zet_screenshot_settled "$3" "$title"
  read -r _ _ w h <<<"$(zet_drive get-rect "$title" caption)" || true
  w=${w:-0} h=${h:-0}
  echo "$3: window ${w}x$h (${window96[0]}x${window96[1]} at 96 DPI)"
  scaled "$3 dialog width" "${window96[0]}" "$w"
  scaled "$3 dialog height" "${window96[1]}" "$h"
  read -r x y w h <<<"$(zet_drive get-rect "$title" "$2")" || true
  x=${x:-0} y=${y:-0} w=${w:-0} h=${h:-0}
  echo "$3: picture control ${w}x$h at $x,$y (${picture96[0]}x${picture96[1]} at 96 DPI)"
  scaled "$3 picture width" "${picture96[0]}" "$w"
  scaled "$3 picture height" "${picture96[1]}" "$h"
  zet_check "$3 picture fills its control" picture_fills "$shot" "$x" "$y" "$w" "$h"
  # The larger picture is shown, at its own size: the column is about as
  # tall as it is.
  square_kept "$3 at 144 DPI" "$shot" "$x" "$y" "$w" "$h" blue $((75 * h / 453))
  zet_expect_eq "$3 at 144 DPI: the small picture's black square is not shown" "1 1" \
    "$(square "$shot" "$x" "$y" "$w" "$h" black)"
}

# The sizes at 96 DPI, from the license dialog (the start dialog has the
# same frame and picture column); Decline ends the installer.
set_dpi 96
zet_start "$ZET_WORK/setup.exe"
zet_check "license dialog appears at 96 DPI" zet_drive wait-window "Terms at 144 DPI" 60000
read -r _ _ w h <<<"$(zet_drive get-rect "Terms at 144 DPI" caption)"
window96=("${w:-0}" "${h:-0}")
read -r _ _ w h <<<"$(zet_drive get-rect "Terms at 144 DPI" 102)"
picture96=("${w:-0}" "${h:-0}")
zet_check "sizes at 96 DPI read" test "${window96[1]}" -gt 0 -a "${picture96[1]}" -gt 0
zet_screenshot_settled license-96 "Terms at 144 DPI"
read -r x y w h <<<"$(zet_drive get-rect "Terms at 144 DPI" 102)"
square_kept "license at 96 DPI" "$ZET_ARTIFACTS/$ZET_TEST-license-96.png" "${x:-0}" "${y:-0}" "${w:-0}" "${h:-0}" \
  black $((50 * ${h:-0} / 302))
echo "96 DPI: window ${window96[0]}x${window96[1]}, picture control ${picture96[0]}x${picture96[1]}"
zet_check "Decline pressed" zet_drive click "Terms at 144 DPI" 2
zet_wait_exit 60
zet_expect_eq "exit code after Decline" 255 "$ZET_STATUS"

set_dpi 144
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
