// Round trips: the LZ encoder's streams decoded by the Unpacker.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/memory_unpack_io.h"
#include "pack/lz_encoder.h"
#include "unpack/unpacker.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes Pack(LzEncoder* encoder, const Bytes& data, bool solid, size_t piece = 0) {
  Bytes out;
  encoder->Begin(solid);
  if (piece == 0) piece = data.size() + 1;
  size_t at = 0;
  do {
    size_t n = std::min(piece, data.size() - at);
    encoder->Encode(data.data() + at, n, at + n == data.size(), &out);
    at += n;
  } while (at < data.size());
  return out;
}

// A decoder with its memory input; entries are decoded one after another.
struct Decoder {
  MemoryUnpackIO io;
  Unpacker unpacker{&io};
  Decoder() { unpacker.InitWindow(); }
  Bytes Unpack(const Bytes& packed, int64_t size, bool solid, size_t chunk = size_t(1) << 30) {
    io.SetInput(packed.data(), packed.size());
    io.chunk = chunk;
    io.output.clear();
    unpacker.destSize = size;
    unpacker.Decode(29, solid);
    return io.output;
  }
};

uint32_t rngState = 12345;
uint32_t Random() {
  rngState = rngState * 1103515245u + 12345u;
  return rngState >> 8;
}

Bytes RandomBytes(size_t n) {
  Bytes b(n);
  for (auto& x : b) x = uint8_t(Random());
  return b;
}

// Words with a skewed distribution: compresses like prose.
Bytes TextLike(size_t n, uint32_t seed) {
  static const char* words[] = {"the ", "of ", "and ", "license ", "software ", "copy ", "to ", "in ",
                                "a ", "is ", "that ", "for ", "distribute ", "program ", "work ",
                                "any ", "you ", "under ", "terms ", "source ", "code ", "with ", "\n"};
  rngState = seed;
  Bytes b;
  while (b.size() < n) {
    uint32_t r = Random() % 1000;
    const char* w = words[(r * r / 1000) % (sizeof(words) / sizeof(words[0]))];
    b.insert(b.end(), w, w + strlen(w));
  }
  b.resize(n);
  return b;
}

TEST(LzRoundTrip, Basic) {
  LzEncoder encoder;
  Decoder decoder;
  for (const Bytes& data : {Bytes(), Bytes{'a'}, Bytes(1000, 'x'), TextLike(100000, 1), RandomBytes(50000)}) {
    Bytes packed = Pack(&encoder, data, false);
    EXPECT_EQ(decoder.Unpack(packed, int64_t(data.size()), false), data) << data.size();
  }
}

}  // namespace
