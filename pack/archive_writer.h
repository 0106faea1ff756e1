// ArchiveWriter: writes an archive block by block — marker and main header,
// the comment, file and folder entries with the service subheaders that
// belong to them, authenticity and other raw blocks, and the end block —
// optionally behind an installer module, split into volumes, with encrypted
// data and encrypted headers.
//
// Each entry's header is written first with placeholder sizes and patched
// once its data is known, so data streams straight from the source to the
// volume; an entry that does not fit the current volume is split, each part
// carrying the packed CRC of its bytes.
#pragma once
#include <cstdint>
#include "crypt/aes.h"
#include "pack/pack_method.h"
#include "pack/pack_names.h"
#include "pack/pack_output.h"
#include "pack/pack_time.h"
#include "platform/platform.h"

struct PackOptions {
  PackMethodKind method = kPackMethodKindStore;
  bool solid = false;
  bool filters = true;
  // 29 or 36: the decoder version written into entries; with encryption it
  // also selects the key-derivation variant (36: input-preserving).
  uint8_t unpackVersion = 29;
  // Non-empty: entry data is encrypted (ANSI code page, at most 127 bytes).
  char password[128] = {};
  // Every header after the main header is encrypted too (needs a password).
  bool encryptHeaders = false;
  // 0: one archive file.  Otherwise the largest size of a volume file.
  int64_t volumeSize = 0;
  bool numberedVolumes = false;
  PackNameEncoding nameEncoding = kPackNamesCompact;
  uint8_t hostCode = 2;
  // End block extras: the CRC of the volume's bytes before it.
  bool endDataCrc = false;
  // Test aid: write the 64-bit size fields on every file entry.
  bool forceLargeSizes = false;
  // The installer module written in front of the first volume.
  const uint8_t* module = nullptr;
  int64_t moduleSize = 0;
  // An old-style comment embedded in the main header (kept for readers that
  // must skip it; nothing else uses it).
  const uint8_t* oldComment = nullptr;
  int oldCommentSize = 0;
  // Sum of the entry sizes, for progress reports (0: no reports).
  int64_t progressTotal = 0;
};

// A file or folder to add.  name: the path inside the archive, '/' or '\'
// separated, at most 1023 UTF-16 units.
struct PackEntry {
  const WChar* name = nullptr;
  bool folder = false;
  int64_t size = 0;  // unpacked size of a file (of a link: its target's length)
  // The system the entry comes from; -1 takes PackOptions.hostCode.  With
  // kPackHostUnix, attributes is the Unix mode (type and permission bits)
  // and is stored as given; a link's data is then its target.  DOS-style
  // hosts get the folder attribute set on folders and cleared on files.
  int hostCode = -1;
  uint32_t attributes = 0;
  PackTimes times;
  // Test aid: the name carries a version suffix (flag 0x0800).
  bool versionSuffix = false;
};

// An entry whose data is already packed, taken over from another archive
// as it was stored: its header fields, the name field and the header bytes
// that follow the name (salt, extended times, service data) unchanged, and
// exactly packedSize bytes of packed data (compressed, and encrypted when the
// flags say so).  Nothing is decoded: the data CRC and the salt stay valid
// because the bytes do not change.
struct PackCopiedEntry {
  uint8_t type = 0;    // kPackTypeFile or kPackTypeService
  uint16_t flags = 0;  // as stored; the volume-split bits are set anew
  int64_t packedSize = 0;
  int64_t unpackedSize = 0;  // 0xFFFFFFFF without the 64-bit fields: not recorded
  uint8_t hostCode = 0;
  uint32_t dataCrc = 0;
  uint32_t dosTime = 0;
  uint8_t unpackVersion = 0;
  uint8_t method = 0;
  uint32_t attributes = 0;
  const uint8_t* nameField = nullptr;
  int nameFieldSize = 0;
  const uint8_t* tail = nullptr;
  int tailSize = 0;
};

// A service subheader.  It belongs to the entry added before it ("ACL",
// "STM") or to the archive ("CMT", "AV").
struct PackService {
  const char* name = nullptr;
  const uint8_t* serviceData = nullptr;  // the header's extra field ("STM": the stream name)
  int serviceDataSize = 0;
  const uint8_t* data = nullptr;
  int64_t size = 0;
  uint32_t attributes = 0;
  uint32_t dosTime = 0;
};

class ArchiveWriter : private PackSink {
 public:
  ArchiveWriter(const PackOptions& options, PackVolumeStore* store);
  ~ArchiveWriter() override;
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // Opens the first volume (name.part1.zet style names are made from the
  // archive name under numbered naming) and writes module, marker and main
  // header.  wideName may be null.
  bool Create(const char* archiveName, const WChar* wideName);
  // The archive comment: "CMT" right after the main header, before any
  // entry.  utf16: text holds UTF-16 little-endian units.
  bool AddComment(const uint8_t* text, uint32_t size, bool utf16);
  bool AddFolder(const PackEntry& entry);
  // Reads entry.size bytes from input.  A source that ends early is padded
  // with zero bytes and counted as a warning; a read error fails.
  bool AddFile(const PackEntry& entry, PackInput* input);
  bool AddService(const PackService& service);
  // Copies an entry packed elsewhere (see PackCopiedEntry), reading its
  // packed bytes from `packed`; fails when they end early.  A solid entry
  // continues the decoder state of the entry written before it, which the
  // caller keeps in order.
  bool AddCopiedEntry(const PackCopiedEntry& entry, PackInput* packed);
  // Any other block: the common header with type and flags, the body, and
  // with flag 0x8000 a 32-bit data size and then `data`.
  bool AddRawBlock(uint8_t type, uint16_t flags, const uint8_t* body, int bodySize, const uint8_t* data,
                   uint32_t dataSize);
  // Writes the end block and closes the last volume.
  bool Finish();
  // Removes every volume written so far.
  void Discard();

  const char* Error() const { return error; }
  // True when the last failure was a read error of an entry's source.
  bool ReadFailed() const { return readFailed; }
  int Warnings() const { return warnings; }
  const char* WarningText() const { return warningText; }
  int VolumeCount() const { return volumeIndex + 1; }
  const char* VolumeName() const { return volumeName; }

 private:
  // The fields of a file or service header, kept while its data streams so
  // the header can be rewritten with the final sizes.
  struct Header {
    uint8_t type = 0;
    uint16_t flags = 0;
    uint64_t packedSize = 0;
    uint64_t unpackedSize = 0;
    uint8_t hostCode = 0;
    uint32_t dataCrc = 0;
    uint32_t dosTime = 0;
    uint8_t unpackVersion = 0;
    uint8_t method = 0;
    uint32_t attributes = 0;
    uint8_t name[4096];
    int nameLength = 0;
    uint8_t serviceData[1024];
    int serviceDataSize = 0;
    uint8_t salt[8] = {};
    uint8_t extTimes[32];
    int extTimesSize = 0;
    // A copied header: these bytes follow the name in place of service
    // data, salt and extended times.
    const uint8_t* tail = nullptr;
    int tailSize = 0;
  };

  bool Put(const uint8_t* data, int64_t size) override;
  bool Fail(const char* format, ...);
  void Warn(const char* format, ...);

  uint8_t EntryHost(const PackEntry& entry) const {
    return entry.hostCode >= 0 ? static_cast<uint8_t>(entry.hostCode) : options.hostCode;
  }
  int BuildHeader(const Header& h, uint8_t* out) const;
  // Bytes a header block takes in the volume (salt and padding included).
  int BlockSpace(int headerSize) const;
  int EndBlockSpace() const;
  bool WriteBlock(const uint8_t* header, int size);
  bool WriteOut(const void* data, int64_t size);

  bool OpenVolume();
  bool EndVolume(bool nextFollows);
  bool MakeRoom(int64_t needed);
  bool BeginEntry(Header* h, int64_t minimumData);
  bool RewriteHeader();
  bool SplitEntry();
  bool PutStored(const uint8_t* data, int64_t size);
  bool StartEncryption(Header* h);
  bool FlushEncryption();
  bool FinishEntry(uint32_t unpackedCrc);
  bool WriteEntryData(Header* h, PackMethod* method, bool solidContinue, PackInput* input, int64_t size,
                      uint32_t* crc);
  void RandomBytes(uint8_t* out, int count);

  PackOptions options;
  PackVolumeStore* store;
  PackOutput* out = nullptr;
  int64_t outPos = 0;
  int64_t archiveStart = 0;
  int volumeIndex = -1;
  char volumeName[1024] = {};
  WChar volumeWide[1024] = {};
  bool haveWide = false;
  bool finished = false;
  bool entriesStarted = false;
  bool solidStarted = false;

  // Header encryption: one key for the archive's headers.
  uint8_t headerSalt[8] = {};
  uint8_t headerKey[16] = {};
  uint8_t headerIv[16] = {};

  // The entry whose data is streaming.
  Header* current = nullptr;
  int64_t currentPos = 0;
  int64_t partPacked = 0;
  uint32_t partCrc = 0;
  bool encrypting = false;
  AesEncryptor encryptor;
  uint8_t cryptTail[16];
  int cryptTailSize = 0;

  PackMethod* method = nullptr;
  PackMethod* serviceMethod = nullptr;
  uint8_t* buffer = nullptr;
  uint8_t* cryptBuffer = nullptr;
  int64_t progressDone = 0;

  bool readFailed = false;
  int warnings = 0;
  char warningText[1024] = {};
  char error[1024] = {};
  Header scratch;
};
