#!/usr/bin/env bash
# Finds a qemu-i386 user-mode emulator that can run the 32-bit Wine loader
# on a kernel without 32-bit support, and prints its path (exit 1: none).
#
#   qemu-i386.sh            find only
#   qemu-i386.sh --install  find, else fetch one into $ZET_QEMU_DIR (as root)
#
# It must be version 8 or newer: version 7 maps fixed addresses elsewhere,
# and every 32-bit Wine process then spends a minute reserving memory.
# Looked for in this order: $ZET_QEMU_I386, $ZET_QEMU_DIR/qemu-i386 (default
# /opt/zet-qemu, shared by every clone on the machine), qemu-i386-static and
# qemu-i386 in PATH.  It must be a static binary: the private namespace
# registers it with the F flag, which opens it once, outside any chroot.
#
# --install takes the static emulator from the qemu-user package of the
# distribution's backports suite (or of its main suite, when that one is
# new enough) with a private APT configuration: lists, cache and sources of
# its own, the mirror taken from the system's own APT sources.  Nothing is
# installed with dpkg and the system's sources stay as they are.
set -euo pipefail
ZET_QEMU_DIR=${ZET_QEMU_DIR:-/opt/zet-qemu}
min_major=8

usable() {  # path: a static qemu-i386 of version 8 or newer
  local path=$1 version
  [ -n "$path" ] && [ -x "$path" ] || return 1
  version=$("$path" --version 2>/dev/null | sed -n 's/^qemu-i386 version \([0-9][0-9]*\)\..*/\1/p')
  [ -n "$version" ] && [ "$version" -ge "$min_major" ] || return 1
  # Dynamically linked emulators carry an interpreter request.
  ! LC_ALL=C od -An -c -N 4096 "$path" | tr -d ' \n' | grep -q 'ld-linux'
}

find_qemu() {
  local candidate
  for candidate in "${ZET_QEMU_I386:-}" "$ZET_QEMU_DIR/qemu-i386" \
      "$(command -v qemu-i386-static || true)" "$(command -v qemu-i386 || true)"; do
    if usable "$candidate"; then
      echo "$candidate"
      return 0
    fi
  done
  return 1
}

# The first Debian mirror URI and keyring of the system's sources that
# serve the given suite (deb822 .sources files, then one-line lists).
system_mirror() {  # suite -> "URI KEYRING"
  local suite=$1 f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v suite="$suite" '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && uri != "") {
          print uri, (key == "" ? "-" : key); found = 1; exit
        }
        types = suites = uri = key = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
      /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
      /^URIs:/ { uri = $2 }
      /^Signed-By:/ { key = $2 }
      END { if (!found) flush() }' "$f" | head -1
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v suite="$suite" '
      $1 == "deb" {
        key = "-"; i = 2
        if ($2 ~ /^\[/) {
          for (; i <= NF; i++) {
            if ($i ~ /signed-by=/) { key = $i; sub(/.*signed-by=/, "", key); sub(/\]$/, "", key) }
            if ($i ~ /\]$/) { i++; break }
          }
        }
        if ($(i + 1) == suite) { print $i, key; exit }
      }' "$f"
  done
}

install_qemu() {
  local codename arch mirror uri key work suite deb got=""
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  arch=$(dpkg --print-architecture)
  [ -n "$codename" ] || { echo "qemu-i386: no release codename in /etc/os-release" >&2; return 1; }
  mirror=$(system_mirror "$codename" | head -1)
  [ -n "$mirror" ] || { echo "qemu-i386: no APT source serves $codename" >&2; return 1; }
  read -r uri key <<<"$mirror"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  mkdir -p "$work/parts" "$work/lists/partial" "$work/cache/archives/partial" "$work/deb"
  # Backports first: the main suite of an older release has version 7.
  for suite in "$codename-backports" "$codename"; do
    {
      echo "Types: deb"
      echo "URIs: $uri"
      echo "Suites: $suite"
      echo "Components: main"
      [ "$key" = - ] || echo "Signed-By: $key"
    } >"$work/parts/zet.sources"
    local apt=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/parts"
               -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache"
               -o APT::Architectures="$arch" -o APT::Architecture="$arch"
               -o APT::Sandbox::User=root -o Acquire::Languages=none)
    rm -rf "$work/lists"/* "$work/deb"/*
    mkdir -p "$work/lists/partial"
    apt-get "${apt[@]}" -qq update >"$work/update.log" 2>&1 || continue
    (cd "$work/deb" && apt-get "${apt[@]}" -qq download qemu-user) >"$work/download.log" 2>&1 || continue
    deb=$(ls "$work/deb"/qemu-user_*.deb 2>/dev/null | head -1)
    [ -n "$deb" ] || continue
    mkdir -p "$work/x"
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work/x" ./usr/bin/qemu-i386 2>/dev/null || continue
    if usable "$work/x/usr/bin/qemu-i386"; then
      got="$work/x/usr/bin/qemu-i386"
      echo "qemu-i386: taken from $(basename "$deb") ($suite)" >&2
      break
    fi
  done
  if [ -z "$got" ]; then
    echo "qemu-i386: no static qemu-i386 of version $min_major or newer in $uri ($codename)" >&2
    return 1
  fi
  mkdir -p "$ZET_QEMU_DIR"
  # Replaced as a whole: a namespace that registered the old file keeps it.
  cp "$got" "$ZET_QEMU_DIR/qemu-i386.new"
  chmod 755 "$ZET_QEMU_DIR/qemu-i386.new"
  mv -f "$ZET_QEMU_DIR/qemu-i386.new" "$ZET_QEMU_DIR/qemu-i386"
  "$ZET_QEMU_DIR/qemu-i386" --version | head -1 >"$ZET_QEMU_DIR/VERSION"
}

if find_qemu; then
  exit 0
fi
if [ "${1:-}" = --install ]; then
  (
    mkdir -p "$(dirname "$ZET_QEMU_DIR")"
    flock 9
    find_qemu >/dev/null || install_qemu
  ) 9>"$ZET_QEMU_DIR.lock" && find_qemu && exit 0
fi
exit 1
