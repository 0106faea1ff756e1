// The compression step of the writer: an entry's bytes pass through one
// method, which hands its packed bytes on to a sink (encryption and the
// volume writer).  Store is built in; the LZ and PPM encoders plug in here.
#pragma once
#include <cstdint>

// Receives packed bytes.
struct PackSink {
  virtual ~PackSink() {}
  virtual bool Put(const uint8_t* data, int64_t size) = 0;
};

enum PackMethodKind {
  kPackMethodKindStore = 0,
  kPackMethodKindLz = 1,
  kPackMethodKindPpm = 2,
  // PPM for entries that read as text, LZ for the others (chosen per entry
  // by the parallel writer; elsewhere it means LZ).
  kPackMethodKindAuto = 3,
};

// Compression levels: 0 stores, 1 is the fastest, 5 the strongest.  The
// level picks the LZ parser and match search, and the PPM model order and
// memory (PackPpmParameters); the header's method byte is 0x30 + level.
const int kPackMinLevel = 0;
const int kPackMaxLevel = 5;
const int kPackDefaultLevel = 3;

struct PackMethodSettings {
  PackMethodKind kind = kPackMethodKindStore;
  int level = kPackDefaultLevel;
  bool filters = true;  // let the LZ coder use the standard filters where they pay
  int ppmOrder = 0;       // 2 to 64; 0: the level's
  int ppmMegabytes = 0;   // model memory, 1 to 256; 0: the level's
};

// The PPM model order and memory for the settings.
void PackPpmParameters(const PackMethodSettings& settings, int* order, int* megabytes);

struct PackMethod {
  virtual ~PackMethod() {}
  // The header's method byte (0x30 stored, 0x31..0x35 compressed) and
  // dictionary bits.
  virtual uint8_t MethodByte() const = 0;
  virtual uint16_t DictionaryFlags() const = 0;
  // An upper bound of the packed size of `unpacked` bytes; it decides
  // whether the header needs its 64-bit size fields.
  virtual int64_t PackedBound(int64_t unpacked) const = 0;
  // Starts an entry of `unpackedSize` bytes.  solid: continue the state left
  // by the previous entry.  Packed bytes go to sink until End returns.
  virtual bool Begin(bool solid, int64_t unpackedSize, PackSink* sink) = 0;
  virtual bool Feed(const uint8_t* data, int64_t size) = 0;
  // Flushes the entry: its packed data ends on a byte boundary.
  virtual bool End() = 0;
};

// The stored method: packed bytes are the entry's bytes.
class PackStoreMethod : public PackMethod {
 public:
  uint8_t MethodByte() const override;
  uint16_t DictionaryFlags() const override;
  int64_t PackedBound(int64_t unpacked) const override;
  bool Begin(bool solid, int64_t unpackedSize, PackSink* sink) override;
  bool Feed(const uint8_t* data, int64_t size) override;
  bool End() override;

 private:
  PackSink* sink = nullptr;
};

// The method of the settings (level 0 and kind store: stored); null when
// that encoder is not available.  The caller owns the result.
PackMethod* PackCreateMethod(const PackMethodSettings& settings);
// The method of a kind at the default level, PPM with order 6 and 64 MB.
// filters: let the encoder use the standard filters where they pay.
PackMethod* PackCreateMethod(PackMethodKind kind, bool filters);
