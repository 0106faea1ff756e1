#!/usr/bin/env python3
"""make_payload.py DIR MEGABYTES: writes the same files of about that size
every time (a seeded generator): text, tables, program code, pictures,
sound and noise, so that the LZ coder, its filters and the PPM coder all
have work, in several folders and files of 256 KB to 6 MB."""
import array
import itertools
import os
import random
import sys


def main():
    out, megabytes = sys.argv[1], int(sys.argv[2])
    rng = random.Random(20240611)
    syllables = ["ka", "lo", "mi", "ne", "ru", "sa", "to", "vi", "ze", "an", "or", "el", "ist", "ung", "er", "qu"]
    words = ["".join(rng.choice(syllables) for _ in range(rng.randint(1, 4))) for _ in range(3000)]
    cumulative = list(itertools.accumulate(1.0 / (i + 1) for i in range(len(words))))

    def text(size):  # words of a skewed vocabulary in sentences of 4 to 16
        picked = rng.choices(words, cum_weights=cumulative, k=size // 5 + 16)
        ends = rng.choices((" ", " ", " ", " ", " ", " ", " ", " ", ", ", ".\r\n"), k=len(picked))
        return "".join(w + e for w, e in zip(picked, ends)).encode()[:size]

    def steps(count, spread):  # small random steps, spread values 0..spread-1
        return [b % spread for b in rng.randbytes(count)]

    def tables(size):  # little-endian records: a growing key, an index, flags, padding
        n = size // 16
        keys = itertools.accumulate(steps(n, 41))
        flags = [(0, 1, 2, 0xFFFF)[b & 3] for b in rng.randbytes(n)]
        a = array.array("I")
        for i, (k, f) in enumerate(zip(keys, flags)):
            a.extend((k & 0xFFFFFFFF, i, f, 0x20202020))
        return a.tobytes()[:size]

    def code(size):  # short instructions and calls to nearby targets
        ops = (b"\x55\x8b\xec", b"\x8b\x45\x08", b"\x83\xc4\x04", b"\x33\xc0", b"\xc3\x90")
        parts = []
        n = 0
        for b, t in zip(rng.randbytes(size // 3), rng.randbytes(size // 3)):
            if b < 77:
                piece = b"\xe8" + (((t - 128) * 300) & 0xFFFFFFFF).to_bytes(4, "little")
            else:
                piece = ops[b % 5]
            parts.append(piece)
            n += len(piece)
            if n >= size:
                break
        return b"".join(parts)[:size]

    def picture(size, width=1024):  # smooth 24-bit pixels with a little noise
        rows = []
        for y in range(size // (3 * width) + 1):
            noise = rng.randbytes(width)
            rows.append(bytes(itertools.chain.from_iterable(
                (((x + y) >> 2) & 255, (x * y >> 10) & 255, (x // 3 + (noise[x] & 3)) & 255) for x in range(width))))
        return b"".join(rows)[:size]

    def sound(size):  # a slow random walk of 16-bit samples
        walk = itertools.accumulate(s - 128 for s in rng.randbytes(size // 2))
        return array.array("H", (v & 0xFFFF for v in walk)).tobytes()

    total = megabytes << 20
    plan = [("text", text, 0.40), ("tables", tables, 0.20), ("code", code, 0.12),
            ("pictures", picture, 0.10), ("sound", sound, 0.10), ("noise", rng.randbytes, 0.08)]
    for folder, make, share in plan:
        os.makedirs(os.path.join(out, folder), exist_ok=True)
        left, k = int(total * share), 0
        while left > 0:
            size = min(left, rng.randint(1 << 18, 6 << 20))
            with open(os.path.join(out, folder, "part%02d.dat" % k), "wb") as f:
                f.write(make(size))
            left -= size
            k += 1
    open(os.path.join(out, "empty.txt"), "wb").close()


main()
