#!/usr/bin/env bash
# Runs a command where 32-bit x86 programs (the 32-bit Wine loader) start.
#
#   i386-namespace.sh COMMAND [ARGS...]   run COMMAND there; its exit status
#   i386-namespace.sh --check             exit 0 when the namespace can be
#                                         made and the 32-bit loader runs in it
#
# Where the kernel runs 32-bit code, or when already inside such a namespace,
# COMMAND simply runs.  Otherwise COMMAND runs in a private user and mount
# namespace that mounts a binfmt_misc instance of its own (Linux 6.7 or
# newer) and registers qemu-i386 (scripts/qemu-i386.sh) there as the
# handler of i386 ELF programs.  The machine's own registrations are not
# touched, and the namespace ends with its last process.
#
# Inside, the caller's user is mapped to root (as root, root stays root), so
# files keep their owners; ZET_I386_NAMESPACE is set to the emulator's path.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
loader=/usr/lib/wine/wine

# i386 ELF executables and shared objects (e_ident class 1, data 1; e_type
# 2 or 3; e_machine 3).  F: the emulator is opened now, so it is found
# whatever the program's root or mount view later.
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

if [ "${1:-}" = --inside ]; then
  # Second stage, in the new namespaces.
  qemu=$2
  shift 2
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  printf ':zet-i386:M::%s:%s:%s:F' "$magic" "$mask" "$qemu" >/proc/sys/fs/binfmt_misc/register
  export ZET_I386_NAMESPACE="$qemu"
  exec "$@"
fi

loader_runs() { [ -x "$loader" ] && "$loader" --version >/dev/null 2>&1; }

enter() {  # command... : run it in the namespace, return its status
  local qemu pid status
  qemu=$(bash "$here/qemu-i386.sh") || { echo "i386-namespace: no qemu-i386 of version 8 or newer" >&2; return 1; }
  # unshare ignores SIGTERM and SIGINT while it waits for the command, so
  # they are passed on from here: unshare is killed, and its --kill-child
  # hands the command the SIGTERM (a test ending the program it started).
  unshare --user --map-root-user --mount --kill-child=TERM \
    bash "$here/i386-namespace.sh" --inside "$qemu" "$@" &
  pid=$!
  trap 'kill -KILL "$pid" 2>/dev/null; trap - TERM INT HUP; { wait "$pid"; } 2>/dev/null; exit 143' TERM INT HUP
  set +e
  wait "$pid"
  status=$?
  set -e
  return "$status"
}

if [ "${1:-}" = --check ]; then
  if [ -n "${ZET_I386_NAMESPACE:-}" ]; then
    loader_runs
    exit
  fi
  command -v unshare >/dev/null || exit 1
  enter "$loader" --version >/dev/null 2>&1
  exit
fi

[ $# -gt 0 ] || { echo "usage: i386-namespace.sh COMMAND [ARGS...] | --check" >&2; exit 2; }
if [ -n "${ZET_I386_NAMESPACE:-}" ] || loader_runs; then
  exec "$@"
fi
enter "$@"
exit
