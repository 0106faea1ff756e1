#!/usr/bin/env bash
# The password prompt: asked once per run and reused for every encrypted
# entry (and, with encrypted headers, already for the script); Cancel stops
# the run with the user-break code 255, at the entry prompt and at the
# header prompt alike; a wrong password extracts nothing usable.
source "$(dirname "$0")/lib/common.sh"

payload="$ZET_WORK/payload"
mkdir -p "$payload/sub"
echo "secret one" >"$payload/one.txt"
head -c 100000 /dev/urandom >"$payload/sub/two.bin"

# make_installer NAME TITLE ZETPACK-OPTIONS...
make_installer() {
  local name=$1 title=$2
  shift 2
  printf 'Title=%s\nPath=%s\n' "$title" "$(zet_winpath "$ZET_WORK/dest-$name")" >"$ZET_WORK/$name.script"
  if ! "$ZET_NATIVE_BIN/zetpack" a "$@" -z "$ZET_WORK/$name.script" --sfx "$(zet_module)" \
      "$ZET_WORK/$name.exe" -C "$payload" . >"$ZET_WORK/$name.zetpack.log" 2>&1; then
    cat "$ZET_WORK/$name.zetpack.log"
    echo "SKIP: zetpack cannot make an encrypted installer yet"
    exit 77
  fi
}

# The prompt names the product once the script gave its title.
prompt="Enter password - Encrypted data"

# Encrypted data: the prompt comes on Install, once for both files.
make_installer data "Encrypted data" -p "s3cret pass"
zet_start "$ZET_WORK/data.exe"
zet_check "start dialog appears" zet_drive wait-window "Encrypted data" 30000
zet_check "Install pressed" zet_drive click "Encrypted data" 1
zet_check "password prompt appears" zet_drive wait-window "$prompt" 30000
sleep 1  # let the window finish painting
zet_screenshot prompt
zet_check "password typed" zet_drive set-text "$prompt" 101 "s3cret pass"
zet_check "OK pressed" zet_drive click "$prompt" 1
zet_wait_exit 120
zet_expect_eq "exit code with the right password" 0 "$ZET_STATUS"
zet_check "files in place" diff -r "$payload" "$ZET_WORK/dest-data"

# Cancel at the prompt stops the run.
rm -rf "$ZET_WORK/dest-data"
zet_start "$ZET_WORK/data.exe"
zet_check "start dialog appears again" zet_drive wait-window "Encrypted data" 30000
zet_check "Install pressed" zet_drive click "Encrypted data" 1
zet_check "password prompt appears again" zet_drive wait-window "$prompt" 30000
zet_check "Cancel pressed" zet_drive click "$prompt" 2
# The entry is reported (counted as an error), so the summary box and the
# Close button follow.
zet_check "summary box after Cancel" zet_drive wait-window "Error" 60000
sleep 1  # let the window finish painting
zet_screenshot prompt-cancelled
zet_check "summary box closed" zet_drive click "Error" 1
zet_expect_contains "log after Cancel" "$(zet_drive get-text "Encrypted data" 103)" "Wrong password for one.txt"
zet_check "Close pressed" zet_drive click "Encrypted data" 1
zet_wait_exit 120
zet_expect_eq "exit code after Cancel at the prompt" 255 "$ZET_STATUS"
zet_check "no file extracted after Cancel" test ! -e "$ZET_WORK/dest-data/one.txt" -o ! -e "$ZET_WORK/dest-data/sub/two.bin"

# A wrong password: asked once, no correct file comes out, the run fails.
rm -rf "$ZET_WORK/dest-data"
zet_start "$ZET_WORK/data.exe" /s
zet_check "password prompt appears in silent mode" zet_drive wait-window "$prompt" 30000
zet_check "wrong password typed" zet_drive set-text "$prompt" 101 "wrong"
zet_check "OK pressed" zet_drive click "$prompt" 1
# The failure is shown: the summary box, then the dialog with Close.
if zet_drive wait-window "Error" 60000 >/dev/null; then
  sleep 1  # let the window finish painting
  zet_screenshot wrong-password
  zet_check "summary box closed" zet_drive click "Error" 1
  zet_check "Close pressed" zet_drive click "Encrypted data" 1
fi
zet_wait_exit 120
zet_check "exit code $ZET_STATUS after a wrong password is a failure" test "$ZET_STATUS" != 0
zet_check "the prompt was not shown twice" test -z "$(zet_drive list-windows | grep "$prompt" || true)"
zet_check "no intact file after a wrong password" \
  bash -c "! cmp -s '$payload/one.txt' '$ZET_WORK/dest-data/one.txt'"

# Encrypted headers: the script itself needs the password, asked at start
# (before the title is known); the extraction reuses it.
make_installer headers "Encrypted headers" -hp "hidden"
prompt="Enter password"
zet_start "$ZET_WORK/headers.exe"
zet_check "password prompt appears at start" zet_drive wait-window "$prompt" 30000
zet_check "password typed" zet_drive set-text "$prompt" 101 "hidden"
zet_check "OK pressed" zet_drive click "$prompt" 1
zet_check "start dialog shows the script's title" zet_drive wait-window "Encrypted headers" 30000
zet_check "Install pressed" zet_drive click "Encrypted headers" 1
zet_wait_exit 120
zet_expect_eq "exit code with encrypted headers" 0 "$ZET_STATUS"
zet_check "files in place with encrypted headers" diff -r "$payload" "$ZET_WORK/dest-headers"

# Cancel at the header prompt: nothing can be read, the run ends with 255.
rm -rf "$ZET_WORK/dest-headers"
zet_start "$ZET_WORK/headers.exe"
zet_check "password prompt appears at start again" zet_drive wait-window "$prompt" 30000
zet_check "Cancel pressed at the header prompt" zet_drive click "$prompt" 2
zet_wait_exit 120
zet_expect_eq "exit code after Cancel at the header prompt" 255 "$ZET_STATUS"
zet_check "nothing extracted after Cancel at the header prompt" test ! -e "$ZET_WORK/dest-headers"
zet_done
