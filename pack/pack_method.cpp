#include "pack/pack_method.h"
#include "pack/pack_format.h"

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
    default:
      return nullptr;
  }
}
