/*
 * Writes an archive in the pack format, optionally split into size-limited volumes and encrypted.
 * Create checks the options, allocates the buffers and compression methods, derives the header key
 * and opens the first volume; the Add calls then append entries one at a time, and Finish writes
 * the last end block. Each entry gets a placeholder header from BeginEntry. Its data passes from
 * the source through the method (handed this writer in Begin) into Put, then optional AES-CBC,
 * then PutStored. FinishEntry seeks back and rewrites the header with the real packed size and
 * CRC. The writer state is shared by all steps: out, outPos, current, currentPos, partPacked,
 * partCrc, the scratch header and the encryptor. Failures record text in error and return false.
 */
#include "pack/archive_writer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <random>

#include "base/crc32.h"
#include "base/host.h"
#include "base/memory.h"
#include "crypt/key_derivation.h"
#include "crypt/secure_zero.h"
#include "pack/pack_format.h"
#include "pack/pack_volume_names.h"

namespace {

// Size of both buffer and cryptBuffer: it caps each source read, each read-back chunk and each
// batch encrypted at once.
const int kBufferSize = 1 << 20;

// Little-endian, low 16 bits only: 0x1234 becomes 34 12.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Little-endian, four bytes: 0x11223344 becomes 44 33 22 11.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes size and CRC into a finished header of `size` bytes.
void SealHeader(uint8_t* h, int size) {
  // The size must be stored before the CRC is taken, because offsets 5 and 6 lie inside the CRC'd
  // range that starts at offset 2.
  Put16(h + 5, static_cast<uint32_t>(size));
  // Starting from all ones and inverting gives the usual CRC32; only its low 16 bits fit the field
  // at offset 0.
  uint32_t crc = ~Crc32Update(0xFFFFFFFFu, h + 2, static_cast<size_t>(size - 2));
  Put16(h, crc & 0xFFFF);
}

// Next multiple of 16: 0 stays 0, 16 stays 16, 17 becomes 32.
int RoundUp16(int n) { return (n + 15) & ~15; }

}  // namespace

ArchiveWriter::ArchiveWriter(const PackOptions& opts, PackVolumeStore* volumes)
    : options(opts), store(volumes) {
  // Only two versions survive: 36 is kept and every other value becomes 29. Later, the test >=
  // kPackVersion36 picks the key derivation variant.
  if (options.unpackVersion != kPackVersion36) options.unpackVersion = kPackVersion29;
  // Header encryption is quietly dropped when there is no password.
  if (options.password[0] == 0) options.encryptHeaders = false;
  // Forced terminator, so the password[0] tests and the key derivation always see a terminated
  // string.
  options.password[sizeof options.password - 1] = 0;
}

ArchiveWriter::~ArchiveWriter() {
  delete method;
  delete serviceMethod;
  MemFree(buffer);
  MemFree(cryptBuffer);
  // Password, header key and vector and the AES state are wiped so they do not stay in the
  // object's memory.
  SecureZero(options.password, sizeof options.password);
  SecureZero(headerKey, sizeof headerKey);
  SecureZero(headerIv, sizeof headerIv);
  SecureZero(&encryptor, sizeof encryptor);
}

// Formats into error, truncated to its size, and returns false so callers can write return
// Fail(...).
bool ArchiveWriter::Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(error, sizeof error, format, args);
  va_end(args);
  return false;
}

// Only the latest warning text is kept, but warnings counts every call.
void ArchiveWriter::Warn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(warningText, sizeof warningText, format, args);
  va_end(args);
  warnings++;
}

void ArchiveWriter::RandomBytes(uint8_t* out, int count) {
  // Salts need to differ between entries and archives, not to be secret;
  // the system's random source is mixed with the clock for systems whose
  // source is weak.
  static std::random_device device;
  static uint64_t counter = 0;
  // The clock, the tick count in the high half and a per-call counter times an odd constant are
  // mixed, so two calls in the same tick still differ.
  uint64_t mix = OsCurrentFileTime() ^ (static_cast<uint64_t>(OsTickCount()) << 32) ^ (++counter * 0x9E3779B97F4A7C15ull);
  for (int i = 0; i < count; i += 4) {
    // i steps by 4, so 8 * (i & 7) is 0, 32, 0, 32…, taking the low and high halves of mix in
    // turn.
    uint32_t r = device() ^ static_cast<uint32_t>(mix >> (8 * (i & 7)));
    // Linear congruential step: each word gets a fresh mix value.
    mix = mix * 6364136223846793005ull + 1442695040888963407ull;
    // A last partial word is cut short: count 6 writes four bytes, then two.
    for (int j = 0; j < 4 && i + j < count; j++) out[i + j] = static_cast<uint8_t>(r >> (8 * j));
  }
}

// ---- Block bytes -------------------------------------------------------------

int ArchiveWriter::BuildHeader(const Header& h, uint8_t* o) const {
  // Bytes 0-1 (CRC) and 5-6 (size) are left for SealHeader. Sizes above 32 bits keep only their
  // low halves here.
  o[2] = h.type;
  Put16(o + 3, h.flags);
  Put32(o + 7, static_cast<uint32_t>(h.packedSize));
  Put32(o + 11, static_cast<uint32_t>(h.unpackedSize));
  o[15] = h.hostCode;
  Put32(o + 16, h.dataCrc);
  Put32(o + 20, h.dosTime);
  o[24] = h.unpackVersion;
  o[25] = h.method;
  Put16(o + 26, static_cast<uint32_t>(h.nameLength));
  Put32(o + 28, h.attributes);
  int pos = kPackFileFixedSize;
  if (h.flags & kPackFileLarge) {
    // The high halves follow the fixed part only when kPackFileLarge is set; the flag must be
    // decided before the placeholder is written.
    Put32(o + pos, static_cast<uint32_t>(h.packedSize >> 32));
    Put32(o + pos + 4, static_cast<uint32_t>(h.unpackedSize >> 32));
    pos += kPackFileLargeSize;
  }
  // The name field is copied without a terminator, nameLength bytes.
  std::memcpy(o + pos, h.name, h.nameLength);
  pos += h.nameLength;
  // A tail, used by copied entries, replaces the service data, salt and extended times; those
  // fields come only from h when no tail is given.
  if (h.tail != nullptr) {
    std::memcpy(o + pos, h.tail, h.tailSize);
    pos += h.tailSize;
    SealHeader(o, pos);
    return pos;
  }
  if (h.serviceDataSize > 0) {
    std::memcpy(o + pos, h.serviceData, h.serviceDataSize);
    pos += h.serviceDataSize;
  }
  // Fields after the name in this order: service data, salt (only when StartEncryption set the
  // flag), extended times.
  if (h.flags & kPackFileSalt) {
    std::memcpy(o + pos, h.salt, kPackSaltSize);
    pos += kPackSaltSize;
  }
  if (h.flags & kPackFileExtTime) {
    std::memcpy(o + pos, h.extTimes, h.extTimesSize);
    pos += h.extTimesSize;
  }
  SealHeader(o, pos);
  return pos;
}

int ArchiveWriter::BlockSpace(int headerSize) const {
  // An encrypted header costs its salt plus its padded size: a 45-byte header takes kPackSaltSize
  // + 48.
  return options.encryptHeaders ? kPackSaltSize + RoundUp16(headerSize) : headerSize;
}

int ArchiveWriter::EndBlockSpace() const {
  // Must match what EndVolume writes: common part, 4 bytes of data CRC, 2 bytes of volume number.
  // Keeping this much free means the end block always fits.
  int size = kPackCommonSize + (options.endDataCrc ? 4 : 0) + (options.volumeSize > 0 ? 2 : 0);
  return BlockSpace(size);
}

bool ArchiveWriter::WriteOut(const void* data, int64_t size) {
  // outPos counts every byte in the current volume, module included. Volume limits and header
  // rewrites use it.
  if (!out->Write(data, size)) return Fail("Write error in %s", volumeName);
  outPos += size;
  return true;
}

// Every header after the main header goes out as salt + AES-CBC of the
// header padded with zeros to whole blocks, each block chain starting from
// the archive's header key and vector.
bool ArchiveWriter::WriteBlock(const uint8_t* header, int size) {
  if (!options.encryptHeaders) return WriteOut(header, size);
  // Room for the largest header, its padding and the salt.
  uint8_t block[kPackMaxHeaderSize + 1 + 16 + kPackSaltSize];
  int padded = RoundUp16(size);
  // The salt goes in clear, ahead of the ciphertext.
  std::memcpy(block, headerSalt, kPackSaltSize);
  std::memcpy(block + kPackSaltSize, header, size);
  // Zero padding to whole blocks: a 20-byte header gets 12 zero bytes and 32 encrypted bytes.
  std::memset(block + kPackSaltSize + size, 0, padded - size);
  AesEncryptor aes;
  AesEncryptorInit(&aes, headerKey, headerIv);
  AesCbcEncrypt(&aes, block + kPackSaltSize, padded, block + kPackSaltSize);
  SecureZero(&aes, sizeof aes);
  return WriteOut(block, kPackSaltSize + padded);
}

// ---- Volumes -------------------------------------------------------------------

bool ArchiveWriter::OpenVolume() {
  volumeIndex++;
  // Only later volumes derive their names from the previous one. Index 0 keeps the name Create
  // set.
  if (volumeIndex > 0) {
    bool numbered = options.numberedVolumes;
    // Narrow and wide names advance in step, so both always name the same volume.
    if (!PackNextVolumeName(volumeName, numbered) || (haveWide && !PackNextVolumeName(volumeWide, numbered)))
      return Fail("Too many volumes for the naming scheme after %s", volumeName);
  }
  out = store->Create(volumeName, haveWide ? volumeWide : nullptr);
  if (out == nullptr) return Fail("Cannot create %s", volumeName);
  outPos = 0;
  // The module bytes go only in front of the first volume.
  if (volumeIndex == 0 && options.moduleSize > 0 && !WriteOut(options.module, options.moduleSize)) return false;
  // archiveStart is taken after the module, so the end block's data CRC covers the marker onward
  // and never the module.
  archiveStart = outPos;
  if (!WriteOut(kPackMarker, kPackMarkerSize)) return false;

  uint8_t main[kPackMaxHeaderSize];
  uint16_t flags = 0;
  if (options.volumeSize > 0) flags |= kPackMainVolume;
  if (options.volumeSize > 0 && options.numberedVolumes) flags |= kPackMainNumbered;
  if (options.solid) flags |= kPackMainSolid;
  if (options.encryptHeaders) flags |= kPackMainEncryptedHeaders | kPackMainCryptVersion;
  // The old-style comment goes only into the first volume.
  bool oldComment = volumeIndex == 0 && options.oldCommentSize > 0;
  if (oldComment) flags |= kPackMainOldComment;
  // One byte beyond the fixed part is zeroed for the version byte added with encrypted headers.
  std::memset(main, 0, kPackMainSize + 1);
  main[2] = kPackTypeMain;
  Put16(main + 3, flags);
  int size = kPackMainSize;
  if (options.encryptHeaders) main[size++] = options.unpackVersion;
  if (oldComment) {
    // The embedded block: its common header and six bytes (unpacked size,
    // version, method, text CRC), then the text.  A reader takes only the
    // 13 fixed bytes as the main header and the CRC covers just those.
    uint8_t* c = main + kPackMainSize;
    // Bound so the main header, the 13 fixed bytes of the embedded block and the text fit the main
    // buffer.
    int textSize = options.oldCommentSize;
    if (textSize > kPackMaxHeaderSize - kPackMainSize - 13) return Fail("The old-style comment is too long");
    c[2] = kPackTypeOldComment;
    Put16(c + 3, 0);
    Put16(c + 7, static_cast<uint32_t>(textSize));
    c[9] = kPackVersion29;
    c[10] = kPackMethodStore;
    Put16(c + 11, ~Crc32Update(0xFFFFFFFFu, options.oldComment, textSize) & 0xFFFF);
    std::memcpy(c + 13, options.oldComment, textSize);
    // The embedded block is sealed over its own bytes. The main header's size field then spans
    // both, and its CRC covers only its fixed part.
    SealHeader(c, 13 + textSize);
    size = kPackMainSize + 13 + textSize;
    Put16(main + 5, static_cast<uint32_t>(size));
    uint32_t crc = ~Crc32Update(0xFFFFFFFFu, main + 2, kPackMainSize - 2);
    Put16(main, crc & 0xFFFF);
  } else {
    SealHeader(main, size);
  }
  if (!WriteOut(main, size)) return false;
  // If even the end block does not fit after the main header, no entry could ever be written into
  // this volume size.
  if (options.volumeSize > 0 && outPos + EndBlockSpace() > options.volumeSize)
    return Fail("The volume size %lld is too small", static_cast<long long>(options.volumeSize));
  return true;
}

bool ArchiveWriter::EndVolume(bool nextFollows) {
  uint8_t end[32];
  uint16_t flags = 0;
  int size = kPackCommonSize;
  std::memset(end, 0, sizeof end);
  end[2] = kPackTypeEnd;
  if (nextFollows) flags |= kPackEndNextVolume;
  if (options.endDataCrc) {
    // CRC of the volume's archive bytes in front of the end block.
    flags |= kPackEndDataCrc;
    // Reads back everything from archiveStart to outPos, so the volume store must be able to read
    // what it wrote.
    uint32_t crc = 0xFFFFFFFFu;
    for (int64_t at = archiveStart; at < outPos;) {
      int64_t want = outPos - at < kBufferSize ? outPos - at : kBufferSize;
      int64_t got = out->ReadBack(at, buffer, want);
      if (got <= 0) return Fail("Cannot read back %s", volumeName);
      crc = Crc32Update(crc, buffer, static_cast<size_t>(got));
      at += got;
    }
    // The position goes back to outPos after the read-back, before the end block is written.
    if (!out->Seek(outPos)) return Fail("Seek error in %s", volumeName);
    Put32(end + size, ~crc);
    size += 4;
  }
  if (options.volumeSize > 0) {
    flags |= kPackEndVolumeNumber;
    // Volume number is the index: 0 for the first volume.
    Put16(end + size, static_cast<uint32_t>(volumeIndex));
    size += 2;
  }
  Put16(end + 3, flags);
  SealHeader(end, size);
  // The end block goes through WriteBlock, so it is encrypted like other headers; its room was
  // reserved by EndBlockSpace.
  if (!WriteBlock(end, size)) return false;
  // out is cleared even when the close fails, so later calls see no open volume.
  bool closed = out->Close();
  out = nullptr;
  if (!closed) return Fail("Cannot close %s", volumeName);
  return true;
}

// Makes sure `needed` more bytes fit the current volume (with its end
// block), moving on to the next volume when they do not.
bool ArchiveWriter::MakeRoom(int64_t needed) {
  // Without volumes there is no limit.
  if (options.volumeSize <= 0) return true;
  if (outPos + needed + EndBlockSpace() <= options.volumeSize) return true;
  if (!EndVolume(true) || !OpenVolume()) return false;
  // A fresh volume that still lacks room fails here, instead of opening volumes without end.
  if (outPos + needed + EndBlockSpace() > options.volumeSize)
    return Fail("The volume size %lld is too small for a header", static_cast<long long>(options.volumeSize));
  return true;
}

// ---- Entries -------------------------------------------------------------------

bool ArchiveWriter::Create(const char* archiveName, const WChar* wideName) {
  if (options.moduleSize > kPackMaxModuleSize)
    return Fail("The module is larger than %lld bytes", static_cast<long long>(kPackMaxModuleSize));
  if (options.volumeSize < 0) return Fail("Bad volume size");
  if (options.encryptHeaders && options.password[0] == 0) return Fail("Encrypted headers need a password");
  buffer = static_cast<uint8_t*>(MemAlloc(kBufferSize));
  cryptBuffer = static_cast<uint8_t*>(MemAlloc(kBufferSize));
  // Both buffers are required: buffer for source and read-back data, cryptBuffer for encryption
  // batches.
  if (buffer == nullptr || cryptBuffer == nullptr) return Fail("Not enough memory");
  method = PackCreateMethod(options.method, options.filters);
  if (method == nullptr) return Fail("The compression method is not available");
  // Service data is compressed on its own, never as part of a solid stream.
  serviceMethod = PackCreateMethod(options.method, false);
  if (serviceMethod == nullptr) return Fail("The compression method is not available");
  bool numbered = options.volumeSize > 0 && options.numberedVolumes;
  if (!PackFirstVolumeName(archiveName, numbered, volumeName)) return Fail("The archive name is too long");
  haveWide = wideName != nullptr && wideName[0] != 0;
  if (haveWide && !PackFirstVolumeName(wideName, numbered, volumeWide)) return Fail("The archive name is too long");
  if (options.encryptHeaders) {
    // One salt for all headers: each header still starts its own chain, and
    // the reader's key cache serves every header after the first.
    RandomBytes(headerSalt, sizeof headerSalt);
    // The header salt is drawn once per archive, and every header uses the key and vector derived
    // from it.
    DeriveKeyAndIv(options.password, headerSalt, options.unpackVersion >= kPackVersion36, headerKey, headerIv);
  }
  return OpenVolume();
}

// Writes the placeholder header of an entry and makes it current.
bool ArchiveWriter::BeginEntry(Header* h, int64_t minimumData) {
  uint8_t bytes[kPackMaxHeaderSize + 1];
  // The header is built first so its size is known for MakeRoom. MakeRoom may open a new volume,
  // so currentPos is taken only afterwards.
  int size = BuildHeader(*h, bytes);
  // minimumData of 1 for non-empty entries keeps a header from being left with no room for any
  // data after it.
  if (!MakeRoom(BlockSpace(size) + minimumData)) return false;
  current = h;
  currentPos = outPos;
  partPacked = 0;
  partCrc = 0xFFFFFFFFu;
  entriesStarted = true;
  return WriteBlock(bytes, size);
}

bool ArchiveWriter::RewriteHeader() {
  uint8_t bytes[kPackMaxHeaderSize + 1];
  // The rewrite must keep the placeholder's size. Only fixed-width fields (sizes, CRC, split
  // flags) change after BeginEntry, and the large flag and salt are set before it.
  int size = BuildHeader(*current, bytes);
  int64_t end = outPos;
  if (!out->Seek(currentPos)) return Fail("Seek error in %s", volumeName);
  outPos = currentPos;
  if (!WriteBlock(bytes, size)) return false;
  if (!out->Seek(end)) return Fail("Seek error in %s", volumeName);
  outPos = end;
  return true;
}

// The current volume is full in the middle of an entry: this part gets its
// packed size and packed CRC, and the entry goes on in the next volume
// behind a copy of its header marked as a continuation.
bool ArchiveWriter::SplitEntry() {
  Header* h = current;
  h->flags |= kPackFileSplitAfter;
  h->packedSize = static_cast<uint64_t>(partPacked);
  // A split part records the CRC of its own packed bytes, not of the unpacked data.
  h->dataCrc = ~partCrc;
  if (!RewriteHeader() || !EndVolume(true) || !OpenVolume()) return false;
  // The continuation header says the entry began in an earlier volume. Its split-after flag is set
  // again only if it splits once more.
  h->flags = static_cast<uint16_t>((h->flags | kPackFileSplitBefore) & ~kPackFileSplitAfter);
  h->packedSize = 0;
  h->dataCrc = 0;
  uint8_t bytes[kPackMaxHeaderSize + 1];
  int size = BuildHeader(*h, bytes);
  // Reached only with volumes on. The continuation needs room for its header, one data byte and
  // the end block.
  if (outPos + BlockSpace(size) + 1 + EndBlockSpace() > options.volumeSize)
    return Fail("The volume size %lld is too small for a header", static_cast<long long>(options.volumeSize));
  currentPos = outPos;
  partPacked = 0;
  partCrc = 0xFFFFFFFFu;
  return WriteBlock(bytes, size);
}

bool ArchiveWriter::PutStored(const uint8_t* data, int64_t size) {
  while (size > 0) {
    int64_t room = size;
    if (options.volumeSize > 0) {
      // Room before the end-block reserve: volumeSize 1000, outPos 900 and a reserve of 20 give
      // 80. A 200-byte write puts 80 here, then splits.
      room = options.volumeSize - outPos - EndBlockSpace();
      if (room <= 0) {
        if (!SplitEntry()) return false;
        continue;
      }
      if (room > size) room = size;
    }
    if (!WriteOut(data, room)) return false;
    // partCrc and partPacked count the stored bytes, ciphertext when encrypting.
    partCrc = Crc32Update(partCrc, data, static_cast<size_t>(room));
    partPacked += room;
    data += room;
    size -= room;
  }
  return true;
}

// Packed bytes from the method: encrypted in whole blocks when the entry is
// encrypted (the last block is padded in FlushEncryption), then stored.
bool ArchiveWriter::Put(const uint8_t* data, int64_t size) {
  if (!encrypting) return PutStored(data, size);
  while (size > 0) {
    int64_t n = 0;
    if (cryptTailSize > 0) {
      // First completes a partly filled 16-byte block left by an earlier call.
      int take = 16 - cryptTailSize;
      if (take > size) take = static_cast<int>(size);
      std::memcpy(cryptTail + cryptTailSize, data, take);
      cryptTailSize += take;
      data += take;
      size -= take;
      // Reached only when the input ran out before the block filled.
      if (cryptTailSize < 16) return true;
      std::memcpy(cryptBuffer, cryptTail, 16);
      cryptTailSize = 0;
      n = 16;
    }
    int64_t whole = (size / 16) * 16;
    // A batch never exceeds cryptBuffer, counting a completed tail block already placed in front;
    // the rest waits for the next loop turn.
    if (whole > kBufferSize - n) whole = kBufferSize - n;
    std::memcpy(cryptBuffer + n, data, static_cast<size_t>(whole));
    n += whole;
    data += whole;
    size -= whole;
    // A remainder under 16 bytes waits for more data or FlushEncryption. From 40 bytes with no
    // tail, 32 are encrypted and 8 kept.
    if (size > 0 && size < 16) {
      std::memcpy(cryptTail, data, static_cast<size_t>(size));
      cryptTailSize = static_cast<int>(size);
      size = 0;
    }
    // The encryptor keeps its chain across calls, so the entry forms one CBC stream.
    AesCbcEncrypt(&encryptor, cryptBuffer, n, cryptBuffer);
    if (!PutStored(cryptBuffer, n)) return false;
  }
  return true;
}

bool ArchiveWriter::StartEncryption(Header* h) {
  // Each encrypted entry gets its own salt. Salt and flags are set before BeginEntry, so the
  // placeholder already has its final size.
  RandomBytes(h->salt, kPackSaltSize);
  h->flags |= kPackFileEncrypted | kPackFileSalt;
  uint8_t key[16], iv[16];
  DeriveKeyAndIv(options.password, h->salt, h->unpackVersion >= kPackVersion36, key, iv);
  AesEncryptorInit(&encryptor, key, iv);
  SecureZero(key, sizeof key);
  SecureZero(iv, sizeof iv);
  cryptTailSize = 0;
  encrypting = true;
  return true;
}

bool ArchiveWriter::FlushEncryption() {
  if (!encrypting) return true;
  // Encryption ends for the entry even if the final write fails.
  encrypting = false;
  if (cryptTailSize == 0) return true;
  // Zero padding of the last block: 5 waiting bytes get 11 zeros. The packed size ends on a
  // multiple of 16.
  std::memset(cryptTail + cryptTailSize, 0, 16 - cryptTailSize);
  cryptTailSize = 0;
  AesCbcEncrypt(&encryptor, cryptTail, 16, cryptTail);
  return PutStored(cryptTail, 16);
}

bool ArchiveWriter::FinishEntry(uint32_t unpackedCrc) {
  Header* h = current;
  h->packedSize = static_cast<uint64_t>(partPacked);
  // The last part carries the CRC of the whole unpacked data, unlike split parts, which carry
  // their packed CRC.
  h->dataCrc = unpackedCrc;
  h->flags &= static_cast<uint16_t>(~kPackFileSplitAfter);
  // Without 64-bit fields, a packed size above 32 bits would be cut short in the header.
  if (!(h->flags & kPackFileLarge) && h->packedSize > 0xFFFFFFFFull)
    return Fail("Packed data of %s outgrew its header", volumeName);
  bool ok = RewriteHeader();
  // current is cleared; the scratch header it pointed to is reused by the next entry.
  current = nullptr;
  return ok;
}

// Streams an entry's data: source -> method -> (encryption) -> volumes.
// *crc receives the finished CRC32 of the unpacked bytes.
bool ArchiveWriter::WriteEntryData(Header* h, PackMethod* m, bool solidContinue, PackInput* input, int64_t size,
                                   uint32_t* crc) {
  uint32_t unpackedCrc = 0xFFFFFFFFu;
  // The method gets this writer, and its packed output reaches Put.
  if (!m->Begin(solidContinue, size, this)) return Fail("The compressor failed to start");
  int64_t left = size;
  bool padded = false;
  while (left > 0) {
    int64_t want = left < kBufferSize ? left : kBufferSize;
    // Once the source has ended early, it is not read again; the rest is zeros.
    int64_t got = padded ? 0 : input->Read(buffer, want);
    if (got < 0) {
      // readFailed tells a source error apart from an error in writing.
      readFailed = true;
      return Fail("Read error");
    }
    if (got == 0) {
      // The source ended early: keep the archive consistent with its
      // header by padding with zeros.
      padded = true;
      std::memset(buffer, 0, static_cast<size_t>(want));
      got = want;
    }
    // The CRC includes any padding zeros, so it matches the data actually stored.
    unpackedCrc = Crc32Update(unpackedCrc, buffer, static_cast<size_t>(got));
    if (!m->Feed(buffer, got)) return Fail("The compressor failed");
    left -= got;
    progressDone += got;
    if (options.progressTotal > 0) ReportProgress(options.progressTotal, progressDone);
  }
  // The method's last output must pass through Put before FlushEncryption pads the final block.
  if (!m->End() || !FlushEncryption()) return false;
  if (padded) Warn("The file changed while it was read; its end was stored as zero bytes");
  *crc = ~unpackedCrc;
  (void)h;
  return true;
}

bool ArchiveWriter::AddFolder(const PackEntry& entry) {
  if (finished || out == nullptr) return Fail("The archive is not open");
  // All entries share scratch, so only one entry can be in progress at a time.
  Header& h = scratch;
  h = Header();
  PackNameField field;
  if (entry.name == nullptr) return Fail("An entry has no name");
  // Name length in characters, up to the terminating zero.
  int count = 0;
  while (entry.name[count] != 0) count++;
  if (!PackBuildNameField(entry.name, count, options.nameEncoding, &field)) return Fail("The name is too long");
  h.type = kPackTypeFile;
  h.flags = kPackFileFolder;
  if (field.unicode) h.flags |= kPackFileUnicode;
  std::memcpy(h.name, field.bytes, field.length);
  h.nameLength = field.length;
  h.hostCode = EntryHost(entry);
  // A modified year of 0 means no time, stored as 0.
  h.dosTime = entry.times.modified.year ? PackDosTime(entry.times.modified) : 0;
  h.unpackVersion = options.unpackVersion;
  h.method = kPackMethodStore;
  // For hosts up to kPackLastDosHost the folder attribute is forced; other hosts keep the
  // attributes as given.
  h.attributes = h.hostCode > kPackLastDosHost ? entry.attributes : entry.attributes | kPackAttrFolder;
  h.extTimesSize = PackExtendedTimes(entry.times, h.extTimes);
  if (h.extTimesSize > 0) h.flags |= kPackFileExtTime;
  if (entry.versionSuffix) h.flags |= kPackFileVersion;
  if (!BeginEntry(&h, 0)) return false;
  return FinishEntry(0);
}

bool ArchiveWriter::AddFile(const PackEntry& entry, PackInput* input) {
  if (finished || out == nullptr) return Fail("The archive is not open");
  if (entry.folder) return AddFolder(entry);
  if (entry.size < 0) return Fail("Bad size");
  Header& h = scratch;
  h = Header();
  PackNameField field;
  if (entry.name == nullptr) return Fail("An entry has no name");
  int count = 0;
  while (entry.name[count] != 0) count++;
  if (!PackBuildNameField(entry.name, count, options.nameEncoding, &field)) return Fail("The name is too long");
  // Empty files use the store method, carry no dictionary flags, are not encrypted and leave the
  // solid stream alone.
  bool empty = entry.size == 0;
  PackMethod* m = method;
  PackStoreMethod store;
  if (empty) m = &store;
  h.type = kPackTypeFile;
  h.flags = empty ? 0 : m->DictionaryFlags();
  if (field.unicode) h.flags |= kPackFileUnicode;
  std::memcpy(h.name, field.bytes, field.length);
  h.nameLength = field.length;
  h.unpackedSize = static_cast<uint64_t>(entry.size);
  h.hostCode = EntryHost(entry);
  h.dosTime = entry.times.modified.year ? PackDosTime(entry.times.modified) : 0;
  h.unpackVersion = options.unpackVersion;
  h.method = m->MethodByte();
  h.attributes = h.hostCode > kPackLastDosHost ? entry.attributes : entry.attributes & ~kPackAttrFolder;
  // 64-bit fields whenever a size could reach 0xFFFFFFFF (that low value
  // alone would mean "size not recorded").
  int64_t bound = m->PackedBound(entry.size) + 16;
  // The bound is the method's worst case plus 16 bytes for encryption padding.
  if (options.forceLargeSizes || entry.size >= 0xFFFFFFFFll || bound >= 0xFFFFFFFFll) h.flags |= kPackFileLarge;
  h.extTimesSize = PackExtendedTimes(entry.times, h.extTimes);
  if (h.extTimesSize > 0) h.flags |= kPackFileExtTime;
  if (entry.versionSuffix) h.flags |= kPackFileVersion;
  bool solidContinue = false;
  if (options.solid && !empty) {
    // The first non-empty file of a solid archive starts the stream; each later one continues it
    // and carries the solid flag.
    solidContinue = solidStarted;
    if (solidContinue) h.flags |= kPackFileSolid;
    solidStarted = true;
  }
  if (options.password[0] != 0 && !empty) StartEncryption(&h);
  uint32_t crc = 0;
  if (!BeginEntry(&h, empty ? 0 : 1)) return false;
  if (!WriteEntryData(&h, m, solidContinue, input, entry.size, &crc)) return false;
  return FinishEntry(crc);
}

bool ArchiveWriter::AddService(const PackService& service) {
  if (finished || out == nullptr) return Fail("The archive is not open");
  if (service.name == nullptr || service.name[0] == 0) return Fail("A service block has no name");
  // The size must stay below 32 bits, since service headers never get 64-bit fields here.
  if (service.size < 0 || service.size >= 0xFFFFFFF0ll) return Fail("Service data too large");
  Header& h = scratch;
  h = Header();
  int nameLength = static_cast<int>(std::strlen(service.name));
  // Names of up to 255 bytes and service data of up to 1024 bytes.
  if (nameLength > 255 || service.serviceDataSize < 0 || service.serviceDataSize > 1024)
    return Fail("Bad service block");
  bool empty = service.size == 0;
  PackStoreMethod store;
  // Service data uses serviceMethod, and WriteEntryData is called with solidContinue false.
  PackMethod* m = empty ? static_cast<PackMethod*>(&store) : serviceMethod;
  h.type = kPackTypeService;
  h.flags = empty ? 0 : m->DictionaryFlags();
  std::memcpy(h.name, service.name, nameLength);
  h.nameLength = nameLength;
  if (service.serviceDataSize > 0) std::memcpy(h.serviceData, service.serviceData, service.serviceDataSize);
  h.serviceDataSize = service.serviceDataSize;
  h.unpackedSize = static_cast<uint64_t>(service.size);
  h.hostCode = options.hostCode;
  h.dosTime = service.dosTime;
  h.unpackVersion = options.unpackVersion;
  h.method = m->MethodByte();
  h.attributes = service.attributes;
  // The comment is the installer script, which must be readable before any
  // password is asked: only encrypted headers encrypt it.  Other service
  // data (security data, streams) is encrypted with the entries.
  bool comment = std::strcmp(service.name, "CMT") == 0;
  if (!empty && options.password[0] != 0 && (!comment || options.encryptHeaders)) StartEncryption(&h);
  PackMemoryInput input(service.data, service.size);
  uint32_t crc = 0;
  if (!BeginEntry(&h, empty ? 0 : 1)) return false;
  if (!WriteEntryData(&h, m, false, &input, service.size, &crc)) return false;
  return FinishEntry(crc);
}

bool ArchiveWriter::AddCopiedEntry(const PackCopiedEntry& entry, PackInput* packed) {
  if (finished || out == nullptr) return Fail("The archive is not open");
  if (entry.type != kPackTypeFile && entry.type != kPackTypeService) return Fail("Bad copied entry");
  if (entry.nameFieldSize <= 0 || entry.nameFieldSize > kPackMaxNameField || entry.tailSize < 0 ||
      entry.packedSize < 0 || entry.unpackedSize < 0)
    return Fail("Bad copied entry");
  Header& h = scratch;
  h = Header();
  h.type = entry.type;
  // Split flags are dropped: the copy starts whole here and may be split again by PutStored.
  h.flags = static_cast<uint16_t>(entry.flags & ~(kPackFileSplitBefore | kPackFileSplitAfter));
  // The sizes must fit their fields; a size that needs the 64-bit fields
  // brings them along.
  if (entry.packedSize >= 0xFFFFFFFFll || entry.unpackedSize > 0xFFFFFFFFll) h.flags |= kPackFileLarge;
  // Checked as if the 64-bit fields were present, the largest case.
  if (kPackFileFixedSize + kPackFileLargeSize + entry.nameFieldSize + entry.tailSize > kPackMaxHeaderSize)
    return Fail("Bad copied entry");
  h.unpackedSize = static_cast<uint64_t>(entry.unpackedSize);
  h.hostCode = entry.hostCode;
  h.dataCrc = entry.dataCrc;
  h.dosTime = entry.dosTime;
  h.unpackVersion = entry.unpackVersion;
  h.method = entry.method;
  h.attributes = entry.attributes;
  std::memcpy(h.name, entry.nameField, entry.nameFieldSize);
  h.nameLength = entry.nameFieldSize;
  static const uint8_t kNoTail = 0;
  // A non-null tail sends BuildHeader down the tail path even for an empty tail, so h's salt and
  // time fields are never added.
  h.tail = entry.tailSize > 0 ? entry.tail : &kNoTail;
  h.tailSize = entry.tailSize;
  if (!BeginEntry(&h, entry.packedSize > 0 ? 1 : 0)) return false;
  // The packed bytes go out as they are: no method, no encryption.
  int64_t left = entry.packedSize;
  while (left > 0) {
    int64_t want = left < kBufferSize ? left : kBufferSize;
    int64_t got = packed->Read(buffer, want);
    // Unlike WriteEntryData, a short source is an error here; padding would damage the packed
    // stream.
    if (got <= 0) {
      readFailed = true;
      return Fail(got < 0 ? "Read error" : "The packed data ends early");
    }
    if (!PutStored(buffer, got)) return false;
    left -= got;
    progressDone += got;
    if (options.progressTotal > 0) ReportProgress(options.progressTotal, progressDone);
  }
  // The copied entry keeps its own data CRC.
  return FinishEntry(entry.dataCrc);
}

bool ArchiveWriter::AddComment(const uint8_t* text, uint32_t size, bool utf16) {
  // entriesStarted is set by BeginEntry and AddRawBlock, so any earlier entry or block rules the
  // comment out.
  if (entriesStarted) return Fail("The comment must come before every entry");
  PackService s;
  s.name = "CMT";
  s.data = text;
  s.size = size;
  // The attributes field marks a UTF-16 comment.
  s.attributes = utf16 ? kPackCommentUtf16 : 0;
  return AddService(s);
}

bool ArchiveWriter::AddRawBlock(uint8_t type, uint16_t flags, const uint8_t* body, int bodySize,
                                const uint8_t* data, uint32_t dataSize) {
  if (finished || out == nullptr) return Fail("The archive is not open");
  uint8_t bytes[kPackMaxHeaderSize + 1];
  // Common part, 4 bytes of data size when kPackBlockHasData is set, then the body.
  int size = kPackCommonSize + ((flags & kPackBlockHasData) ? 4 : 0) + bodySize;
  if (bodySize < 0 || size > kPackMaxHeaderSize) return Fail("Bad raw block");
  bytes[2] = type;
  Put16(bytes + 3, flags);
  int pos = kPackCommonSize;
  if (flags & kPackBlockHasData) {
    Put32(bytes + pos, dataSize);
    pos += 4;
  }
  if (bodySize > 0) std::memcpy(bytes + pos, body, bodySize);
  SealHeader(bytes, size);
  int64_t dataBytes = (flags & kPackBlockHasData) ? dataSize : 0;
  // Block and data must fit one volume together; the data goes out through WriteOut, so it is
  // never split.
  if (!MakeRoom(BlockSpace(size) + dataBytes)) return false;
  entriesStarted = true;
  if (!WriteBlock(bytes, size)) return false;
  return dataBytes == 0 || WriteOut(data, dataBytes);
}

bool ArchiveWriter::Finish() {
  // Repeated calls return true without writing.
  if (finished) return true;
  if (out == nullptr) return Fail("The archive is not open");
  // The last end block has no next-volume flag.
  if (!EndVolume(false)) return false;
  finished = true;
  return true;
}

void ArchiveWriter::Discard() {
  // No end block is written. Later Add calls fail, and Finish returns true without writing.
  out = nullptr;
  finished = true;
  store->Discard();
}
