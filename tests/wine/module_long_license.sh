#!/usr/bin/env bash
# A long plain-text license and an HTML description, as a reader sees them
# without a browser engine (the prefix has none): the license box has a
# scroll bar and a border and scrolls to the last line; the text keeps its
# paragraphs and the link in angle brackets; the description shows its
# entities as characters and its list items on lines of their own.  The
# captions are German (outside ASCII): the driver matches them in UTF-16.
source "$(dirname "$0")/lib/common.sh"

payload="$ZET_WORK/payload"
mkdir -p "$payload"
echo "licensed file" >"$payload/app.txt"
dest="$ZET_WORK/dest"

title="Übungsprogramm – Einrichtung"
caption="Lizenzvertrag für Übungsprogramm"
{
  printf 'Title=%s\r\nPath=%s\r\n' "$title" "$(zet_winpath "$dest")"
  printf 'Text\r\n{\r\n<h1>Übungsprogramm</h1>&copy; 2025 Muster &amp; Co&nbsp;KG\r\n'
  printf '<ul><li>Schnell</li><li>Klein</li></ul><p>Ende.</p>\r\n}\r\n'
  printf 'License=%s\r\n{\r\n' "$caption"
  for section in $(seq 1 40); do
    printf 'Section %d. The licensee may copy and share the program.\r\n' "$section"
    printf 'Every copy keeps this notice and the list of authors.\r\n\r\n'
  done
  printf 'If not, see <https://www.example.org/licenses/>.\r\n\r\nEND OF TERMS\r\n}\r\n'
} | iconv -f utf-8 -t cp1252 >"$ZET_WORK/setup.script"
"$ZET_NATIVE_BIN/zetpack" a -m store -z "$ZET_WORK/setup.script" --sfx "$(zet_module)" \
  "$ZET_WORK/setup.exe" -C "$payload" . >"$ZET_WORK/zetpack.log" 2>&1 || zet_fail "zetpack cannot make the installer"

zet_start "$ZET_WORK/setup.exe"
zet_check "license dialog appears with its German caption" zet_drive wait-window "$caption" 30000
scroll=$(zet_drive get-scroll "$caption" 101)
zet_expect_contains "license box" "$scroll" "vscroll=1 border=1"
text=$(zet_drive get-text "$caption" 101)
zet_expect_contains "license text" "$text" 'If not, see <https://www.example.org/licenses/>.'
zet_expect_contains "license paragraphs" "$text" 'authors.\r\n\r\nSection 2.'
zet_expect_contains "license end" "$text" 'END OF TERMS'
sleep 1
zet_screenshot license-start
zet_check "scrolled to the end" zet_drive scroll-end "$caption" 101
first=$(zet_drive get-scroll "$caption" 101 | sed -n 's/.*first=\([0-9]*\).*/\1/p')
lines=$(zet_drive get-scroll "$caption" 101 | sed -n 's/.*lines=\([0-9]*\).*/\1/p')
zet_check "the last lines are in view (first visible line ${first:-?} of ${lines:-?})" \
  test "${first:-0}" -gt $((${lines:-0} - 40))
sleep 0.5
zet_screenshot license-end
zet_check "Accept pressed" zet_drive click "$caption" 1

zet_check "start dialog appears with its German title" zet_drive wait-window "$title" 30000
zet_check "description shown" zet_drive wait-text "$title" 103 "Ende" 20000
description=$(zet_drive get-text "$title" 103)
zet_expect_contains "description heading on its own line" "$description" 'Übungsprogramm\r\n\r\n© 2025 Muster & Co KG'
zet_expect_contains "description list items on their own lines" "$description" '\r\nSchnell\r\nKlein\r\n'
sleep 1
zet_screenshot description
zet_check "Install pressed" zet_drive click "$title" 1
zet_wait_exit 120
zet_expect_eq "exit code after Install" 0 "$ZET_STATUS"
zet_check "file in place" diff -r "$payload" "$dest"
zet_done
