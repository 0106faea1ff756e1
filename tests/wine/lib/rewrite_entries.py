#!/usr/bin/env python3
"""rewrite_entries.py INSTALLER START SPEC.json

Rewrites file headers of the (stored, unencrypted, not solid) archive that
starts at offset START of INSTALLER, in place, for what zetpack on Linux
does not write: narrow-only names in a given OEM code page, the host system
Windows with any attributes, chosen times with fractions, and a folder entry
after its contents.  SPEC is a list of objects:

  {"name": "stored ASCII name",          which entry (as zetpack stored it)
   "narrow": "hex bytes",                new name field, without Unicode form
   "host": 2, "attributes": 33,          host system and attributes
   "modified"|"created"|"accessed": [Y, M, D, h, m, s, fraction in 100 ns],
   "last": true}                         move the entry just before the end

Header CRCs and sizes are recomputed; packed data is copied as it is.
"""
import json
import struct
import sys
import zlib

MARKER = b"Zet!\x1a\x07\x00"


def dos_time(t):
    y, mo, d, h, mi, s = t[:6]
    return (s // 2) | (mi << 5) | (h << 11) | (d << 16) | (mo << 21) | ((y - 1980) << 25)


def ext_times(spec):
    flags, body = 0, b""
    for index, key in enumerate(("modified", "created", "accessed")):
        t = spec.get(key)
        if t is None:
            continue
        flags |= (8 | (4 if t[5] % 2 else 0) | 3) << (4 * (3 - index))
        if key != "modified":
            body += struct.pack("<I", dos_time(t))
        body += struct.pack("<I", t[6])[:3]
    return struct.pack("<H", flags) + body if flags else b""


def rebuild(header, spec):
    flags = struct.unpack_from("<H", header, 3)[0]
    fixed = bytearray(header[7:32])
    pos = 32
    high = b""
    if flags & 0x0100:
        high = header[32:40]
        pos = 40
    name_length = struct.unpack_from("<H", header, 26)[0]
    name = header[pos:pos + name_length]
    pos += name_length
    salt = header[pos:pos + 8] if flags & 0x0400 else b""
    times = header[pos + len(salt):] if flags & 0x1000 else b""
    if "narrow" in spec:
        name = bytes.fromhex(spec["narrow"])
        flags &= ~0x0200
    if "host" in spec:
        fixed[15 - 7] = spec["host"]
    if "attributes" in spec:
        struct.pack_into("<I", fixed, 28 - 7, spec["attributes"])
    if any(k in spec for k in ("modified", "created", "accessed")):
        if "modified" in spec:
            struct.pack_into("<I", fixed, 20 - 7, dos_time(spec["modified"]))
        times = ext_times(spec)
        flags = flags | 0x1000 if times else flags & ~0x1000
    struct.pack_into("<H", fixed, 26 - 7, len(name))
    body = bytes(fixed) + high + name + salt + times
    size = 7 + len(body)
    rest = bytes([0x74]) + struct.pack("<HH", flags, size) + body
    return struct.pack("<H", zlib.crc32(rest) & 0xFFFF) + rest


def main():
    path, start, specs = sys.argv[1], int(sys.argv[2]), json.load(open(sys.argv[3]))
    data = open(path, "rb").read()
    at = data.index(MARKER, start)
    main_size = struct.unpack_from("<H", data, at + 7 + 5)[0]
    pos = at + 7 + main_size
    blocks, last = [], []
    while pos < len(data):
        kind, flags, size = struct.unpack_from("<BHH", data, pos + 2)
        header = data[pos:pos + size]
        if kind == 0x7B:
            break
        extra = 0
        if kind in (0x74, 0x7A):
            extra = struct.unpack_from("<I", header, 7)[0]
            if flags & 0x0100:
                extra += struct.unpack_from("<I", header, 32)[0] << 32
        elif flags & 0x8000:
            extra = struct.unpack_from("<I", header, 7)[0]
        payload = data[pos + size:pos + size + extra]
        pos += size + extra
        spec = None
        if kind == 0x74:
            name_length = struct.unpack_from("<H", header, 26)[0]
            name_at = 40 if flags & 0x0100 else 32
            stored = header[name_at:name_at + name_length]
            spec = next((s for s in specs if s["name"].encode() == stored), None)
        if spec is not None:
            header = rebuild(header, spec)
        (last if spec is not None and spec.get("last") else blocks).append(header + payload)
    out = data[:at + 7 + main_size] + b"".join(blocks + last) + data[pos:]
    open(path, "wb").write(out)


main()
