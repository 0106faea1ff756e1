#!/usr/bin/env bash
# Signing a finished installer (sign last): osslsigncode signs it with a
# throw-away certificate and verifies it; zetpack still lists and tests the
# archive (the signature is appended behind it); it installs silently with
# identical files.  Then the installer is changed (a file added by zetpack,
# which drops the old signature) and signed again.
source "$(dirname "$0")/lib/common.sh"
command -v osslsigncode >/dev/null || { echo "SKIP: osslsigncode is not installed"; exit 77; }

payload="$ZET_WORK/payload"
mkdir -p "$payload/sub"
echo "signed program" >"$payload/app.txt"
head -c 150000 /dev/urandom >"$payload/sub/data.bin"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Zet test signer" \
  -keyout "$ZET_WORK/key.pem" -out "$ZET_WORK/cert.pem" >/dev/null 2>&1 || zet_fail "openssl made no certificate"

# sign IN OUT: signs with SHA-256 and checks the signature.
sign() {
  rm -f "$2"
  zet_check "osslsigncode signs $(basename "$1")" osslsigncode sign -certs "$ZET_WORK/cert.pem" \
    -key "$ZET_WORK/key.pem" -h sha256 -n "Signed setup" -in "$1" -out "$2"
  osslsigncode verify -CAfile "$ZET_WORK/cert.pem" -in "$2" >"$2.verify" 2>&1 || true
  zet_expect_contains "verify of $(basename "$2")" "$(cat "$2.verify")" "Signature verification: ok"
}

# check_installer EXE DEST NAME: zetpack lists and tests it, and it installs
# silently into DEST what the payload holds.
check_installer() {
  zet_check "zetpack l $(basename "$1")" "$ZET_NATIVE_BIN/zetpack" l "$1"
  zet_check "zetpack t $(basename "$1")" "$ZET_NATIVE_BIN/zetpack" t "$1"
  zet_run "$1" /s
  zet_expect_eq "exit code of $(basename "$1") /s" 0 "$ZET_STATUS"
  zet_check "files of $(basename "$1") identical" diff -r "$payload" "$2"
}

dest="$ZET_WORK/dest"
printf 'Title=Signed setup\nPath=%s\n' "$(zet_winpath "$dest")" >"$ZET_WORK/script.txt"
"$ZET_NATIVE_BIN/zetpack" a -m lz -z "$ZET_WORK/script.txt" --sfx "$(zet_module)" \
  --version-info FileVersion=1.0 "$ZET_WORK/unsigned.exe" -C "$payload" . >/dev/null || zet_fail "no installer made"
sign "$ZET_WORK/unsigned.exe" "$ZET_WORK/signed.exe"
check_installer "$ZET_WORK/signed.exe" "$dest"

# A change after signing: zetpack adds a file to the signed installer; the
# result carries no stale signature and is signed again.
echo "added later" >"$payload/later.txt"
cp "$ZET_WORK/signed.exe" "$ZET_WORK/changed.exe"
"$ZET_NATIVE_BIN/zetpack" a "$ZET_WORK/changed.exe" -C "$payload" later.txt >/dev/null || zet_fail "zetpack cannot update"
osslsigncode verify -CAfile "$ZET_WORK/cert.pem" -in "$ZET_WORK/changed.exe" >"$ZET_WORK/changed.verify" 2>&1 || true
zet_check "the changed installer is no longer signed" grep -q "No signature found" "$ZET_WORK/changed.verify"
sign "$ZET_WORK/changed.exe" "$ZET_WORK/resigned.exe"
rm -rf "$dest"
check_installer "$ZET_WORK/resigned.exe" "$dest"
zet_done
