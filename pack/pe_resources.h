// The resources of a PE module (32- or 64-bit) read and written without the
// operating system: zetpack uses this to give an installer its own icon,
// picture, version information and manifest.
//
// Writing replaces the resource section by a new one built from a list of
// resources.  The sections after it may only be the base relocations (the
// layout every module of ours has): they move behind the new section, and
// SizeOfImage, SizeOfInitializedData, the data directories and the checksum
// are set anew.  Bytes after the last section (the overlay) are kept.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Resource types the installer's identity uses.
constexpr uint32_t kPeResourceBitmap = 2;
constexpr uint32_t kPeResourceIcon = 3;
constexpr uint32_t kPeResourceDialog = 5;
constexpr uint32_t kPeResourceString = 6;
constexpr uint32_t kPeResourceGroupIcon = 14;
constexpr uint32_t kPeResourceVersion = 16;
constexpr uint32_t kPeResourceManifest = 24;

// A resource type or name: a number, or (when name is not empty) a string.
struct PeResourceKey {
  uint32_t id = 0;
  std::u16string name;

  static PeResourceKey Number(uint32_t n) {
    PeResourceKey k;
    k.id = n;
    return k;
  }
  static PeResourceKey Text(const char* ascii) {
    PeResourceKey k;
    for (; *ascii; ascii++) k.name += static_cast<char16_t>(*ascii);
    return k;
  }
  bool IsName() const { return !name.empty(); }
  bool operator==(const PeResourceKey& o) const { return id == o.id && name == o.name; }
  bool operator!=(const PeResourceKey& o) const { return !(*this == o); }
};

struct PeResource {
  PeResourceKey type;
  PeResourceKey name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  std::vector<uint8_t> data;
};

class PeModule {
 public:
  // Reads the headers and the section table; false (with Error()) when the
  // bytes are not a PE image this code can rewrite.
  bool Parse(std::vector<uint8_t> bytes);

  // Every resource, in the order of the directory.
  bool ReadResources(std::vector<PeResource>* resources);
  // Builds a new resource section from resources (in any order) and puts
  // it in place of the old one.
  bool WriteResources(const std::vector<PeResource>& resources);

  // An Authenticode signature no longer matches a changed file, and one
  // read from an installer lies behind its archive: the certificate
  // directory is cleared and a certificate inside the bytes is cut off.
  void DropSignature();
  // Sets the header's checksum for the bytes as they are now.
  void UpdateChecksum();

  bool Is64() const { return is64_; }
  bool Signed() const;
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  const char* Error() const { return error_.c_str(); }

 private:
  struct Section {
    uint32_t header;  // offset of its header in bytes_
    uint32_t virtualSize, virtualAddress, rawSize, rawOffset;
  };
  bool Fail(const char* text);
  uint32_t Get32(size_t at) const;
  void Put32(size_t at, uint32_t value);
  // The file offset of rva with size bytes behind it; false when outside
  // every section's raw data.
  bool Locate(uint32_t rva, uint32_t size, size_t* offset) const;
  bool ReadDirectory(size_t base, uint32_t sectionRva, uint32_t offset, int level, PeResource* path,
                     std::vector<PeResource>* out, int* budget);
  void ReadSections();

  std::vector<uint8_t> bytes_;
  std::vector<Section> sections_;
  std::string error_;
  bool is64_ = false;
  uint32_t optional_ = 0;     // offset of the optional header
  uint32_t directories_ = 0;  // offset of the data directory array
  uint32_t directoryCount_ = 0;
  uint32_t sectionAlignment_ = 0, fileAlignment_ = 0;
};

// The PE checksum of bytes, the 4 bytes at checksumOffset counted as 0.
uint32_t PeChecksum(const uint8_t* bytes, size_t size, size_t checksumOffset);

// The offset of the checksum field in a PE image, 0 when it is none.
size_t PeChecksumOffset(const uint8_t* bytes, size_t size);
