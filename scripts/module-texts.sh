#!/usr/bin/env bash
# The list of the module's texts in docs/installer.md ("The module's texts")
# is the output of `zetpack texts` on the built module, so it cannot drift
# from the resources.  After changing resources/zetsfx.rc and building:
#
#   bash scripts/module-texts.sh            rewrites the list in docs/installer.md
#   bash scripts/module-texts.sh --check    exit 1 (with the difference) when they disagree
#
# ZETPACK and ZET_MODULE name other binaries than build/native/bin/zetpack
# and build/win32/bin/zetsfx.exe.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
zetpack=${ZETPACK:-$root/build/native/bin/zetpack}
module=${ZET_MODULE:-$root/build/win32/bin/zetsfx.exe}
doc=$root/docs/installer.md
begin='<!-- The list below is written by scripts/module-texts.sh: do not edit it. -->'
end='<!-- End of the list. -->'

grep -qxF "$begin" "$doc" && grep -qxF "$end" "$doc" || { echo "$doc lacks the list's markers" >&2; exit 2; }
list=$(mktemp)
new=$(mktemp)
trap 'rm -f "$list" "$new"' EXIT
{ echo '```'; "$zetpack" texts "$module"; echo '```'; } >"$list"
awk -v begin="$begin" -v end="$end" -v list="$list" '
  $0 == begin { print; while ((getline line < list) > 0) print line; skip = 1; next }
  $0 == end { skip = 0 }
  !skip { print }' "$doc" >"$new"
if [ "${1:-}" = --check ]; then
  diff -u "$doc" "$new" && exit 0
  echo "docs/installer.md lists other texts than $module has: run bash scripts/module-texts.sh" >&2
  exit 1
fi
cp "$new" "$doc"
