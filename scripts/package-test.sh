#!/usr/bin/env bash
# The packages as users get them (scripts/package.sh):
#  - built twice from the same commit, into build/packages and a scratch
#    folder, they are byte for byte the same (both builds take the same
#    compiled programs: what is checked is the packaging itself);
#  - lintian reports no error on the .deb (its other lines are printed);
#  - the .deb unpacked anywhere (dpkg-deb -x): its zetpack gives the
#    version, names its module folder (called through a link too), makes
#    an installer with "--sfx zetsfx.exe" from an empty folder and lists
#    it, names both places tried for a module found
#    nowhere; the manual page reads without warnings; the bash completion
#    completes commands and options.
# The contents and checksums are printed.  (The zip's zetpack.exe runs
# under Wine in tests/wine/package_zip.sh.)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
version=$(head -n 1 VERSION)

start=$(date +%s)
bash scripts/package.sh
bash scripts/package.sh --out "$scratch/again" >/dev/null
echo "== two package builds took $(( $(date +%s) - start )) s"
for f in build/packages/orvex-sfx_"$version"_*.deb build/packages/orvex-sfx-"$version"-win32.zip; do
  [ -f "$f" ] || { fail "$f was not made"; continue; }
  a=$(sha256sum <"$f" | cut -d' ' -f1)
  b=$(sha256sum <"$scratch/again/$(basename "$f")" | cut -d' ' -f1)
  echo "$(basename "$f"): $(stat -c %s "$f") bytes; build 1 sha256 $a; build 2 sha256 $b"
  [ "$a" = "$b" ] || fail "$(basename "$f") differs between two builds"
done
deb=$(ls build/packages/orvex-sfx_"$version"_*.deb)
echo "== dpkg-deb -c $(basename "$deb")"
dpkg-deb -c "$deb"
echo "== unzip -l orvex-sfx-$version-win32.zip"
unzip -l "build/packages/orvex-sfx-$version-win32.zip"

echo "== lintian"
lintian --tag-display-limit 0 --display-info --pedantic "$deb" >"$scratch/lintian.log" 2>&1 || true
cat "$scratch/lintian.log"
if grep -q '^E:' "$scratch/lintian.log"; then fail "lintian reports errors"; fi

echo "== the unpacked .deb"
dpkg-deb -x "$deb" "$scratch/root"
zetpack=$scratch/root/usr/bin/zetpack
mkdir -p "$scratch/empty"
cd "$scratch/empty"
[ "$("$zetpack" --version)" = "zetpack $version" ] || fail "zetpack --version is not zetpack $version"
"$zetpack" --help | grep -qxF "module folder (--sfx): $scratch/root/usr/share/orvex-sfx" ||
  fail "zetpack --help does not name the module folder of the unpacked package"
# Called through a link elsewhere, it still finds its own installation.
mkdir -p "$scratch/links"
ln -s "$zetpack" "$scratch/links/zetpack"
"$scratch/links/zetpack" --help | grep -qxF "module folder (--sfx): $scratch/root/usr/share/orvex-sfx" ||
  fail "zetpack called through a link does not find the module folder of its installation"
if "$zetpack" a -q -z "$root/examples/demo.txt" --sfx zetsfx.exe setup.exe -C "$root/examples/demo" . ; then
  "$zetpack" l -q setup.exe >list.txt || fail "zetpack l of the installer failed"
  grep -qx 'data/words.txt' list.txt || fail "the installer does not list data/words.txt"
  rm -f setup.exe list.txt
else
  fail "zetpack a --sfx zetsfx.exe from an empty folder failed"
fi
set +e
"$zetpack" a --sfx nothere.exe setup.exe -C "$root/examples/demo" . 2>err.txt
code=$?
set -e
[ "$code" = 6 ] || fail "--sfx nothere.exe: exit code $code, not 6"
grep -qF "cannot open nothere.exe: not in the current folder, nor in $scratch/root/usr/share/orvex-sfx" err.txt ||
  fail "--sfx nothere.exe does not name both places: $(cat err.txt)"
rm -f err.txt
[ -z "$(ls -A)" ] || fail "files left behind: $(ls -A)"
cd "$root"

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$scratch/root/usr/share/man/man1/zetpack.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man --warnings: $warnings"

completion=$scratch/root/usr/share/bash-completion/completions/zetpack
complete_words() {  # the words the completion offers for the command line "$@" (last word being typed)
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _zetpack; echo "${COMPREPLY[*]}"' \
    _ "$completion" "$@"
}
[ "$(complete_words zetpack "")" = "a d l t x check-script --help --version" ] ||
  fail "completion of commands: $(complete_words zetpack "")"
[ "$(complete_words zetpack a --s)" = "--sfx --strict" ] || fail "completion of options: $(complete_words zetpack a --s)"
[ "$(complete_words zetpack a -m "")" = "lz ppm auto store" ] || fail "completion of -m: $(complete_words zetpack a -m "")"
[ "$(complete_words zetpack x -)" = "-p -hp -q -o -y" ] || fail "completion of x's options: $(complete_words zetpack x -)"

if [ "$failed" = 0 ]; then echo "== packages: all checks passed"; fi
exit "$failed"
