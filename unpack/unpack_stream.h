// UnpackStream: what the decoders see of the world.  They read an entry's
// packed bytes through ReadPacked and hand its unpacked bytes on through
// WriteUnpacked; where the bytes come from (an archive file, decrypted,
// across volumes) and where they go is the implementation's business.
#pragma once
#include <cstdint>

class UnpackStream {
 public:
  // Bytes placed at destination (at most count), 0 at the end of the packed
  // data, -1 on a read error.  Callers give room for count rounded up to a
  // whole 16-byte block (encrypted data is decrypted in place by blocks).
  virtual int ReadPacked(uint8_t* destination, int count) = 0;
  // size unpacked bytes, in order.
  virtual void WriteUnpacked(const uint8_t* data, uint32_t size) = 0;

 protected:
  // Never deleted through this interface.
  ~UnpackStream() {}
};
