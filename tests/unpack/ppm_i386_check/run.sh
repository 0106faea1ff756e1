#!/bin/bash
# Shows that the PPM model decodes identically as 32-bit x86 code: the
# writer's encoder packs inputs natively (64-bit), a freestanding i386 build
# of the decoder (the same model) decodes them under qemu-i386, and the
# outputs are compared.  Needs g++ with -m32 code generation (no 32-bit
# libc needed), ld and qemu-i386.  Usage: run.sh [input file] (default: a
# few MB of text from /usr/share/doc and /usr/share/common-licenses).
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input=${1:-$work/input}
if [ -z "$1" ]; then
  find /usr/share/common-licenses /usr/share/doc -type f ! -name '*.gz' -size -1024k 2>/dev/null | sort |
    xargs cat 2>/dev/null | head -c 3000000 > "$input" || true
fi
g++ -std=c++17 -O2 -I"$root" "$here/encode_native.cpp" "$root/pack/ppm_encoder.cpp" "$root/unpack/ppm_model.cpp" \
  "$root/unpack/ppm_memory.cpp" -o "$work/encode"
flags="-m32 -O2 -std=c++17 -ffreestanding -nostdinc++ -I$here/inc -I$root -fno-exceptions -fno-rtti
  -fno-stack-protector -fno-pic -fno-asynchronous-unwind-tables -fno-threadsafe-statics"
for src in "$here/decode_i386.cpp" "$root/unpack/ppm_decoder.cpp" "$root/unpack/ppm_model.cpp" \
           "$root/unpack/ppm_memory.cpp"; do
  g++ $flags -c "$src" -o "$work/$(basename "$src" .cpp).o"
done
ld -m elf_i386 -static -o "$work/decode32" "$work"/decode_i386.o "$work"/ppm_decoder.o "$work"/ppm_model.o \
  "$work"/ppm_memory.o
status=0
for setting in "2 1" "6 16" "8 4" "16 2" "64 1" "64 64"; do
  set -- $setting
  "$work/encode" "$input" "$1" "$2" > "$work/packed"
  if qemu-i386 "$work/decode32" < "$work/packed" > "$work/output" && cmp -s "$work/output" "$input"; then
    echo "order $1, $2 MB: identical ($(stat -c %s "$work/packed") bytes packed)"
  else
    echo "order $1, $2 MB: DIFFERENT"
    status=1
  fi
done
exit $status
