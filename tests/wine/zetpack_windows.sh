#!/usr/bin/env bash
# zetpack.exe, the Windows build of the archiver, under Wine: from the same
# files it packs the data exactly as the native zetpack does (LZ
# with its filters, PPM, solid, in volumes), and what one build encrypts the
# other decrypts, with the processor's AES and SHA-1 instructions on one
# side and ZET_NO_HW=1 on the other.
# Timeout: 1200
source "$(dirname "$0")/lib/common.sh"

payload="$ZET_WORK/payload"
python3 "$(dirname "$0")/lib/make_payload.py" "$payload" 6
exe="$ZET_WINE_BIN/zetpack.exe"
[ -f "$exe" ] || zet_fail "$exe is missing"

# windows NAME ARGS... / native NAME ARGS...: zetpack.exe under Wine or the
# native zetpack in $ZET_WORK, output in NAME.log; sets ZET_STATUS.
windows() {
  local name=$1
  shift
  set +e
  (cd "$ZET_WORK" && "$ZET_WINE" "$exe" "$@") </dev/null >"$ZET_WORK/$name.log" 2>&1
  ZET_STATUS=$?
  set -e
}
native() {
  local name=$1
  shift
  set +e
  (cd "$ZET_WORK" && "$ZET_NATIVE_BIN/zetpack" "$@") </dev/null >"$ZET_WORK/$name.log" 2>&1
  ZET_STATUS=$?
  set -e
}

# Same options, same files: the same archive.  Relative names, so that
# both builds store the same paths.
cases=("lz-solid -m lz -s" "ppm -m ppm -s" "volumes -m lz -v 1m")
for c in "${cases[@]}"; do
  read -r name options <<<"$c"
  mkdir -p "$ZET_WORK/native-$name" "$ZET_WORK/windows-$name"
  native "native-$name" a $options "native-$name/a.zet" payload/
  [ "$ZET_STATUS" = 0 ] || zet_fail "native zetpack failed on $name"
  start=$(date +%s)
  windows "$name" a $options "windows-$name/a.zet" payload/
  zet_expect_eq "zetpack.exe $options: exit code" 0 "$ZET_STATUS"
  echo "$name: $(( $(date +%s) - start )) s under Wine"
  zet_check "zetpack.exe $options: same files as native" \
    diff <(cd "$ZET_WORK/native-$name" && ls) <(cd "$ZET_WORK/windows-$name" && ls)
  # The headers differ by design (the native build records Unix modes, the
  # Windows build Windows attributes), so the packed data is compared through
  # the listing: every entry's size, packed size, method and flags, and the
  # volumes' sizes.
  for f in $(cd "$ZET_WORK/native-$name" && ls); do
    zet_check "zetpack.exe $options: $f has the native size" \
      test "$(stat -c %s "$ZET_WORK/native-$name/$f")" = "$(stat -c %s "$ZET_WORK/windows-$name/$f")"
  done
  native "list-native-$name" l "native-$name/a.zet"
  native "list-windows-$name" l "windows-$name/a.zet"
  zet_check "zetpack.exe $options: the same entries, packed to the same sizes, as native" \
    diff <(sed 1d "$ZET_WORK/list-native-$name.log") <(sed 1d "$ZET_WORK/list-windows-$name.log")
  native "test-windows-$name" t "windows-$name/a.zet"
  zet_expect_eq "native zetpack tests zetpack.exe's $options archive" 0 "$ZET_STATUS"
done

# Encryption across builds and paths: headers and data encrypted by one,
# tested by the other.
mkdir -p "$ZET_WORK/small"
cp "$payload/text/part00.dat" "$ZET_WORK/small/text.dat"
cp "$payload/code/part00.dat" "$ZET_WORK/small/code.dat"
native enc-native a -m lz -hp pass native-enc.zet small/
[ "$ZET_STATUS" = 0 ] || zet_fail "native zetpack cannot encrypt"
for hw in "" 1; do
  ZET_NO_HW=$hw windows "test-native$hw" t -p pass native-enc.zet
  zet_expect_eq "zetpack.exe (ZET_NO_HW=$hw) tests the native encrypted archive" 0 "$ZET_STATUS"
done
windows wrong t -p wrong native-enc.zet
zet_check "zetpack.exe rejects a wrong password (exit code $ZET_STATUS)" test "$ZET_STATUS" != 0
ZET_NO_HW=1 windows enc-portable a -m ppm -hp pass portable-enc.zet small/
zet_expect_eq "zetpack.exe with ZET_NO_HW=1 encrypts" 0 "$ZET_STATUS"
windows enc-hw a -m lz -hp pass hw-enc.zet small/
zet_expect_eq "zetpack.exe encrypts" 0 "$ZET_STATUS"
for archive in portable-enc hw-enc; do
  for hw in "" 1; do
    ZET_NO_HW=$hw native "t-$archive$hw" t -p pass "$archive.zet"
    zet_expect_eq "native zetpack (ZET_NO_HW=$hw) tests $archive.zet" 0 "$ZET_STATUS"
  done
done
zet_done
