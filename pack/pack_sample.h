// Quick looks at a piece of an entry that steer the compressor: whether it
// is worth compressing at all, and whether it reads as text (which the PPM
// model codes better than LZ).  Both look at a few small samples, so they
// cost next to nothing beside the compression they save or choose.
#pragma once
#include <cstddef>
#include <cstdint>

// True when samples of the data show neither a skewed byte distribution
// nor repeated strings: random or already compressed data, which LZ and
// PPM would only grow.  Pieces under 1 KB are never judged incompressible
// (the compressor's result decides for them).
bool PackLooksIncompressible(const uint8_t* data, size_t size);

// True when the data reads as text: no zero bytes and almost no control
// characters besides tab, line feed, carriage return, form feed and escape.
// Bytes 0x80 to 0xFF count as text (UTF-8 and the code pages).
bool PackLooksLikeText(const uint8_t* data, size_t size);
