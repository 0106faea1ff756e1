// Where the writer's bytes go and where an entry's bytes come from: volume
// files on disk (or in memory, for tests), and entry data from a file or a
// memory block.
#pragma once
#include <cstdint>
#include "base/disk_file.h"
#include "platform/platform.h"

// One volume being written.  The writer patches headers it has written
// earlier, so it seeks back within what it wrote; ReadBack serves the
// end-of-archive data CRC.
struct PackOutput {
  virtual ~PackOutput() {}
  virtual bool Write(const void* data, int64_t size) = 0;
  virtual bool Seek(int64_t position) = 0;  // absolute
  virtual int64_t ReadBack(int64_t position, void* buffer, int64_t size) = 0;
  virtual bool Close() = 0;
};

// Creates the volumes by name.  A store keeps every volume it made until the
// writer finishes; Discard removes them all after a failure.
struct PackVolumeStore {
  virtual ~PackVolumeStore() {}
  // Null on failure.  The store owns the output.
  virtual PackOutput* Create(const char* name, const WChar* wideName) = 0;
  virtual void Discard() = 0;
};

// Entry data.
struct PackInput {
  virtual ~PackInput() {}
  // Bytes read (0 at the end), -1 on a read error.
  virtual int64_t Read(void* buffer, int64_t size) = 0;
};

// ---- Disk ------------------------------------------------------------------

class PackFileOutput : public PackOutput {
 public:
  bool Write(const void* data, int64_t size) override;
  bool Seek(int64_t position) override;
  int64_t ReadBack(int64_t position, void* buffer, int64_t size) override;
  bool Close() override;
  DiskFile file;
};

class PackFileStore : public PackVolumeStore {
 public:
  PackFileStore();
  ~PackFileStore() override;
  PackOutput* Create(const char* name, const WChar* wideName) override;
  void Discard() override;

 private:
  static const int kMaxVolumes = 4096;
  PackFileOutput* outputs[kMaxVolumes];
  int count;
};

class PackFileInput : public PackInput {
 public:
  // Opens the file for reading; false when it cannot be opened.  Read
  // errors are returned, not reported.
  bool Open(const char* name, const WChar* wideName);
  int64_t Read(void* buffer, int64_t size) override;
  DiskFile file;
};

// ---- Memory ----------------------------------------------------------------

class PackMemoryInput : public PackInput {
 public:
  PackMemoryInput(const void* data, int64_t size);
  int64_t Read(void* buffer, int64_t size) override;

 private:
  const uint8_t* data;
  int64_t size;
  int64_t position;
};

// A growing byte block that behaves like a file.
class PackMemoryOutput : public PackOutput {
 public:
  PackMemoryOutput();
  ~PackMemoryOutput() override;
  bool Write(const void* data, int64_t size) override;
  bool Seek(int64_t position) override;
  int64_t ReadBack(int64_t position, void* buffer, int64_t size) override;
  bool Close() override;
  uint8_t* bytes;
  int64_t size;
  int64_t capacity;
  int64_t position;
  bool closed;
  char name[1024];
};

class PackMemoryStore : public PackVolumeStore {
 public:
  PackMemoryStore();
  ~PackMemoryStore() override;
  PackOutput* Create(const char* name, const WChar* wideName) override;
  void Discard() override;
  int Count() const { return count; }
  PackMemoryOutput* Volume(int index) { return index >= 0 && index < count ? outputs[index] : nullptr; }

 private:
  static const int kMaxVolumes = 4096;
  PackMemoryOutput* outputs[kMaxVolumes];
  int count;
};
