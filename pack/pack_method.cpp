#include "pack/pack_method.h"

#include <vector>

#include "pack/lz_encoder.h"
#include "pack/pack_format.h"
#include "pack/ppm_encoder.h"

namespace {

// LZ: the encoder streams; its packed bytes are handed on after every piece.
class LzMethod : public PackMethod {
 public:
  explicit LzMethod(int level) : level(level), encoder(level) {}
  uint8_t MethodByte() const override { return static_cast<uint8_t>(kPackMethodStore + level); }
  uint16_t DictionaryFlags() const override { return kPackFileDictionary4M; }
  // Incompressible data grows by its block and table overhead only.
  int64_t PackedBound(int64_t unpacked) const override { return unpacked + unpacked / 8 + 65536; }
  bool Begin(bool solid, int64_t, PackSink* to) override {
    sink = to;
    encoder.Begin(solid);
    return true;
  }
  bool Feed(const uint8_t* data, int64_t size) override { return Pass(data, size, false); }
  bool End() override { return Pass(nullptr, 0, true); }

 private:
  bool Pass(const uint8_t* data, int64_t size, bool final) {
    packed.clear();
    encoder.Encode(data, static_cast<size_t>(size), final, &packed);
    return packed.empty() || sink->Put(packed.data(), static_cast<int64_t>(packed.size()));
  }
  int level;
  LzEncoder encoder;
  std::vector<uint8_t> packed;
  PackSink* sink = nullptr;
};

// PPM: one block per entry, so the entry is gathered first and coded at End.
class PpmMethod : public PackMethod {
 public:
  PpmMethod() : encoder(PpmOptions()) {}
  uint8_t MethodByte() const override { return kPackMethodBest; }
  uint16_t DictionaryFlags() const override { return kPackFileDictionary4M; }
  int64_t PackedBound(int64_t unpacked) const override { return unpacked + unpacked / 4 + 65536; }
  bool Begin(bool solid, int64_t unpackedSize, PackSink* to) override {
    sink = to;
    if (!solid) encoder.Reset();
    entry.clear();
    if (unpackedSize > 0 && static_cast<uint64_t>(unpackedSize) < entry.max_size())
      entry.reserve(static_cast<size_t>(unpackedSize));
    return true;
  }
  bool Feed(const uint8_t* data, int64_t size) override {
    entry.insert(entry.end(), data, data + size);
    return true;
  }
  bool End() override {
    std::vector<uint8_t> packed;
    if (!encoder.Compress(entry.data(), entry.size(), &packed)) return false;
    entry.clear();
    entry.shrink_to_fit();
    return packed.empty() || sink->Put(packed.data(), static_cast<int64_t>(packed.size()));
  }

 private:
  PpmEncoder encoder;
  std::vector<uint8_t> entry;
  PackSink* sink = nullptr;
};

}  // namespace

uint8_t PackStoreMethod::MethodByte() const { return kPackMethodStore; }
uint16_t PackStoreMethod::DictionaryFlags() const { return 0; }
int64_t PackStoreMethod::PackedBound(int64_t unpacked) const { return unpacked; }

bool PackStoreMethod::Begin(bool, int64_t, PackSink* to) {
  sink = to;
  return true;
}

bool PackStoreMethod::Feed(const uint8_t* data, int64_t size) { return sink->Put(data, size); }

bool PackStoreMethod::End() { return true; }

PackMethod* PackCreateMethod(PackMethodKind kind, bool) {
  switch (kind) {
    case kPackMethodKindStore:
      return new PackStoreMethod;
    case kPackMethodKindLz:
      return new LzMethod(LzEncoder::kDefaultLevel);
    case kPackMethodKindPpm:
      return new PpmMethod;
    default:
      return nullptr;
  }
}
