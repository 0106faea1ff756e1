#!/usr/bin/env bash
# A large installer: 40 MB of text, tables, program code, pictures, sound
# and noise (made by a seeded generator, the same every run), packed once
# with LZ (solid, headers encrypted) and once with PPM (data encrypted),
# each split into volumes.  Both install silently with identical files,
# once with the processor's AES, SHA-1 and CRC-32 instructions and once
# with ZET_NO_HW=1, which keeps the module to its portable code.
# Timeout: 2400
source "$(dirname "$0")/lib/common.sh"

payload="$ZET_WORK/payload"
python3 "$(dirname "$0")/lib/make_payload.py" "$payload" 40
echo "payload: $(find "$payload" -type f | wc -l) files, $(du -sb "$payload" | cut -f1) bytes"
password="large pass phrase"

# make_installer NAME ZETPACK-OPTIONS...: NAME/setup.exe and its volumes.
make_installer() {
  local name=$1
  shift
  mkdir -p "$ZET_WORK/$name"
  printf 'Title=Large %s\nPath=%s\n' "$name" "$(zet_winpath "$ZET_WORK/dest-$name")" >"$ZET_WORK/$name.script"
  "$ZET_NATIVE_BIN/zetpack" a "$@" -p "$password" -v 4m -z "$ZET_WORK/$name.script" --sfx "$(zet_module)" \
    "$ZET_WORK/$name/setup.exe" -C "$payload" . >"$ZET_WORK/$name.zetpack.log" 2>&1 ||
    { cat "$ZET_WORK/$name.zetpack.log"; zet_fail "zetpack cannot make the $name installer"; }
  echo "$name: $(ls "$ZET_WORK/$name" | wc -l) volumes, $(du -sb "$ZET_WORK/$name" | cut -f1) bytes"
}
make_installer lz -m lz -s -hp "$password"
make_installer ppm -m ppm

# install NAME: silently, the password typed into the prompt.
install() {
  local name=$1 prompt="Enter password"
  # With encrypted headers the password comes before the script's title.
  [ "$name" = lz ] || prompt="Enter password - Large $name"
  rm -rf "$ZET_WORK/dest-$name"
  zet_start "$ZET_WORK/$name/setup.exe" /s
  zet_check "$name ($hw): password prompt" zet_drive wait-window "$prompt" 120000
  zet_check "$name ($hw): password typed" zet_drive set-text "$prompt" 101 "$password"
  zet_check "$name ($hw): OK pressed" zet_drive click "$prompt" 1
  zet_wait_exit 900
  zet_expect_eq "$name ($hw): exit code" 0 "$ZET_STATUS"
  zet_check "$name ($hw): files identical" diff -r "$payload" "$ZET_WORK/dest-$name"
  rm -rf "$ZET_WORK/dest-$name"
}

for hw in on off; do
  if [ "$hw" = on ]; then unset ZET_NO_HW; else export ZET_NO_HW=1; fi
  paths=$(zet_drive hardware)
  echo "processor paths ($hw): $paths"
  if [ "$hw" = off ]; then
    zet_expect_eq "processor paths with ZET_NO_HW=1" "aes=0 sha1=0 crc32=0" "$paths"
  elif [ "$paths" != "aes=1 sha1=1 crc32=1" ]; then
    echo "note: this processor (or emulator) lacks some of the instructions: $paths"
  fi
  for name in lz ppm; do
    start=$(date +%s)
    install "$name"
    echo "$name ($hw): installed in $(( $(date +%s) - start )) s"
  done
done
zet_done
