#!/usr/bin/env bash
# Makes the packages into build/packages/ (or the folder given with --out):
#   orvex-sfx_<version>_<arch>.deb    zetpack, the module, docs, examples,
#                                     manual page, bash completion
#   orvex-sfx-<version>-win32.zip     zetpack.exe, zetsfx.exe, docs, examples
# The version comes from the file VERSION.  The binaries are those of
# build/native and build/win32 (brought up to date first, built when
# missing).  Two runs on the same commit give the same bytes: every file
# time is SOURCE_DATE_EPOCH (by default the commit's time), owners, modes
# and the order of the files are fixed, and the compressors store no time
# or name of their own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=$root/build/packages
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=$(mkdir -p "$2" && cd "$2" && pwd); shift 2 ;;
    *) echo "usage: bash scripts/package.sh [--out FOLDER]" >&2; exit 2 ;;
  esac
done
version=$(head -n 1 VERSION)
arch=$(dpkg --print-architecture)
export TZ=UTC LC_ALL=C
umask 022
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH

if [ ! -f build/native/build.ninja ] || [ ! -f build/win32/build.ninja ]; then
  bash scripts/build.sh
fi
cmake --build build/win32 --target zetsfx zetpack >/dev/null
cmake --build build/native --target zetpack >/dev/null

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$out"

# Every file and folder under $1 gets the fixed time and plain modes
# (programs 755, the rest 644).
normalise() {
  find "$1" -type d -exec chmod 755 {} +
  find "$1" -type f -exec chmod 644 {} +
  for f in "${@:2}"; do chmod 755 "$f"; done
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# --- Debian package ---------------------------------------------------------
deb=$stage/deb
DESTDIR=$deb cmake --install build/native --prefix /usr --strip >/dev/null
# The compiler's version notes are of no use in the package.
objcopy --remove-section=.comment "$deb/usr/bin/zetpack"
doc=$deb/usr/share/doc/orvex-sfx
gzip -9n "$deb/usr/share/man/man1/zetpack.1"
date=$(date -u -R -d "@$SOURCE_DATE_EPOCH")
maintainer="Orvex SFX developers <orvex-sfx@orvex.invalid>"
printf 'orvex-sfx (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' \
  "$version" "$version" "$maintainer" "$date" | gzip -9n >"$doc/changelog.gz"
cat >"$doc/copyright" <<COPYRIGHT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: orvex-sfx
Upstream-Contact: $maintainer

Files: *
Copyright: $(date -u -d "@$SOURCE_DATE_EPOCH" +%Y) Orvex
License: proprietary
 All rights reserved by Orvex.
COPYRIGHT
glibc=$(objdump -T "$deb/usr/bin/zetpack" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -n 1)
mkdir -p "$deb/DEBIAN"
cat >"$deb/DEBIAN/control" <<CONTROL
Package: orvex-sfx
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$deb" | cut -f1)
Depends: libc6 (>= $glibc)
Section: utils
Priority: optional
Description: self-extracting installers for Windows, and their archiver
 zetpack makes, lists, tests and extracts Zet archives, and joins an
 archive to the installer module zetsfx.exe (a 32-bit Windows program,
 shipped in /usr/share/orvex-sfx) to make a self-extracting installer:
   zetpack a -z setup.txt --sfx zetsfx.exe setup.exe -C app .
 The installer author's guide and example installers are in
 /usr/share/doc/orvex-sfx.
CONTROL
(cd "$deb" && find usr -type f | sort | xargs md5sum >DEBIAN/md5sums)
normalise "$deb" "$deb/usr/bin/zetpack"
debfile=$out/orvex-sfx_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$deb" "$debfile" >/dev/null

# --- Windows zip ------------------------------------------------------------
name=orvex-sfx-$version-win32
zipdir=$stage/zip/$name
mkdir -p "$zipdir/doc"
cp build/win32/bin/zetpack.exe build/win32/bin/zetsfx.exe "$zipdir/"
cp README.md docs/installer.md "$zipdir/doc/"
cp -r examples "$zipdir/examples"
normalise "$zipdir"
zipfile=$out/$name.zip
rm -f "$zipfile"
(cd "$stage/zip" && find "$name" -type f | sort | zip -X -D -9 -q "$zipfile" -@)

for f in "$debfile" "$zipfile"; do
  echo "$(basename "$f"): $(stat -c %s "$f") bytes, sha256 $(sha256sum "$f" | cut -d' ' -f1)"
done
