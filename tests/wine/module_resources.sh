#!/usr/bin/env bash
# The module's resources as compiled: the six dialog templates control by
# control, the string table (100-155 and the later texts), the icon's four images, the picture and
# the manifest; in the shipped i686 module and in the module Wine runs.
source "$(dirname "$0")/lib/common.sh"
lib="$(dirname "$0")/lib"
for exe in "$(zet_product)" "$(zet_module)"; do
  [ -f "$exe" ] || zet_fail "no module at $exe"
  echo "== $exe"
  zet_check "resources of $(basename "$(dirname "$(dirname "$exe")")")/zetsfx.exe" \
    python3 "$lib/check_resources.py" "$exe"
done
zet_done
