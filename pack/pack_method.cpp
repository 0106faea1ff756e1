#include "pack/pack_method.h"

#include <cstring>
#include <vector>

#include "pack/filter_encoder.h"
#include "pack/lz_encoder.h"
#include "pack/pack_format.h"
#include "pack/ppm_encoder.h"

namespace {

// LZ: the encoder streams; its packed bytes are handed on after every piece.
// With filters, each piece is looked at for x86 code and fixed-width
// records, and the pixel rows of a bitmap file for the image filter; the blocks worth it are transformed here and announced to the
// decoder by filter records, which undo the transform on output.
class LzMethod : public PackMethod {
 public:
  LzMethod(int level, bool filters) : level(level), filters(filters), encoder(level) { ForgetFilters(); }
  uint8_t MethodByte() const override { return static_cast<uint8_t>(kPackMethodStore + level); }
  uint16_t DictionaryFlags() const override { return kPackFileDictionary4M; }
  // Incompressible data grows by its block and table overhead only.
  int64_t PackedBound(int64_t unpacked) const override { return unpacked + unpacked / 8 + 65536; }
  bool Begin(bool solid, int64_t, PackSink* to) override {
    sink = to;
    encoder.Begin(solid);
    // A solid entry keeps the decoder's defined filters; a fresh one has none.
    if (!solid || firstEntry) ForgetFilters();
    firstEntry = false;
    entryPos = 0;
    hasImage = false;
    return true;
  }
  bool Feed(const uint8_t* data, int64_t size) override {
    if (filters && size > 0) data = Filter(data, static_cast<size_t>(size));
    entryPos += static_cast<uint64_t>(size);
    return Pass(data, size, false);
  }
  bool End() override { return Pass(nullptr, 0, true); }

 private:
  void ForgetFilters() {
    for (int& n : numbers) n = -1;
    defined = 0;
  }

  // Returns the piece with its chosen blocks transformed (in `work`), or
  // the piece itself when nothing is filtered.
  const uint8_t* Filter(const uint8_t* data, size_t size) {
    blocks.clear();
    if (entryPos == 0) hasImage = PackFindBitmap(data, size, &image);
    PackChooseFilters(data, size, entryPos, &blocks, hasImage ? &image : nullptr);
    if (blocks.empty()) return data;
    work.assign(data, data + size);
    for (const PackFilterBlock& b : blocks) {
      PackFilterRecord r;
      r.hasNumber = true;
      int& number = numbers[b.type & 7];
      bool fresh = number < 0;
      r.number = static_cast<uint32_t>((fresh ? defined : number) + 1);
      if (fresh) r.program = &PackStandardProgram(b.type);
      r.start = 0;
      r.hasLength = true;
      r.length = b.size;
      bool channelled = b.type == kPackFilterDelta || b.type == kPackFilterAudio;
      bool rgb = b.type == kPackFilterRgb;
      if (channelled) {
        r.registerMask = 1;
        r.registers[0] = b.channels;
      } else if (rgb) {
        r.registerMask = 3;
        r.registers[0] = b.channels + 3;
        r.registers[1] = b.posR;
      } else if (b.type != kPackFilterE8 && b.type != kPackFilterE8E9) {
        continue;  // only the transforms chosen above are produced here
      }
      uint8_t flags = PackFilterRecordBody(r, &body);
      if (!encoder.AddFilterRecord(b.offset, flags, body.data(), static_cast<uint32_t>(body.size()))) continue;
      if (fresh) number = defined++;
      uint8_t* p = work.data() + (b.offset - entryPos);
      if (channelled || rgb) {
        scratch.resize(b.size);
        if (rgb)
          PackRgbEncode(p, b.size, b.channels, b.posR, scratch.data());
        else if (b.type == kPackFilterDelta)
          PackDeltaEncode(p, b.size, b.channels, scratch.data());
        else
          PackAudioEncode(p, b.size, b.channels, scratch.data());
        std::memcpy(p, scratch.data(), b.size);
      } else {
        // The decoder passes the block's position in the entry as its offset.
        PackX86Encode(p, b.size, static_cast<uint32_t>(b.offset), b.type == kPackFilterE8E9);
      }
    }
    return work.data();
  }

  bool Pass(const uint8_t* data, int64_t size, bool final) {
    packed.clear();
    encoder.Encode(data, static_cast<size_t>(size), final, &packed);
    return packed.empty() || sink->Put(packed.data(), static_cast<int64_t>(packed.size()));
  }

  int level;
  bool filters;
  bool firstEntry = true;
  LzEncoder encoder;
  std::vector<uint8_t> packed, work, body, scratch;
  std::vector<PackFilterBlock> blocks;
  int numbers[8];  // filter number of each type in the decoder, -1 when not defined
  int defined = 0;
  uint64_t entryPos = 0;
  PackImageLayout image;  // the pixel rows of a bitmap entry, when hasImage
  bool hasImage = false;
  PackSink* sink = nullptr;
};

// PPM: one block per entry, so the entry is gathered first and coded at End.
class PpmMethod : public PackMethod {
 public:
  PpmMethod(const PpmOptions& options, uint8_t methodByte) : encoder(options), methodByte(methodByte) {}
  uint8_t MethodByte() const override { return methodByte; }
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
  uint8_t methodByte;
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

void PackPpmParameters(const PackMethodSettings& settings, int* order, int* megabytes) {
  // Higher orders find longer repeats in text; the model needs memory in
  // proportion, or it restarts often and forgets.
  static const int kOrders[kPackMaxLevel + 1] = {5, 5, 6, 8, 12, 16};
  static const int kMegabytes[kPackMaxLevel + 1] = {16, 16, 32, 64, 128, 256};
  int level = settings.level < 1 ? 1 : settings.level > kPackMaxLevel ? kPackMaxLevel : settings.level;
  *order = settings.ppmOrder > 0 ? settings.ppmOrder : kOrders[level];
  *megabytes = settings.ppmMegabytes > 0 ? settings.ppmMegabytes : kMegabytes[level];
}

PackMethod* PackCreateMethod(const PackMethodSettings& settings) {
  if (settings.level <= 0) return new PackStoreMethod;
  int level = settings.level > kPackMaxLevel ? kPackMaxLevel : settings.level;
  switch (settings.kind) {
    case kPackMethodKindStore:
      return new PackStoreMethod;
    case kPackMethodKindLz:
    case kPackMethodKindAuto:
      return new LzMethod(level, settings.filters);
    case kPackMethodKindPpm: {
      PpmOptions options;
      PackPpmParameters(settings, &options.order, &options.memoryMegabytes);
      return new PpmMethod(options, static_cast<uint8_t>(kPackMethodStore + level));
    }
    default:
      return nullptr;
  }
}

PackMethod* PackCreateMethod(PackMethodKind kind, bool filters) {
  switch (kind) {
    case kPackMethodKindStore:
      return new PackStoreMethod;
    case kPackMethodKindLz:
      return new LzMethod(LzEncoder::kDefaultLevel, filters);
    case kPackMethodKindPpm:
      return new PpmMethod(PpmOptions(), kPackMethodBest);
    default:
      return nullptr;
  }
}
