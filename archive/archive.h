// Archive: one opened archive file.  Finds the archive inside its file by the
// marker, reads the blocks one header at a time and keeps the current file
// header or service subheader for extraction, comments and volume switching.
#pragma once
#include <cstdint>
#include "archive/extract_options.h"
#include "archive/headers.h"
#include "archive/names_times.h"
#include "archive/unpack_io.h"
#include "base/disk_file.h"
#include "crypt/aes.h"

class Archive : public DiskFile {
 public:
  explicit Archive(ExtractOptions* options = nullptr);
  ~Archive() override;

  // Opens the file read-only and locates the archive; reports message 120
  // and closes the file when there is none.
  bool OpenModuleArchive(const char* name, const WChar* wideName);
  bool LocateArchive(bool acceptDamaged);
  // Header bytes read (> 0), or 0 when no further block can be read.
  int ReadBlock();
  void SkipToNextBlock();
  int FindServiceBlock(const char* name);
  int FindBlockOfType(int type);

  // The header of the current file or service block (service record when
  // the block last read is a service subheader).
  FileHeader* CurrentFileHeader();
  bool IsFolderEntry() const { return fileRecord.IsFolder(); }
  bool IsVolumeLabel() const { return fileRecord.IsVolumeLabel(); }

  ExtractOptions* options;
  uint8_t marker[kMarkerSize] = {};
  uint32_t archiveStart = 0;
  BlockHeader blockHeader;
  int currentType = 0;
  MainHeader mainHeader;
  FileHeader fileRecord;
  FileHeader serviceRecord;
  EndHeader endHeader;
  int64_t curBlockPos = 0;
  int64_t nextBlockPos = 0;
  bool isVolume = false;
  bool isSolid = false;
  bool hasComment = false;
  bool encryptedHeaders = false;
  bool headerDamaged = false;
  uint16_t computedHeaderCrc = 0;
  uint8_t headerSalt[kSaltSize] = {};
  AesDecryptor headerCipher;
  UnpackIO serviceIO;

 private:
  bool EncryptedBlockAt(int64_t position) const;
  bool EndPaddingIsZero();
  ExtractOptions ownOptions;
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
};

// Comments and service data.
bool GetArchiveComment(Archive* archive, GrowableArray<uint8_t>* text);
// Service data read into memory (the comment, security data) is refused as
// damaged when it is larger than this.
const uint32_t kServiceDataMemoryLimit = 16u << 20;
// Unpacks the current service subheader's data into buffer, or into file
// when one is given.  Data that fails its CRC, or whose size differs from
// the recorded one, sets exit code 3 and gives false (buffer emptied).
bool ReadServiceData(Archive* archive, GrowableArray<uint8_t>* buffer, DiskFile* file);

// Volumes.
void MakeNextVolumeName(char* name, bool extensionNumbering);
// The same for a UTF-16 name (MaxNameSize units).
void MakeNextVolumeNameW(WChar* name, bool extensionNumbering);
bool SwitchToNextVolume(Archive* archive, UnpackIO* io, char command);
void LocateOrEnd(Archive* archive);

// Entry selection against the options' masks: 0 when not selected, else
// the 1-based number of the first mask that selects the entry.
int SelectEntry(const ExtractOptions* options, const FileHeader* header, bool* exactMatch);
