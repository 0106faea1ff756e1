#!/usr/bin/env bash
# Names, times and attributes as the installed files show them, under a
# Western (1252/437) and a Cyrillic (1251/866) locale, with a fixed time zone:
#  - a Unicode name (compact form, and UTF-8 form) comes out exactly, in
#    either locale;
#  - a name stored only in the OEM code page of the locale comes out as the
#    same characters; a script in the ANSI code page names its destination;
#  - modification times (a winter and a summer date, fractions of a second)
#    of files and of a folder whose entry comes after its contents read back
#    as stored; access times are those of the installation (creation times
#    cannot be set under Wine on a Linux file system);
#  - attributes of Windows entries (read-only, hidden, system, archive) read
#    back as stored.
# zetpack on Linux writes Unix entries with Unicode names; the headers are
# rewritten (lib/rewrite_entries.py) for what it does not write.
source "$(dirname "$0")/lib/common.sh"
start=$SECONDS
export TZ=Europe/Berlin
module_size=$(stat -c %s "$(zet_module)")
# Wine takes a process' code pages from its locale and writes names to the
# file system in the locale's character set; the two locales are compiled
# here (many machines have only C.UTF-8).
export LOCPATH="$ZET_WORK/locales"
mkdir -p "$LOCPATH"
for l in en_US ru_RU; do
  localedef -i $l -f UTF-8 "$LOCPATH/$l.UTF-8" >/dev/null 2>&1 || { echo "SKIP: cannot compile the locale $l"; exit 77; }
done

winter='[2021, 1, 15, 8, 30, 41, 1234567]'
summer='[2022, 7, 3, 23, 5, 10, 9876543]'
summer_access='[2023, 8, 20, 12, 0, 1, 1]'

# case | locale | ANSI/OEM code pages | ANSI destination | OEM name | zetpack name form
while IFS='|' read -r case locale pages place oem_name form; do
  export LC_ALL=$locale LANG=$locale
  zet_expect_eq "$case: code pages of the locale" "$pages" "$(zet_drive code-pages)"
  ansi=cp${pages#ansi=}
  ansi=${ansi%% *}
  oem=cp${pages##*oem=}
  payload="$ZET_WORK/$case/payload"
  dest_parent="$ZET_WORK/$case"
  dest="$dest_parent/$place"
  unicode_name="Unicode ✓ 日本 Ελλάδα ё.txt"
  mkdir -p "$payload/folder"
  echo "unicode" >"$payload/$unicode_name"
  for f in oem winter summer ro hidden system archive folder/inner; do echo "$f" >"$payload/$f.txt"; done
  # The script in the ANSI code page of the locale.
  printf 'Path=%s\\%s\n' "$(zet_winpath "$dest_parent")" "$place" | iconv -f UTF-8 -t "$ansi" >"$ZET_WORK/$case.script"
  exe="$ZET_WORK/$case.exe"
  "$ZET_NATIVE_BIN/zetpack" a -m store $form -z "$ZET_WORK/$case.script" --sfx "$(zet_module)" "$exe" \
    -C "$payload" . >"$ZET_WORK/zetpack.log" 2>&1 || { cat "$ZET_WORK/zetpack.log"; zet_fail "zetpack"; }
  cat >"$ZET_WORK/$case.json" <<JSON
[
 {"name": "oem.txt", "narrow": "$(printf '%s' "$oem_name" | iconv -f UTF-8 -t "$oem" | xxd -p | tr -d '\n')"},
 {"name": "winter.txt", "host": 2, "attributes": 32, "modified": $winter, "accessed": $winter, "created": $winter},
 {"name": "summer.txt", "host": 2, "attributes": 32, "modified": $summer, "accessed": $summer_access, "created": $summer},
 {"name": "folder", "host": 2, "attributes": 16, "modified": $summer, "accessed": $summer_access, "last": true},
 {"name": "ro.txt", "host": 2, "attributes": 33},
 {"name": "hidden.txt", "host": 2, "attributes": 2},
 {"name": "system.txt", "host": 2, "attributes": 36},
 {"name": "archive.txt", "host": 2, "attributes": 32}
]
JSON
  python3 "$(dirname "$0")/lib/rewrite_entries.py" "$exe" "$module_size" "$ZET_WORK/$case.json"
  "$ZET_NATIVE_BIN/zetpack" t "$exe" >"$ZET_WORK/zetpack-t.log" 2>&1 || { cat "$ZET_WORK/zetpack-t.log"; zet_fail "$case: rewritten archive does not test"; }
  zet_start "$exe" /s
  zet_wait_exit 60
  zet_expect_eq "$case: exit code" 0 "$ZET_STATUS"
  zet_check "$case: ANSI destination \"$place\" from the script" test -d "$dest"

  # Modification times are restored, creation and access times are not
  # (they are those of the installation): a user's later backup or cleanup
  # by access time sees the installed files as new.
  info() { zet_drive file-info "$(zet_winpath "$dest/$1")"; }
  today=$(date +%Y-%m-%d)
  while read -r file stamp; do
    stamp=$(python3 -c "import sys, json; t = json.loads(sys.argv[1]); print('%04d-%02d-%02d %02d:%02d:%02d.%07d' % tuple(t))" "$stamp")
    line=$(info "$file")
    zet_expect_contains "$case: $file modification time" "$line" "modified=$stamp"
    zet_expect_contains "$case: $file access time is the installation's" "$line" "accessed=$today"
  done <<TIMES
winter.txt $winter
summer.txt $summer
folder $summer
TIMES
  # The same times as this machine's file system holds them: local times
  # turned into UTC with the zone's offset of today (as Windows converts).
  python3 - "$dest" "$winter" "$summer" >"$ZET_WORK/times.out" <<'PY' || true
import datetime, json, os, sys, zoneinfo
dest, winter, summer = sys.argv[1], *map(json.loads, sys.argv[2:])
offset = datetime.datetime.now(zoneinfo.ZoneInfo(os.environ["TZ"])).utcoffset()
def ticks(t):
    local = datetime.datetime(*t[:6])
    return ((local - offset - datetime.datetime(1970, 1, 1)) // datetime.timedelta(seconds=1)) * 10**7 + t[6]
for name, m in (("winter.txt", winter), ("summer.txt", summer), ("folder", summer)):
    got = os.stat(os.path.join(dest, name)).st_mtime_ns // 100
    print(name, "ok" if got == ticks(m) else "differs: %d, expected %d" % (got, ticks(m)))
PY
  zet_expect_eq "$case: modification times on the file system (UTC)" "winter.txt ok summer.txt ok folder ok" \
    "$(paste -sd' ' "$ZET_WORK/times.out")"

  # file | attributes as stored (Wine reports every file with the archive
  # attribute, so hidden alone reads back as hidden and archive)
  while read -r file attributes; do
    zet_expect_contains "$case: $file attributes" "$(info "$file")" "attributes=$attributes "
  done <<ATTRS
ro.txt 0x21
hidden.txt 0x22
system.txt 0x24
archive.txt 0x20
folder 0x10
ATTRS

  zet_check "$case: Unicode name \"$unicode_name\"" test -f "$dest/$unicode_name"
  zet_check "$case: OEM name \"$oem_name\"" test -f "$dest/$oem_name"
  zet_check "$case: OEM-named file's data" cmp "$payload/oem.txt" "$dest/$oem_name"
  zet_check "$case: folder's contents" cmp "$payload/folder/inner.txt" "$dest/folder/inner.txt"
  chmod -R u+w "$dest"
done <<CASES
western|en_US.UTF-8|ansi=1252 oem=437|Café Über|Grüße ñ.txt|
cyrillic|ru_RU.UTF-8|ansi=1251 oem=866|Установка|Привет мир.txt|--utf8-names
CASES

echo "time: $((SECONDS - start)) s"
zet_done
