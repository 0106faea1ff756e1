#!/usr/bin/env bash
# An installer with an identity of its own: zetpack --icon, --picture,
# --version-info and --admin.  It installs silently with identical files,
# and wrestool (icoutils, a reader independent of ours) reads back the icon
# images, the picture, the version strings and the manifest as given.
source "$(dirname "$0")/lib/common.sh"
command -v wrestool >/dev/null || { echo "SKIP: wrestool (icoutils) is not installed"; exit 77; }

payload="$ZET_WORK/payload"
mkdir -p "$payload/docs"
echo "the program" >"$payload/app.txt"
head -c 200000 /dev/urandom >"$payload/docs/data.bin"

# An icon (16 and 32 px bitmaps with alpha, a 48 px PNG) and a 24-bit
# picture, drawn here so that they differ from the module's own.
python3 - "$ZET_WORK" <<'PY'
import struct, sys, zlib
out = sys.argv[1]
def bitmap(size, rgb):
    pixels = b''.join(bytes((rgb[2], rgb[1], rgb[0], 255 if (x + y) % 5 else 128))
                      for y in range(size) for x in range(size))
    mask = bytes(((size + 31) // 32) * 4 * size)
    return struct.pack('<IiiHHIIiiII', 40, size, 2 * size, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0) + pixels + mask
def png(size):
    raw = b''.join(b'\0' + bytes((200, 40, x * 5 % 256, 255)) * size for x in range(size))
    chunk = lambda k, d: struct.pack('>I', len(d)) + k + d + struct.pack('>I', zlib.crc32(k + d))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))
images = [(16, bitmap(16, (200, 30, 30))), (32, bitmap(32, (30, 160, 30))), (48, png(48))]
ico = struct.pack('<HHH', 0, 1, len(images))
offset = 6 + 16 * len(images)
for size, blob in images:
    ico += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(blob), offset)
    offset += len(blob)
ico += b''.join(blob for _, blob in images)
open(out + '/own.ico', 'wb').write(ico)
w, h = 70, 230
row = b''.join(bytes((x * 3 % 256, 90, 200)) for x in range(w)) + bytes((-3 * w) % 4)
pixels = row * h
info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(pixels), 0, 0, 0, 0)
open(out + '/own.bmp', 'wb').write(struct.pack('<2sIHHI', b'BM', 54 + len(pixels), 0, 0, 54) + info + pixels)
PY

dest="$ZET_WORK/dest"
printf 'Title=Own identity\nPath=%s\n' "$(zet_winpath "$dest")" >"$ZET_WORK/script.txt"
exe="$ZET_WORK/own-identity.exe"
zet_check "zetpack makes the installer" "$ZET_NATIVE_BIN/zetpack" a -z "$ZET_WORK/script.txt" \
  --sfx "$(zet_module)" --icon "$ZET_WORK/own.ico" --picture "$ZET_WORK/own.bmp" \
  --version-info "ProductName=Own Product, with a comma" --version-info "CompanyName=Example Ltd." \
  --version-info "FileDescription=Own Product setup" --version-info FileVersion=2.5.0.17 \
  --version-info "ProductVersion=2.5 (preview)" --version-info "LegalCopyright=© 2024 Example Ltd." \
  --admin "$exe" -C "$payload" .
[ -f "$exe" ] || zet_fail "no installer made"

# Read back with wrestool, compared with what was given.
zet_check "icon, picture, version and manifest read back as given" python3 - "$exe" "$ZET_WORK" <<'PY'
import struct, subprocess, sys
exe, work = sys.argv[1], sys.argv[2]
def raw(kind, name):
    return subprocess.run(['wrestool', '-x', '--raw', '--type=%d' % kind, '--name=%d' % name, exe],
                          check=True, capture_output=True).stdout
bad = []
ico = open(work + '/own.ico', 'rb').read()
group = raw(14, 100)
count = struct.unpack_from('<H', ico, 4)[0]
if struct.unpack_from('<H', group, 4)[0] != count:
    bad.append('icon group has %d images' % struct.unpack_from('<H', group, 4)[0])
for k in range(count):
    w, h, c, r, planes, bits, length, offset = struct.unpack_from('<BBBBHHII', ico, 6 + 16 * k)
    gw, gh, gc, gr, gplanes, gbits, glength, gid = struct.unpack_from('<BBBBHHIH', group, 6 + 14 * k)
    if (w, h, c, planes, bits, length) != (gw, gh, gc, gplanes, gbits, glength):
        bad.append('icon entry %d differs' % k)
    if raw(3, gid) != ico[offset:offset + length]:
        bad.append('icon image %d differs' % k)
if raw(2, 101) != open(work + '/own.bmp', 'rb').read()[14:]:
    bad.append('picture differs')
block = raw(16, 1)
sys.path.insert(0, sys.path[0] if sys.path[0] else '.')
strings = {}
def sz(pos):
    end = pos
    while block[end:end + 2] != b'\0\0':
        end += 2
    return block[pos:end].decode('utf-16-le'), end + 2
def node(pos):
    length, vlen, kind = struct.unpack_from('<HHH', block, pos)
    key, p = sz(pos + 6)
    return length, vlen, key, (p + 3) & ~3
length, vlen, key, value = node(0)
fixed = struct.unpack_from('<13I', block, value)
if fixed[0] != 0xFEEF04BD or fixed[2:4] != (0x00020005, 0x00000011):
    bad.append('fixed file version %08x.%08x' % fixed[2:4])
pos = (value + vlen + 3) & ~3
while pos < length:
    clen, _, ckey, cval = node(pos)
    if ckey == 'StringFileInfo':
        tlen, _, _, s = node(cval)
        while s < cval + tlen:
            n, count, name, v = node(s)
            strings[name] = block[v:v + 2 * count].decode('utf-16-le').rstrip('\0')
            s = (s + n + 3) & ~3
    pos = (pos + clen + 3) & ~3
want = {'ProductName': 'Own Product, with a comma', 'CompanyName': 'Example Ltd.',
        'FileDescription': 'Own Product setup', 'FileVersion': '2.5.0.17',
        'ProductVersion': '2.5 (preview)', 'LegalCopyright': '\u00a9 2024 Example Ltd.'}
if strings != want:
    bad.append('version strings %r' % strings)
manifest = raw(24, 1).decode()
if 'level="requireAdministrator"' not in manifest or 'asInvoker' in manifest:
    bad.append('manifest does not require administrator rights')
for b in bad:
    print('FAIL: ' + b)
sys.exit(1 if bad else 0)
PY
zet_check "objdump reads the rewritten headers" bash -c \
  "objdump -p '$exe' 2>/dev/null | grep -q 'Resource Directory' || x86_64-w64-mingw32-objdump -p '$exe' | grep -q 'Resource Directory'"

zet_run "$exe" /s
zet_expect_eq "exit code of the silent install" 0 "$ZET_STATUS"
zet_check "files installed identical" diff -r "$payload" "$dest"
zet_done
