#!/usr/bin/env bash
# Timeout: 400
# Unattended installs (/unattended /log=FILE): every failure ends the run by
# itself within seconds, without a single window of the installer becoming
# visible, with the exit code of docs/installer.md and a log that names the
# cause; a clean run installs to /d=DIR, logs everything and hands the Setup
# program a tail without the module's own switches; a Setup program's
# failure becomes the exit code.  Prints the table of cases with their times.
# A run that was killed may have left its small file systems mounted.
for d in dest-readonly dest-full; do
  umount "${ZET_ROOT:-$(dirname "$0")/../..}/build/wine-work/module_unattended/$d" 2>/dev/null || true
done
source "$(dirname "$0")/lib/common.sh"

payload="$ZET_WORK/payload"
mkdir -p "$payload/sub"
echo "first file" >"$payload/a.txt"
echo "accented name" >"$payload/café.txt"
printf 'second\r\nfile\r\n' >"$payload/sub/b.txt"
# Compressible text, large enough that damage lands inside its packed data.
seq 1 40000 | sed 's/$/ lines of text for the packers/' >"$payload/text.txt"
printf '@echo off\r\necho %%*> setup.args\r\n' >"$payload/record.bat"
printf '@echo off\r\nexit 7\r\n' >"$payload/fail.bat"
cp "$payload/fail.bat" "$ZET_WORK/fail.bat"
module_size=$(stat -c %s "$(zet_module)")

# build NAME "ZETPACK OPTIONS" SCRIPT_LINES...: $ZET_WORK/NAME.exe installing
# the payload to dest-NAME (the script's Path; a later Path line wins).
build() {
  local name=$1 options=$2
  shift 2
  {
    printf 'Title=Unattended %s\r\nPath=%s\r\n' "$name" "$(zet_winpath "$ZET_WORK/dest-$name")"
    for line in "$@"; do printf '%s\r\n' "$line"; done
  } >"$ZET_WORK/$name.script"
  mkdir -p "$ZET_WORK/set-$name"
  # shellcheck disable=SC2086
  "$ZET_NATIVE_BIN/zetpack" a $options -z "$ZET_WORK/$name.script" --sfx "$(zet_module)" \
    "$ZET_WORK/set-$name/$name.exe" -C "$payload" . >"$ZET_WORK/$name.zetpack.log" 2>&1 ||
    zet_fail "zetpack cannot make $name: $(cat "$ZET_WORK/$name.zetpack.log")"
  ln -sf "set-$name/$name.exe" "$ZET_WORK/$name.exe"
}

# flip FILE OFFSET: inverts 16 bytes from OFFSET on.
flip() {
  python3 - "$1" "$2" <<'PY'
import sys
path, at = sys.argv[1], int(sys.argv[2])
data = bytearray(open(path, 'rb').read())
for i in range(at, at + 16):
    data[i] ^= 0xFF
open(path, 'wb').write(data)
PY
}

build clean "-m lz" "Setup=record.bat \"first arg\""
build logged "-m lz"
build setup7 "-m store" "Setup=fail.bat"
build nosetup "-m store" "Setup=missing-program.exe /q"
build presetup "-m store" "Presetup=$(zet_winpath "$ZET_WORK/fail.bat") pre"
for name in password wrongpw rightpw; do build $name "-m lz -p secret"; done
build headers "-m lz -hp secret"
for method in store lz ppm; do
  build "bad-$method" "-m $method"
  # The middle of the archive lies inside text.txt's packed data.
  size=$(stat -c %s "$ZET_WORK/set-bad-$method/bad-$method.exe")
  flip "$ZET_WORK/set-bad-$method/bad-$method.exe" $(((module_size + size) / 2))
done
build short "-m store"
size=$(stat -c %s "$ZET_WORK/set-short/short.exe")
truncate -s $(((module_size + size) / 2)) "$ZET_WORK/set-short/short.exe"
volume=$(((module_size + 100000) / 1024))k
build novolume "-m store -v $volume"
rm "$ZET_WORK/set-novolume/novolume.z00"
build badvolume "-m store -v $volume"
head -c 120000 /dev/urandom >"$ZET_WORK/set-badvolume/badvolume.z00"
build isfile "-m store"
echo "a file" >"$ZET_WORK/dest-isfile"
build nodrive "-m store" 'Path=M:\no\such\drive'
build exists "-m store"
mkdir -p "$ZET_WORK/dest-exists"
echo "kept" >"$ZET_WORK/dest-exists/a.txt"
build overwrite "-m store" "Overwrite=1"
mkdir -p "$ZET_WORK/dest-overwrite"
echo "replaced" >"$ZET_WORK/dest-overwrite/a.txt"
build held "-m store" "Overwrite=1"
mkdir -p "$ZET_WORK/dest-held"
echo "held" >"$ZET_WORK/dest-held/text.txt"
mkdir -p "$ZET_WORK/set-noarchive"
cp "$(zet_module)" "$ZET_WORK/set-noarchive/noarchive.exe"
ln -sf set-noarchive/noarchive.exe "$ZET_WORK/noarchive.exe"
build nolog "-m store"

# Read-only and full destinations need a small file system of their own.
mounts=()
cleanup_mounts() {
  for m in ${mounts[@]+"${mounts[@]}"}; do umount "$m" 2>/dev/null || true; done
}
trap 'cleanup_mounts; zet__cleanup' EXIT
build readonly "-m store"
build full "-m store"
mkdir -p "$ZET_WORK/dest-readonly" "$ZET_WORK/dest-full"
fs_cases=no
if mount -t tmpfs -o ro,size=1m tmpfs "$ZET_WORK/dest-readonly" 2>/dev/null; then
  mounts+=("$ZET_WORK/dest-readonly")
  if mount -t tmpfs -o size=256k tmpfs "$ZET_WORK/dest-full" 2>/dev/null; then
    mounts+=("$ZET_WORK/dest-full")
    fs_cases=yes
  fi
fi
if [ "$fs_cases" = no ]; then
  echo "note: no tmpfs can be mounted here; the read-only and full destinations are not run"
fi

printf 'wrong\r\n' >"$ZET_WORK/wrong.pw"
printf '\xef\xbb\xbfsecret\r\nsecond line\r\n' >"$ZET_WORK/right.pw"
win() { zet_winpath "$ZET_WORK/$1"; }

# name | expected exit code | text the log must hold | extra arguments
cases="clean|0|Running record.bat|/s /x \"/d=$(win 'dest clean')\"
logged|0|Extracting|/s /log=\"$(win logged.log)\"
setup7|7|The program ended with exit code 7|
nosetup|10|Cannot start|
presetup|0|The program ended with exit code 7|
password|3|No password is given|
wrongpw|3|CRC failed in the encrypted file|/password-file=$(win wrong.pw)
rightpw|0|Extracting|/password-file=$(win right.pw)
headers|3|No password is given|
bad-store|3|CRC failed|
bad-lz|3|CRC failed|
bad-ppm|3|CRC failed|
short|3|Unexpected end of archive|
novolume|1|The required volume is absent|
badvolume|2|unknown format or damaged|
isfile|1|folder is not accessible|
nodrive|1|folder is not accessible|
exists|1|exists and is kept|
overwrite|0|Extracting|
held|9|Cannot create|
noarchive|1|unknown format or damaged|
nolog|9||/log=$(win missing/folder/x.log)"
if [ "$fs_cases" = yes ]; then
  cases="$cases
readonly|9|Cannot create|
full|5|Write error|"
fi

# The file held open by another program, for the whole batch.
"$ZET_WINE" "$ZET_WINE_BIN/zetdrive.exe" hold-file "$(win dest-held/text.txt)" 90000 \
  </dev/null >"$ZET_WORK/hold.log" 2>&1 &
holder=$!
for _ in $(seq 100); do grep -q held "$ZET_WORK/hold.log" 2>/dev/null && break; sleep 0.2; done

# run NAME ARGS: the installer under zetdrive's watch, at most 60 s.
run() {
  local name=$1 args=$2
  local line="\"$(win "$name.exe")\" /unattended /log=\"$(win "$name.log")\""
  case $name in
    logged) line="\"$(win "$name.exe")\"" ;;  # /s /log= without /unattended
    nolog) line="\"$(win "$name.exe")\" /unattended" ;;
  esac
  [ -n "$args" ] && line="$line $args"
  "$ZET_WINE" "$ZET_WINE_BIN/zetdrive.exe" run-watch 60000 "$line" </dev/null >"$ZET_WORK/$name.watch" 2>&1 || true
}

# Cases run five at a time: each has its own installer, destination and log.
running=0
while IFS='|' read -r name code text args; do
  run "$name" "$args" &
  running=$((running + 1))
  if [ "$running" -ge 5 ]; then
    wait -n || true
    running=$((running - 1))
  fi
done <<<"$cases"
while [ "$running" -gt 0 ]; do
  wait -n || true
  running=$((running - 1))
done
kill "$holder" 2>/dev/null || true

printf '\n%-10s %-5s %-5s %-8s %s\n' case want got ms "last log line"
while IFS='|' read -r name code text args; do
  watch=$(tr -d '\r' <"$ZET_WORK/$name.watch")
  got=$(sed -n 's/^exit \([0-9]*\) .*/\1/p' <<<"$watch")
  ms=$(sed -n 's/^exit [0-9]* \([0-9]*\)$/\1/p' <<<"$watch")
  log="$ZET_WORK/$name.log"
  last=$( [ -f "$log" ] && tail -n 1 "$log" | tr -d '\r' || echo "(no log)")
  printf '%-10s %-5s %-5s %-8s %s\n' "$name" "$code" "${got:-none}" "${ms:-timeout}" "$last"
  zet_check "$name: ended by itself within 60 s" grep -q '^exit ' <<<"$watch"
  zet_check "$name: no window became visible" test -z "$(grep '^window' <<<"$watch" || true)"
  zet_expect_eq "$name: exit code" "$code" "${got:-none}"
  if [ "$name" != nolog ]; then
    zet_expect_eq "$name: last log line" "Exit code $code" "$last"
    # A failure is named right before the exit code; a kept file or a
    # Presetup's verdict may stand anywhere.
    lines=$(tr -d '\r' <"$log")
    if [ "$code" != 0 ] && [ "$name" != exists ]; then lines=$(tail -n 3 <<<"$lines"); fi
    zet_expect_contains "$name: log names the cause" "$lines" "$text"
  fi
done <<<"$cases"
echo

# The clean case: the files, /d= over the script's Path, the whole log (in
# UTF-8), the Setup program's tail without the module's own switches.
zet_check "clean: files identical in the /d= folder" diff -r -x setup.args "$payload" "$ZET_WORK/dest clean"
zet_check "clean: the script's Path is not used" test ! -e "$ZET_WORK/dest-clean"
log=$(tr -d '\r' <"$ZET_WORK/clean.log")
for line in "Extracting a.txt" "Extracting café.txt" "Extracting sub\\b.txt" "Extracting text.txt" \
    "Running record.bat \"first arg\" /s /x" "The program ended with exit code 0"; do
  zet_expect_contains "clean: log line" "$log" "$line"
done
zet_expect_eq "clean: Setup's arguments (own switches taken out)" '"first arg" /s /x' \
  "$(tr -d '\r' <"$ZET_WORK/dest clean/setup.args" 2>/dev/null | sed 's/ *$//')"
zet_check "logged (/s /log=): files identical" diff -r "$payload" "$ZET_WORK/dest-logged"
zet_check "rightpw: files identical" diff -r "$payload" "$ZET_WORK/dest-rightpw"
zet_check "the password never reaches a log" sh -c "! grep -l secret '$ZET_WORK'/*.log"
zet_expect_eq "exists: the existing file is kept" "kept" "$(cat "$ZET_WORK/dest-exists/a.txt")"
zet_check "overwrite: Overwrite=1 replaces" diff "$payload/a.txt" "$ZET_WORK/dest-overwrite/a.txt"
zet_check "setup7: the installation itself is complete" diff -r "$payload" "$ZET_WORK/dest-setup7"
zet_check "nolog: nothing installed without its log" test ! -e "$ZET_WORK/dest-nolog"
cleanup_mounts
zet_done
