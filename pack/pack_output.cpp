/*
 * Implements the volume outputs and entry inputs declared in the header, over disk files and over
 * heap memory. A file store creates each volume as a DiskFile and keeps every one it made, up to
 * 4096, so Discard can remove them all after a failure, whether still open or already closed. A
 * memory store keeps growable byte blocks under the volume names. Disk reads and writes are split
 * into pieces of at most 1 GB to fit DiskFile's 32-bit counts.
 */
#include "pack/pack_output.h"

#include <cstring>
#include "base/memory.h"

// ---- Disk ------------------------------------------------------------------

bool PackFileOutput::Write(const void* data, int64_t size) {
  // DiskFile writes 32-bit counts; a failed write that the user does not
  // retry ends the process with the write-error code.
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    uint32_t n = size > (1 << 30) ? (1u << 30) : static_cast<uint32_t>(size);
    file.Write(p, n);
    p += n;
    size -= n;
  }
  return true;
}

bool PackFileOutput::Seek(int64_t position) { return file.Seek(position, DiskFile::SeekBegin); }

int64_t PackFileOutput::ReadBack(int64_t position, void* buffer, int64_t size) {
  // The current position is saved and restored afterwards, so a later Write continues where the
  // writer left off. A short count means the file ended or a read failed.
  int64_t back = file.Tell();
  if (!file.Seek(position, DiskFile::SeekBegin)) return -1;
  int64_t total = 0;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  while (total < size) {
    int32_t want = size - total > (1 << 30) ? (1 << 30) : static_cast<int32_t>(size - total);
    int32_t got = file.Read(p + total, want);
    if (got <= 0) break;
    total += got;
  }
  file.Seek(back, DiskFile::SeekBegin);
  return total;
}

bool PackFileOutput::Close() {
  if (!file.IsOpen()) return true;
  // A closed file stays on disk: the object no longer deletes it.
  file.createdHere = false;
  return file.Close();
}

PackFileStore::PackFileStore() : count(0) {}

PackFileStore::~PackFileStore() {
  for (int i = 0; i < count; i++) delete outputs[i];
}

PackOutput* PackFileStore::Create(const char* name, const WChar* wideName) {
  if (count >= kMaxVolumes) return nullptr;
  PackFileOutput* out = new PackFileOutput;
  if (!out->file.Create(name, wideName)) {
    delete out;
    return nullptr;
  }
  outputs[count++] = out;
  return out;
}

void PackFileStore::Discard() {
  for (int i = 0; i < count; i++) {
    DiskFile& f = outputs[i]->file;
    if (f.IsOpen()) {
      // Both flags are forced on because Close cleared createdHere, and CloseAndDelete must still
      // remove the file.
      f.createdHere = true;
      f.allowDelete = true;
      f.CloseAndDelete();
    } else {
      // A closed volume is deleted by name; the wide name is passed only when it is non-empty.
      DeleteByName(f.name, f.wideName[0] ? f.wideName : nullptr);
    }
  }
}

bool PackFileInput::Open(const char* name, const WChar* wideName) {
  if (!file.Open(name, wideName)) return false;
  file.reportErrors = false;
  return true;
}

int64_t PackFileInput::Read(void* buffer, int64_t size) {
  // One read of at most 1 GB, so it may return fewer bytes than asked.
  int32_t want = size > (1 << 30) ? (1 << 30) : static_cast<int32_t>(size);
  return file.Read(buffer, want);
}

// ---- Memory ----------------------------------------------------------------

PackMemoryInput::PackMemoryInput(const void* data, int64_t size)
    : data(static_cast<const uint8_t*>(data)), size(size), position(0) {}

int64_t PackMemoryInput::Read(void* buffer, int64_t count) {
  // Clamped to what remains: at the end it returns 0, which marks the end of the input.
  int64_t n = size - position < count ? size - position : count;
  if (n > 0) std::memcpy(buffer, data + position, static_cast<size_t>(n));
  position += n;
  return n;
}

PackMemoryOutput::PackMemoryOutput()
    : bytes(nullptr), size(0), capacity(0), position(0), closed(false) {
  name[0] = 0;
}

PackMemoryOutput::~PackMemoryOutput() { MemFree(bytes); }

bool PackMemoryOutput::Write(const void* data, int64_t count) {
  if (closed) return false;
  int64_t end = position + count;
  if (end > capacity) {
    // Grows by half plus 4096 bytes, for example 0 to 4096 and 4096 to 10240, or straight to `end`
    // when that is larger.
    int64_t grown = capacity + capacity / 2 + 4096;
    if (grown < end) grown = end;
    uint8_t* moved = static_cast<uint8_t*>(MemRealloc(bytes, static_cast<size_t>(grown)));
    if (moved == nullptr) return false;
    bytes = moved;
    capacity = grown;
  }
  // After a Seek past the end, the gap between the old size and the position reads back as zeros,
  // as in a file.
  if (position > size) std::memset(bytes + size, 0, static_cast<size_t>(position - size));
  std::memcpy(bytes + position, data, static_cast<size_t>(count));
  position = end;
  if (end > size) size = end;
  return true;
}

bool PackMemoryOutput::Seek(int64_t to) {
  if (to < 0) return false;
  position = to;
  return true;
}

int64_t PackMemoryOutput::ReadBack(int64_t from, void* buffer, int64_t count) {
  // Starting exactly at `size` yields 0 bytes rather than an error.
  if (from < 0 || from > size) return -1;
  int64_t n = size - from < count ? size - from : count;
  std::memcpy(buffer, bytes + from, static_cast<size_t>(n));
  return n;
}

bool PackMemoryOutput::Close() {
  closed = true;
  return true;
}

PackMemoryStore::PackMemoryStore() : count(0) {}

PackMemoryStore::~PackMemoryStore() {
  for (int i = 0; i < count; i++) delete outputs[i];
}

PackOutput* PackMemoryStore::Create(const char* name, const WChar*) {
  if (count >= kMaxVolumes) return nullptr;
  PackMemoryOutput* out = new PackMemoryOutput;
  // Names longer than 1023 characters are truncated; the terminator is always set.
  std::strncpy(out->name, name, sizeof out->name - 1);
  out->name[sizeof out->name - 1] = 0;
  outputs[count++] = out;
  return out;
}

void PackMemoryStore::Discard() {
  for (int i = 0; i < count; i++) delete outputs[i];
  // Resetting the count lets later Create calls start over at index 0.
  count = 0;
}
