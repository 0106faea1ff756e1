// The archive reader against hand-built archives: locating the marker, every
// failure of block reading with its message and exit code, encrypted
// headers, and the bounded header buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_bytes.h"
#include "archive/test_files.h"
#include "base/disk_file.h"
#include "base/error_state.h"
#include "support/scripted_host.h"

using namespace testarchive;

namespace {

// Tests the archive reader against byte images built with ArchiveBytes. Each test saves an image
// into the fixture's TempFolder, then calls Open and LocateArchive, then alternates ReadBlock and
// SkipToNextBlock. ReadBlock returns a positive header size for a header and 0 otherwise. Error
// state and the ScriptedHost's captured lines persist across calls, so multi-case tests reset both
// before each case. Checks cover the return value, the exact message in host.errorLines,
// GetErrorCode, headerDamaged, and the positions curBlockPos, nextBlockPos and Tell.
class ReaderTest : public ::testing::Test {
 protected:
  // Exit codes are read through GetErrorCode, so a code left by an earlier test would fail the
  // exact comparisons here.
  void SetUp() override { ResetErrorState(); }

  // Every call with the default name writes the same path, and WriteFile truncates, so a second
  // Save in one test replaces the first image.
  std::string Save(const std::vector<uint8_t>& bytes, const char* name = "a.zet") {
    std::string path = dir.Path(name);
    WriteFile(path, bytes);
    return path;
  }
  // Opens and locates; the archive keeps its own options.
  bool OpenLocated(Archive* archive, const std::vector<uint8_t>& bytes, bool acceptDamaged = false) {
    // If Open fails, LocateArchive is never called. acceptDamaged is passed straight through:
    // MainHeaderCrcWrong shows that true lets a main header with a bad CRC be accepted.
    std::string path = Save(bytes);
    if (!archive->Open(path.c_str(), nullptr)) return false;
    return archive->LocateArchive(acceptDamaged);
  }

  ScriptedHost host;
  TempFolder dir;
};

// With the default fill byte, the marker starts at offset prefix. One 5-byte file named "file.txt"
// follows the 13-byte main header, then the end block.
std::vector<uint8_t> SimpleArchive(size_t prefix) {
  ArchiveBytes a;
  a.Prefix(prefix).Marker().Main();
  FileSpec f;
  f.data = Bytes("hello");
  a.File(f);
  a.End();
  return a.bytes;
}

TEST_F(ReaderTest, MarkerSearchWindow) {
  struct Case {
    size_t prefix;
    bool found;
  } cases[] = {
      {0, true},        // at the start, no scan
      {3, false},       // offsets 1 to 6 are never examined
      {7, true},        // the first position the scan sees
      {524272, true},   // the last full marker inside the window
      {524279, false},  // past the window
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    // A fresh Archive per case keeps the located offset and current block from carrying over.
    // errorLines must stay empty even when the marker is not found, so failing the search is
    // silent.
    Archive archive;
    bool located = OpenLocated(&archive, SimpleArchive(c.prefix));
    EXPECT_EQ(c.found, located);
    if (located) {
      EXPECT_EQ(c.prefix, archive.archiveStart);
      ASSERT_GT(archive.ReadBlock(), 0);
      EXPECT_EQ(kFileHeaderType, archive.currentType);
      EXPECT_STREQ("file.txt", archive.fileRecord.name);
    }
    EXPECT_TRUE(host.errorLines.empty());
  }
}

TEST_F(ReaderTest, LowerOfTwoMarkersWins) {
  ArchiveBytes a;
  // The main header is 13 bytes (7 common, 2, then 4), so the second marker starts at 100 + 7 + 13
  // + 50 = 170. isSolid comes from the first main header's kMainSolid flag, proving that header
  // was the one read.
  a.Prefix(100).Marker().Main(kMainSolid);
  a.Prefix(50).Marker().Main();
  Archive archive;
  ASSERT_TRUE(OpenLocated(&archive, a.bytes));
  EXPECT_EQ(100u, archive.archiveStart);
  EXPECT_TRUE(archive.isSolid);
}

TEST_F(ReaderTest, TooShortForAMarker) {
  Archive archive;
  // Three bytes cannot hold the 7-byte marker, so locating fails, and no exit code is set.
  EXPECT_FALSE(OpenLocated(&archive, {'Z', 'e', 't'}));
  EXPECT_EQ(0, GetErrorCode());
}

TEST_F(ReaderTest, MainHeaderCrcWrong) {
  ArchiveBytes a;
  // badCrc flips bits of the stored CRC with 0x5555, so only the CRC check fails. The end block is
  // included so the image continues past the main header.
  a.Marker().Main(0, -1, true).End();
  {
    Archive archive;
    EXPECT_FALSE(OpenLocated(&archive, a.bytes, false));
  }
  {
    Archive archive;
    EXPECT_TRUE(OpenLocated(&archive, a.bytes, true));
  }
  // Each of the two opens logs one line, giving two in total; only the first line's text is
  // compared.
  ASSERT_EQ(2u, host.errorLines.size());
  EXPECT_EQ("The archive header is corrupt", host.errorLines[0]);
  EXPECT_EQ(0, GetErrorCode());
}

TEST_F(ReaderTest, EncryptionVersionAbove36IsRefusedWithWarning) {
  ArchiveBytes a;
  // Passing 37 makes Main append the version byte. The refusal is reported through ExitWarning
  // alone, with no message line.
  a.Marker().Main(kMainEncryptVersion, 37).End();
  Archive archive;
  EXPECT_FALSE(OpenLocated(&archive, a.bytes));
  EXPECT_EQ(ExitWarning, GetErrorCode());
  EXPECT_TRUE(host.errorLines.empty());
}

TEST_F(ReaderTest, OpenModuleArchiveWithoutArchive) {
  // 1000 bytes of 'A' contain no marker. The failed OpenModuleArchive leaves the archive closed
  // and logs exactly one line.
  std::string path = Save(std::vector<uint8_t>(1000, 0x41));
  Archive archive;
  EXPECT_FALSE(archive.OpenModuleArchive(path.c_str(), nullptr));
  EXPECT_FALSE(archive.IsOpen());
  ASSERT_EQ(1u, host.errorLines.size());
  EXPECT_EQ("The archive is either in unknown format or damaged", host.errorLines[0]);
}

// One damaged block after a good main header: what ReadBlock returns, the
// message, the exit code and whether the header counts as damaged.
TEST_F(ReaderTest, BlockFailureRows) {
  // exitCode is compared with GetErrorCode, and damaged with headerDamaged, after one ReadBlock.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool returnsHeader;
    const char* message;  // nullptr: none
    int exitCode;
    bool damaged;
  };
  std::vector<Case> cases;

  {
    ArchiveBytes a;
    a.Marker().Main();
    cases.push_back({"normal end after the main header", a.bytes, false, nullptr, 0, false});
  }
  {
    ArchiveBytes a;
    a.Marker().Main();
    size_t at = a.bytes.size();
    a.End();
    a.bytes[at + 5] = 6;  // header size below 7
    a.bytes[at + 6] = 0;
    cases.push_back({"header size 6", a.bytes, false, "The file \"???\" header is corrupt", 3, true});
  }
  {
    ArchiveBytes a;
    a.Marker().Main();
    FileSpec f;
    f.name = "damaged.txt";
    // A header with a bad CRC is still returned (returnsHeader true), with exit code 1 and
    // headerDamaged set.
    f.badCrc = true;
    a.File(f);
    cases.push_back({"file header CRC", a.bytes, true, "The file \"damaged.txt\" header is corrupt", 1, true});
  }
  {
    ArchiveBytes a;
    a.Marker().Main();
    FileSpec f;
    f.type = kServiceHeaderType;
    f.name = "STM";
    f.serviceData = {':', 0, 's', 0};
    f.badCrc = true;
    a.File(f);
    cases.push_back({"service header CRC", a.bytes, true, "The file \"STM- ???\" header is corrupt", 1, true});
  }
  {
    ArchiveBytes a;
    a.Marker().Main();
    FileSpec f;
    f.flags = kFileLargeSizes;
    // The flag makes File write packedHigh and unpackedHigh after the attributes. All-ones high
    // bits with a low packed size of 0 make the 64-bit packed size negative. ReadBlock then
    // returns no header, with code 3.
    f.packedHigh = 0xFFFFFFFFu;  // a negative packed size
    a.File(f);
    cases.push_back({"next block not beyond this one", a.bytes, false, "The file \"???\" header is corrupt", 3,
                     true});
  }
  {
    ArchiveBytes a;
    a.Marker().Main();
    size_t at = a.bytes.size();
    FileSpec f;
    a.File(f);
    // The default file header is 40 bytes: 32 fixed plus the 8-byte name. Cutting it 20 bytes in
    // reports an unexpected end with code 1, but does not mark the header damaged.
    a.bytes.resize(at + 20);  // cut inside the file header
    cases.push_back({"cut inside a header", a.bytes, false, "Unexpected end of archive", 1, false});
  }
  {
    ArchiveBytes a;
    a.Marker().Main();
    size_t at = a.bytes.size();
    a.End();
    // Four bytes are fewer than the 7-byte common header, and this gives the same result as a cut
    // inside the longer part.
    a.bytes.resize(at + 4);  // cut inside the common header
    cases.push_back({"cut inside the common header", a.bytes, false, "Unexpected end of archive", 1, false});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetErrorState();
    host.errorLines.clear();
    Archive archive;
    ASSERT_TRUE(OpenLocated(&archive, c.bytes));
    // The comment look-ahead of LocateArchive has met the block already.
    ResetErrorState();
    host.errorLines.clear();
    int size = archive.ReadBlock();
    EXPECT_EQ(c.returnsHeader, size > 0);
    if (c.message == nullptr) {
      EXPECT_TRUE(host.errorLines.empty());
    } else {
      ASSERT_EQ(1u, host.errorLines.size());
      EXPECT_EQ(c.message, host.errorLines[0]);
    }
    EXPECT_EQ(c.exitCode, GetErrorCode());
    EXPECT_EQ(c.damaged, archive.headerDamaged);
  }
}

TEST_F(ReaderTest, CutInsideDataAreaIsUnexpectedEnd) {
  ArchiveBytes a;
  a.Marker().Main();
  FileSpec f;
  f.data.assign(100, 'x');
  a.File(f);
  // This removes half of the 100 data bytes, so the header reads fine but nextBlockPos lies past
  // the end of the file.
  a.bytes.resize(a.bytes.size() - 50);
  Archive archive;
  ASSERT_TRUE(OpenLocated(&archive, a.bytes));
  ASSERT_GT(archive.ReadBlock(), 0);
  archive.SkipToNextBlock();
  // Here the unexpected end is reported by the ReadBlock after the skip, with ExitWarning, not by
  // the header read.
  EXPECT_EQ(0, archive.ReadBlock());
  ASSERT_EQ(1u, host.errorLines.size());
  EXPECT_EQ("Unexpected end of archive", host.errorLines[0]);
  EXPECT_EQ(ExitWarning, GetErrorCode());
}

TEST_F(ReaderTest, EndRightAfterACompleteBlockIsSilent) {
  ArchiveBytes a;
  a.Marker().Main();
  FileSpec f;
  f.data.assign(100, 'x');
  a.File(f);
  Archive archive;
  ASSERT_TRUE(OpenLocated(&archive, a.bytes));
  ASSERT_GT(archive.ReadBlock(), 0);
  archive.SkipToNextBlock();
  // The file ends exactly at nextBlockPos, which counts as a normal end: ReadBlock returns 0 with
  // no message and code 0.
  EXPECT_EQ(0, archive.ReadBlock());
  EXPECT_TRUE(host.errorLines.empty());
  EXPECT_EQ(0, GetErrorCode());
}

TEST_F(ReaderTest, FileHeaderFields) {
  ArchiveBytes a;
  a.Marker().Main();
  FileSpec f;
  f.name = "dir/sub\\name.txt";
  f.data = Bytes("0123456789");
  f.attributes = 0x21;
  a.File(f);
  FileSpec big;
  big.name = "unknown-size";
  big.autoUnpackedSize = false;
  big.unpackedSize = 0xFFFFFFFFu;
  a.File(big);
  FileSpec large;
  large.flags = kFileLargeSizes;
  large.name = "large";
  large.unpackedHigh = 3;
  a.File(large);
  a.End();

  Archive archive;
  ASSERT_TRUE(OpenLocated(&archive, a.bytes));
  ASSERT_GT(archive.ReadBlock(), 0);
  const FileHeader& r = archive.fileRecord;
  // Both '/' and '\\' in the stored name come back as '\\'.
  EXPECT_STREQ("dir\\sub\\name.txt", r.name);
  EXPECT_EQ(10, r.packedSize64);
  EXPECT_EQ(10, r.unpackedSize64);
  EXPECT_EQ(0x21u, r.attributes);
  EXPECT_EQ(2024u, r.modifiedTime.year);
  // The default dosTime holds 5 in its seconds field, read as 5 × 2 = 10 seconds.
  EXPECT_EQ(10u, r.modifiedTime.second);
  // Without kFileExtendedTime, only the modification time is filled.
  EXPECT_EQ(0u, r.createdTime.year);
  // The data area starts where ReadBlock left the file.
  EXPECT_EQ(archive.nextBlockPos - r.packedSize64, archive.Tell());
  archive.SkipToNextBlock();

  ASSERT_GT(archive.ReadBlock(), 0);
  // An unpacked size field of 0xFFFFFFFF without kFileLargeSizes is read as 0x7FFFFFFF00000000,
  // not as 4294967295.
  EXPECT_EQ(int64_t(0x7FFFFFFF00000000LL), archive.fileRecord.unpackedSize64);
  archive.SkipToNextBlock();
  ASSERT_GT(archive.ReadBlock(), 0);
  // High word 3 with low word 0 gives 3 × 2^32 = 12884901888.
  EXPECT_EQ(int64_t(3) << 32, archive.fileRecord.unpackedSize64);
  archive.SkipToNextBlock();
  ASSERT_GT(archive.ReadBlock(), 0);
  EXPECT_EQ(kEndArchiveType, archive.currentType);
  EXPECT_EQ(0, GetErrorCode());
}

TEST_F(ReaderTest, UnknownBlocksAreSkippedWithTheirDataSize) {
  ArchiveBytes a;
  a.Marker().Main();
  std::vector<uint8_t> body;
  ArchiveBytes::Put32(&body, 5);
  // With kLongBlock, the 4-byte body field (5 here) gives the size of the data area that follows,
  // and the reader skips it. The next two blocks have no data area.
  a.Raw(0x7C, kLongBlock, body, Bytes("12345"));
  a.Raw(kOldCommentType, 0, {1, 2, 3, 4, 5, 6});
  a.Raw(kAuthenticityType, 0, {9, 9, 9});
  FileSpec f;
  f.name = "after";
  a.File(f);
  Archive archive;
  ASSERT_TRUE(OpenLocated(&archive, a.bytes));
  // The conditional yields -1 when FindBlockOfType fails, so a failed search cannot match
  // kFileHeaderType.
  EXPECT_EQ(kFileHeaderType, archive.FindBlockOfType(kFileHeaderType) > 0 ? archive.currentType : -1);
  EXPECT_STREQ("after", archive.fileRecord.name);
}

// A name field longer than its header and service data that reaches past
// the header read as zeros, never from outside the header.
TEST_F(ReaderTest, FieldsPastTheHeaderReadAsZeros) {
  ArchiveBytes a;
  a.Marker().Main();
  size_t at = a.bytes.size();
  FileSpec f;
  f.name = "abc";
  a.File(f);
  // nameLength 200 in a header of 35 bytes.
  a.bytes[at + 26] = 200;
  // The header is 32 fixed bytes plus 3 name bytes. Recomputing the CRC over those 35 bytes leaves
  // the name length as the only inconsistency, yet the name reads "abc" and no error is set.
  uint16_t crc = HeaderCrc16(&a.bytes[at], 35);
  a.bytes[at] = static_cast<uint8_t>(crc);
  a.bytes[at + 1] = static_cast<uint8_t>(crc >> 8);
  FileSpec s;
  s.type = kServiceHeaderType;
  s.flags = kFileLargeSizes;  // service data by the size rule reaches 8 bytes past the header
  s.name = "XYZ";
  s.serviceData = {1, 2, 3, 4, 5, 6, 7, 8};
  a.File(s);

  Archive archive;
  ASSERT_TRUE(OpenLocated(&archive, a.bytes));
  ASSERT_GT(archive.ReadBlock(), 0);
  EXPECT_STREQ("abc", archive.fileRecord.name);
  EXPECT_EQ(0, GetErrorCode());
  archive.SkipToNextBlock();
  ASSERT_GT(archive.ReadBlock(), 0);
  // The count is 16: the 8 bytes written, then 8 bytes past the header that read as zero.
  ASSERT_EQ(16u, archive.serviceRecord.serviceData.count);
  EXPECT_EQ(1, archive.serviceRecord.serviceData[0]);
  EXPECT_EQ(8, archive.serviceRecord.serviceData[7]);
  EXPECT_EQ(0, archive.serviceRecord.serviceData[8]);
  EXPECT_EQ(0, archive.serviceRecord.serviceData[15]);
}

TEST_F(ReaderTest, LongNameFieldKeeps1023Bytes) {
  ArchiveBytes a;
  a.Marker().Main();
  FileSpec f;
  // 5000 name bytes plus 32 fixed bytes still fit the 16-bit header size. Only the stored name is
  // cut to 1023 bytes, with no error.
  f.name.assign(5000, 'n');
  a.File(f);
  Archive archive;
  ASSERT_TRUE(OpenLocated(&archive, a.bytes));
  ASSERT_GT(archive.ReadBlock(), 0);
  EXPECT_EQ(1023u, strlen(archive.fileRecord.name));
  EXPECT_EQ(0, GetErrorCode());
}

TEST_F(ReaderTest, CommentLookAheadSetsHasComment) {
  ArchiveBytes a;
  a.Marker().Main();
  FileSpec c;
  c.type = kServiceHeaderType;
  c.name = "CMT";
  c.data = Bytes(";script");
  a.File(c);
  a.End();
  Archive archive;
  ASSERT_TRUE(OpenLocated(&archive, a.bytes));
  EXPECT_TRUE(archive.hasComment);
  // The position is back at the first block after the main header.
  EXPECT_EQ(7 + 13, archive.Tell());
}

// ---- encrypted headers ----

std::vector<uint8_t> EncryptedArchive(const char* password, size_t* rawBlockAt) {
  ArchiveBytes a;
  // The main header is written before EncryptHeaders, so it stays plain. Every later header is
  // salt followed by ciphertext.
  a.Marker().Main(kMainPassword);
  a.EncryptHeaders(password, false);
  // This is the offset where the first encrypted block's salt begins, which equals its
  // curBlockPos.
  if (rawBlockAt != nullptr) *rawBlockAt = a.bytes.size();
  // FinishSized derives each salt from the current output size, so every encrypted header gets a
  // different salt.
  a.Raw(0x7C, 0, std::vector<uint8_t>(23, 7));  // header size 30
  FileSpec f;
  f.name = "secret.txt";
  f.data = Bytes("data");
  a.File(f);
  a.End();
  return a.bytes;
}

TEST_F(ReaderTest, EncryptedHeadersWithThePassword) {
  size_t rawAt = 0;
  std::vector<uint8_t> bytes = EncryptedArchive("pw", &rawAt);
  host.passwords.push_back("pw");
  Archive archive;
  ASSERT_TRUE(OpenLocated(&archive, bytes));
  EXPECT_TRUE(archive.encryptedHeaders);
  ASSERT_GT(archive.ReadBlock(), 0);
  EXPECT_EQ(0x7C, archive.currentType);
  // Salt, then 30 header bytes padded to 32.
  EXPECT_EQ(int64_t(rawAt), archive.curBlockPos);
  EXPECT_EQ(int64_t(rawAt + 8 + 32), archive.nextBlockPos);
  archive.SkipToNextBlock();
  ASSERT_GT(archive.ReadBlock(), 0);
  EXPECT_STREQ("secret.txt", archive.fileRecord.name);
  // Two encrypted headers are read after one question, so the password is asked once and then
  // reused.
  EXPECT_EQ(1, host.passwordAsks);
  EXPECT_EQ(0, GetErrorCode());
}

TEST_F(ReaderTest, EncryptedHeadersWithAWrongPassword) {
  std::vector<uint8_t> bytes = EncryptedArchive("pw", nullptr);
  std::string path = Save(bytes);
  host.passwords.push_back("wrong");
  Archive archive;
  ASSERT_TRUE(archive.Open(path.c_str(), nullptr));
  // The look-ahead for comments already meets the first encrypted header.
  archive.LocateArchive(true);
  EXPECT_EQ(0, archive.ReadBlock());
  EXPECT_FALSE(archive.IsOpen());
  EXPECT_TRUE(archive.headerDamaged);
  ASSERT_FALSE(host.errorLines.empty());
  // The message carries the archive's path, and the failure also closes the archive and sets
  // headerDamaged.
  EXPECT_EQ("CRC failed in the encrypted file " + path + " (wrong password ?)", host.errorLines[0]);
  EXPECT_EQ(ExitCrc, GetErrorCode());
}

TEST_F(ReaderTest, EncryptedHeaderSaltCutShort) {
  ArchiveBytes a;
  a.Marker().Main(kMainPassword);
  // Four bytes are fewer than the 8-byte salt. ReadBlock ends silently without asking for a
  // password.
  a.bytes.insert(a.bytes.end(), {1, 2, 3, 4});
  Archive archive;
  ASSERT_TRUE(OpenLocated(&archive, a.bytes));
  EXPECT_EQ(0, archive.ReadBlock());
  EXPECT_TRUE(host.errorLines.empty());
  EXPECT_EQ(0, host.passwordAsks);
  EXPECT_EQ(0, GetErrorCode());
}

// An end block whose header CRC does not match after decryption is still
// accepted when it allows padding (flag 0x0004) and the 7 bytes before the
// position reached are zero.  The cipher block below was chosen so that,
// with password "pw" and this salt, it decrypts to type 0x7B with flag
// 0x0004 and header size 13, and ends in zero bytes.
TEST_F(ReaderTest, EncryptedEndBlockPaddingTolerance) {
  const uint8_t salt[8] = {0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58};
  const uint8_t block[16] = {0xB3, 0xB7, 0x27, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int damaged = 0; damaged < 2; damaged++) {
    SCOPED_TRACE(damaged);
    ResetErrorState();
    host.errorLines.clear();
    ArchiveBytes a;
    a.Marker().Main(kMainPassword);
    a.bytes.insert(a.bytes.end(), salt, salt + 8);
    a.bytes.insert(a.bytes.end(), block, block + 16);
    if (damaged) a.bytes[a.bytes.size() - 1] = 1;  // the padding is no longer zero
    Archive archive;
    // The password is set in the options directly, so no answer from the host is needed.
    strcpy(archive.options->password, "pw");
    std::string path = Save(a.bytes);
    ASSERT_TRUE(archive.Open(path.c_str(), nullptr));
    archive.LocateArchive(true);
    // If the archive is no longer open after LocateArchive, size counts as 0.
    int size = archive.IsOpen() ? archive.ReadBlock() : 0;
    if (!damaged) {
      EXPECT_EQ(13, size);
      EXPECT_EQ(kEndArchiveType, archive.currentType);
      EXPECT_NE(0, archive.endHeader.flags & kEndPadded);
      EXPECT_TRUE(host.errorLines.empty());
      EXPECT_EQ(0, GetErrorCode());
    } else {
      EXPECT_EQ(0, size);
      EXPECT_TRUE(host.HasErrorContaining("(wrong password ?)"));
      EXPECT_EQ(ExitCrc, GetErrorCode());
    }
  }
}

TEST_F(ReaderTest, EncryptedHeaderPasswordCancelledIsUserBreak) {
  std::vector<uint8_t> bytes = EncryptedArchive("pw", nullptr);
  std::string path = Save(bytes);
  // EXPECT_EXIT runs the block in a child process. The child must exit with status 255, and the
  // empty pattern accepts any stderr output.
  EXPECT_EXIT(
      {
        ScriptedHost inner;  // no password answers: Cancel
        Archive archive;
        archive.Open(path.c_str(), nullptr);
        archive.LocateArchive(true);
        archive.ReadBlock();
      },
      ::testing::ExitedWithCode(255), "");
}

}  // namespace
