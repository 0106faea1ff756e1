#!/usr/bin/env bash
# The 32-bit Wine loader started through scripts/i386-namespace.sh: what
# ZET_WINE names where the kernel cannot run the loader itself.  Each call
# gets a namespace of its own; the programs it starts live in it.
exec bash "$(dirname "$0")/i386-namespace.sh" /usr/lib/wine/wine "$@"
