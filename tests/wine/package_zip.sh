#!/usr/bin/env bash
# The Windows zip as a user unpacks it: its zetpack.exe runs under Wine,
# gives the project's version, and from another folder finds the zetsfx.exe
# beside it for "--sfx zetsfx.exe"; the installer it makes lists its files
# and installs them silently.  A module found nowhere is named with both
# places tried.  Needs the zip of scripts/package.sh (skipped without it).
source "$(dirname "$0")/lib/common.sh"

zip=$(ls "$ZET_ROOT"/build/packages/orvex-sfx-*-win32.zip 2>/dev/null | head -n 1 || true)
if [ -z "$zip" ]; then
  echo "SKIP: no build/packages/orvex-sfx-*-win32.zip (bash scripts/package.sh makes it)"
  exit 77
fi
if [ "$ZET_WINE_BIN" != "$ZET_WIN32_BIN" ]; then
  echo "SKIP: the zip holds the i686 programs, and this Wine runs the x86_64 build"
  exit 77
fi
unzip -q "$zip" -d "$ZET_WORK/unzipped"
dir=$(ls -d "$ZET_WORK"/unzipped/orvex-sfx-*-win32)
version=$(head -n 1 "$ZET_ROOT/VERSION")
zet_check "the zip is named after the version" test "$(basename "$dir")" = "orvex-sfx-$version-win32"
# A name of its own: windows are matched by image name and tests run side by side.
cp "$dir/zetpack.exe" "$dir/zetpack-zip.exe"

mkdir -p "$ZET_WORK/work/app/docs"
echo "read me" >"$ZET_WORK/work/app/readme.txt"
echo "notes" >"$ZET_WORK/work/app/docs/notes.txt"
printf 'Silent=1\r\nPath=%s\r\n' "$(zet_winpath "$ZET_WORK/installed")" >"$ZET_WORK/work/setup.txt"

# zetpack ARGS...: the zip's zetpack.exe in $ZET_WORK/work (no module there).
zetpack() {
  set +e
  (cd "$ZET_WORK/work" && "$ZET_WINE" "$dir/zetpack-zip.exe" "$@") </dev/null >"$ZET_WORK/zetpack.log" 2>&1
  ZET_STATUS=$?
  set -e
  tr -d '\r' <"$ZET_WORK/zetpack.log" >"$ZET_WORK/zetpack.out"
}

zetpack --version
zet_expect_eq "zetpack.exe --version" "zetpack $version" "$(grep zetpack "$ZET_WORK/zetpack.out")"

zetpack a -z setup.txt --sfx zetsfx.exe setup.exe -C app .
zet_expect_eq "zetpack.exe a --sfx zetsfx.exe (module beside zetpack.exe): exit code" 0 "$ZET_STATUS"
zetpack l -q setup.exe
zet_expect_eq "zetpack.exe l: exit code" 0 "$ZET_STATUS"
zet_check "the installer lists its files" grep -qx 'docs/notes.txt' "$ZET_WORK/zetpack.out"
zet_check "the installer lists its files" grep -qx 'readme.txt' "$ZET_WORK/zetpack.out"

zetpack a --sfx nothere.exe other.exe -C app .
zet_expect_eq "--sfx of a module found nowhere: exit code" 6 "$ZET_STATUS"
zet_check "--sfx of a module found nowhere: both places named" \
  grep -q "cannot open nothere.exe: not in the current folder, nor in .*unzipped.*orvex-sfx-$version-win32" \
  "$ZET_WORK/zetpack.out"

cp "$ZET_WORK/work/setup.exe" "$ZET_WORK/zip-setup.exe"
zet_run "$ZET_WORK/zip-setup.exe"
zet_expect_eq "the installer's exit code" 0 "$ZET_STATUS"
zet_check "the installer installed its files" cmp -s "$ZET_WORK/installed/docs/notes.txt" "$ZET_WORK/work/app/docs/notes.txt"
zet_done
