// Volume names, the switch to the next volume, and the archive comment.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_bytes.h"
#include "archive/test_files.h"
#include "base/code_page.h"
#include "base/error_state.h"
#include "support/scripted_host.h"

using namespace testarchive;

namespace {

TEST(VolumeNames, NextName) {
  struct Case {
    const char* name;
    bool extensionNumbering;
    const char* next;
  } cases[] = {
      {"setup.exe", true, "setup.z00"},
      {"setup.z00", true, "setup.z01"},
      {"setup.z09", true, "setup.z10"},
      {"setup.z99", true, "setup.{00"},
      {"setup", true, "setup.z00"},
      {"setup.", true, "setup.z00"},
      {"SETUP.SFX", true, "SETUP.z00"},
      {"dir.v1\\setup.zet", true, "dir.v1\\setup.z00"},
      {"setup.part1.exe", false, "setup.part2.zet"},
      {"setup.part9.zet", false, "setup.part10.zet"},
      {"setup.part09.zet", false, "setup.part10.zet"},
      {"setup.part99.zet", false, "setup.part100.zet"},
      {"v2\\setup.part1.zet", false, "v2\\setup.part2.zet"},
  };
  for (const Case& c : cases) {
    char name[MaxNameSize];
    strcpy(name, c.name);
    MakeNextVolumeName(name, c.extensionNumbering);
    EXPECT_STREQ(c.next, name) << c.name;
    // The UTF-16 form follows the same succession.
    WChar wide[MaxNameSize];
    size_t i = 0;
    for (; c.name[i] != 0; i++) wide[i] = WChar(c.name[i]);
    wide[i] = 0;
    MakeNextVolumeNameW(wide, c.extensionNumbering);
    std::u16string expected(c.next, c.next + strlen(c.next));
    EXPECT_EQ(expected, std::u16string(wide)) << c.name;
  }
  WChar wide[MaxNameSize] = u"\u043c\u0438\u04401.part7.EXE";
  MakeNextVolumeNameW(wide, false);
  EXPECT_EQ(std::u16string(u"\u043c\u0438\u04401.part8.zet"), std::u16string(wide));
}

class VolumeTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetErrorState(); }
  ScriptedHost host;
  TempFolder dir;
};

// A volume whose single file continues in the next volume.
std::vector<uint8_t> FirstVolume(uint16_t mainFlags) {
  ArchiveBytes a;
  a.Marker().Main(kMainVolume | mainFlags);
  FileSpec f;
  f.flags = kFileSplitAfter;
  f.data = Bytes("first part ");
  f.autoCrc = false;
  f.dataCrc = 0xFFFFFFFFu;  // no packed CRC recorded
  a.File(f);
  a.End(kEndNextVolume);
  return a.bytes;
}

std::vector<uint8_t> SecondVolume(uint16_t mainFlags, const char* name = nullptr) {
  ArchiveBytes a;
  a.Marker().Main(kMainVolume | mainFlags);
  FileSpec f;
  if (name != nullptr) f.name = name;  // the continued entry's name
  f.flags = kFileSplitBefore;
  f.data = Bytes("second part");
  a.File(f);
  a.End();
  return a.bytes;
}

TEST_F(VolumeTest, MissingVolumeCancelledKeepsThePreviousOpen) {
  std::string first = dir.Path("setup.zet");
  WriteFile(first, FirstVolume(0));
  Archive archive;
  ASSERT_TRUE(archive.Open(first.c_str(), nullptr));
  ASSERT_TRUE(archive.LocateArchive(true));
  ASSERT_GT(archive.ReadBlock(), 0);
  int64_t position = archive.Tell();
  host.volumes.push_back("");  // Cancel
  EXPECT_FALSE(SwitchToNextVolume(&archive, nullptr, 'X'));
  EXPECT_EQ(1, host.volumeAsks);
  EXPECT_TRUE(archive.IsOpen());
  EXPECT_STREQ(first.c_str(), archive.name);
  EXPECT_EQ(position, archive.Tell());
  ASSERT_EQ(1u, host.errorLines.size());
  EXPECT_EQ("The required volume is absent", host.errorLines[0]);
}

// A volume that does not continue the set is refused like a missing one:
// named in a message, the previous volume open again.  The switch comes
// either in the middle of a split entry or at an end block.
TEST_F(VolumeTest, VolumeThatDoesNotContinueTheSetIsRefused) {
  auto volume = [](uint16_t mainFlags, uint16_t fileFlags, const char* name, uint16_t endFlags, uint16_t number) {
    ArchiveBytes a;
    a.Marker().Main(mainFlags);
    FileSpec f;
    if (name != nullptr) f.name = name;
    f.flags = fileFlags;
    f.data = Bytes("part");
    f.autoCrc = false;
    f.dataCrc = 0xFFFFFFFFu;
    a.File(f);
    a.End(endFlags, number);
    return a.bytes;
  };
  const uint16_t numbered = kEndVolumeNumber;
  const uint16_t more = kEndNextVolume | kEndVolumeNumber;
  struct Case {
    const char* what;
    std::vector<uint8_t> first, second;
    bool refused;
    bool atEndBlock = false;  // the switch comes at the end block (a listing, a skipped entry)
  } cases[] = {
      {"the continuation, numbered in sequence", volume(kMainVolume, kFileSplitAfter, nullptr, more, 0),
       volume(kMainVolume, kFileSplitBefore, nullptr, numbered, 1), false},
      {"the continuation, at the end block", volume(kMainVolume, kFileSplitAfter, nullptr, more, 0),
       volume(kMainVolume, kFileSplitBefore, nullptr, numbered, 1), false, true},
      {"the continuation of another entry, at the end block", volume(kMainVolume, kFileSplitAfter, nullptr, more, 0),
       volume(kMainVolume, kFileSplitBefore, "other.bin", numbered, 1), true, true},
      {"no continuation, at the end block", volume(kMainVolume, kFileSplitAfter, nullptr, more, 0),
       volume(kMainVolume, 0, nullptr, numbered, 1), true, true},
      {"a new entry after a whole one", volume(kMainVolume, 0, nullptr, more, 0),
       volume(kMainVolume, 0, "next.bin", numbered, 1), false},
      {"not a volume", volume(kMainVolume, kFileSplitAfter, nullptr, more, 0),
       volume(0, kFileSplitBefore, nullptr, 0, 0), true},
      {"a solid set's volume", volume(kMainVolume, kFileSplitAfter, nullptr, more, 0),
       volume(kMainVolume | kMainSolid, kFileSplitBefore, nullptr, numbered, 1), true},
      {"the continuation of another entry", volume(kMainVolume, kFileSplitAfter, nullptr, more, 0),
       volume(kMainVolume, kFileSplitBefore, "other.bin", numbered, 1), true},
      {"no continuation of the split entry", volume(kMainVolume, kFileSplitAfter, nullptr, more, 0),
       volume(kMainVolume, 0, nullptr, numbered, 1), true},
      {"a continuation where none is due", volume(kMainVolume, 0, nullptr, more, 0),
       volume(kMainVolume, kFileSplitBefore, nullptr, numbered, 1), true},
      {"a volume number out of sequence", volume(kMainVolume, kFileSplitAfter, nullptr, more, 0),
       volume(kMainVolume, kFileSplitBefore, nullptr, numbered, 2), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.errorLines.clear();
    std::string first = dir.Path("set.zet"), second = dir.Path("set.z00");
    WriteFile(first, c.first);
    WriteFile(second, c.second);
    Archive archive;
    ASSERT_TRUE(archive.Open(first.c_str(), nullptr));
    ASSERT_TRUE(archive.LocateArchive(true));
    ASSERT_GT(archive.ReadBlock(), 0);
    if (c.atEndBlock || (archive.fileRecord.flags & kFileSplitAfter) == 0) {
      archive.SkipToNextBlock();
      ASSERT_GT(archive.ReadBlock(), 0);
      ASSERT_EQ(kEndArchiveType, archive.currentType);
    }
    EXPECT_EQ(!c.refused, SwitchToNextVolume(&archive, nullptr, 'X'));
    EXPECT_EQ(c.refused, host.HasError(second + " is not the next volume of this archive"));
    // A refused volume's headers were read: the set ends closed.
    EXPECT_EQ(!c.refused, archive.IsOpen());
    if (!c.refused) {
      EXPECT_STREQ(second.c_str(), archive.name);
    }
  }
}

TEST_F(VolumeTest, AnsweredNameIsOpenedAndDataFollows) {
  std::string first = dir.Path("setup.zet");
  std::string moved = dir.Path("elsewhere.bin");
  WriteFile(first, FirstVolume(0));
  WriteFile(moved, SecondVolume(0));
  host.volumes.push_back(moved);
  Archive archive;
  ASSERT_TRUE(archive.Open(first.c_str(), nullptr));
  ASSERT_TRUE(archive.LocateArchive(true));
  ASSERT_GT(archive.ReadBlock(), 0);

  UnpackIO io;
  GrowableArray<uint8_t> out;
  io.SetUnpackToMemory(&out, 64);
  io.SetFiles(&archive, nullptr);
  io.packedLeft = archive.fileRecord.packedSize64;
  io.allowVolumeSwitch = true;
  io.showProgress = false;
  uint8_t buffer[64];
  // One read crosses into the next volume.
  int got = io.ReadPacked(buffer, 64);
  ASSERT_EQ(22, got);
  EXPECT_EQ("first part second part", std::string(buffer, buffer + got));
  EXPECT_FALSE(io.volumeSwitchFailed);
  EXPECT_EQ(0, io.ReadPacked(buffer, 64));
  EXPECT_STREQ(moved.c_str(), archive.name);
  ASSERT_EQ(1u, host.messages.size());
  EXPECT_EQ("Extracting from elsewhere.bin", host.messages[0]);
  EXPECT_TRUE(host.errorLines.empty());
}

// Characters the ANSI form of the name lost: the next volume is found
// through the UTF-16 name.
TEST_F(VolumeTest, WideArchiveNameFindsTheNextVolume) {
  std::string folder = dir.Slash() + "\xD0\xBC\xD0\xB8\xD1\x80";  // "мир"
  std::filesystem::create_directories(folder);
  WriteFile(folder + "/set.zet", FirstVolume(0));
  WriteFile(folder + "/set.z00", SecondVolume(0));
  WChar wide[MaxNameSize];
  DecodeUtf8((folder + "/set.zet").c_str(), wide, MaxNameSize);
  char narrow[MaxNameSize];
  WideToAnsi(wide, narrow, MaxNameSize);
  Archive archive;
  ASSERT_TRUE(archive.Open(narrow, wide));
  ASSERT_TRUE(archive.LocateArchive(true));
  ASSERT_GT(archive.ReadBlock(), 0);
  EXPECT_TRUE(SwitchToNextVolume(&archive, nullptr, 'X'));
  EXPECT_EQ(0, host.volumeAsks);
  EXPECT_NE(0, archive.fileRecord.flags & kFileSplitBefore);
}

TEST_F(VolumeTest, ExtensionNumberedSuccessorOpensWithoutAsking) {
  std::string first = dir.Path("setup.part1.zet");
  WriteFile(first, FirstVolume(kMainNumbering));
  WriteFile(dir.Path("setup.part1.z00"), SecondVolume(kMainNumbering));
  Archive archive;
  ASSERT_TRUE(archive.Open(first.c_str(), nullptr));
  ASSERT_TRUE(archive.LocateArchive(true));
  ASSERT_GT(archive.ReadBlock(), 0);
  EXPECT_TRUE(SwitchToNextVolume(&archive, nullptr, 'X'));
  EXPECT_EQ(0, host.volumeAsks);
  EXPECT_EQ(dir.Path("setup.part1.z00"), archive.name);
  EXPECT_EQ(kFileHeaderType, archive.currentType);
  EXPECT_NE(0, archive.fileRecord.flags & kFileSplitBefore);
}

// The next volume's headers are encrypted with another password: reading
// its first header closes it.  The switch then fails without touching the
// closed file (which would be a fatal seek error), for the extraction loop
// and for an entry's data alike.
TEST_F(VolumeTest, NextVolumeClosedByAFailedEncryptedHeaderEndsTheSet) {
  ArchiveBytes second;
  second.Marker().Main(kMainVolume | kMainPassword);
  second.EncryptHeaders("other", false);
  FileSpec f;
  f.flags = kFileSplitBefore;
  f.data = Bytes("second part");
  second.File(f);
  second.End();
  for (bool withData : {false, true}) {
    SCOPED_TRACE(withData);
    ResetErrorState();
    host.errorLines.clear();
    std::string first = dir.Path(withData ? "data.zet" : "loop.zet");
    WriteFile(first, FirstVolume(0));
    WriteFile(dir.Path(withData ? "data.z00" : "loop.z00"), second.bytes);
    ExtractOptions options;
    strcpy(options.password, "pw");
    Archive archive(&options);
    ASSERT_TRUE(archive.Open(first.c_str(), nullptr));
    ASSERT_TRUE(archive.LocateArchive(true));
    ASSERT_GT(archive.ReadBlock(), 0);
    if (withData) {
      UnpackIO io;
      io.SetFiles(&archive, nullptr);
      io.packedLeft = archive.fileRecord.packedSize64;
      io.allowVolumeSwitch = true;
      io.showProgress = false;
      uint8_t buffer[64];
      EXPECT_EQ(-1, io.ReadPacked(buffer, 64));
      EXPECT_TRUE(io.volumeSwitchFailed);
    } else {
      EXPECT_FALSE(SwitchToNextVolume(&archive, nullptr, 'X'));
    }
    // The volume is refused and the set ends closed: nothing reads on from
    // the refused volume's positions.
    std::string second = dir.Path(withData ? "data.z00" : "loop.z00");
    EXPECT_TRUE(host.HasError(second + " is not the next volume of this archive"));
    EXPECT_FALSE(archive.IsOpen());
    EXPECT_EQ(ExitCrc, GetErrorCode());
    EXPECT_TRUE(host.HasError("CRC failed in the encrypted file " + dir.Path(withData ? "data.z00" : "loop.z00") +
                              " (wrong password ?)"));
  }
}

// The next volume holds no usable continuation of the split entry: none at
// all, or one whose 64-bit packed size is negative (the reader rejects the
// header, and its positions are nonsense).  The switch refuses the volume
// instead of reading on from those positions, which ended in a fatal seek
// error.
TEST_F(VolumeTest, MissingOrRejectedContinuationEndsTheSet) {
  for (bool rejected : {false, true}) {
    SCOPED_TRACE(rejected);
    ResetErrorState();
    host.errorLines.clear();
    ArchiveBytes second;
    second.Marker().Main(kMainVolume);
    if (rejected) {
      FileSpec f;
      f.flags = kFileSplitBefore | 0x0100;
      f.data = Bytes("second part");
      f.packedHigh = 0xFFFFFFFFu;
      second.File(f);
    }
    second.End();
    std::string first = dir.Path(rejected ? "bad.zet" : "none.zet");
    WriteFile(first, FirstVolume(0));
    WriteFile(dir.Path(rejected ? "bad.z00" : "none.z00"), second.bytes);
    Archive archive;
    ASSERT_TRUE(archive.Open(first.c_str(), nullptr));
    ASSERT_TRUE(archive.LocateArchive(true));
    ASSERT_GT(archive.ReadBlock(), 0);
    UnpackIO io;
    io.SetFiles(&archive, nullptr);
    io.packedLeft = archive.fileRecord.packedSize64;
    io.allowVolumeSwitch = true;
    io.showProgress = false;
    uint8_t buffer[64];
    EXPECT_EQ(-1, io.ReadPacked(buffer, 64));
    EXPECT_TRUE(io.volumeSwitchFailed);
    // The volume is refused and the set ends closed, never reading on from
    // a position the rejected header gave.
    EXPECT_TRUE(host.HasError(dir.Path(rejected ? "bad.z00" : "none.z00") + " is not the next volume of this archive"));
    EXPECT_FALSE(archive.IsOpen());
    EXPECT_EQ(rejected ? ExitCrc : ExitSuccess, GetErrorCode());
  }
}

// Between whole entries too: the first header of the next volume is
// rejected (a negative 64-bit packed size).  The switch fails and closes
// the volume instead of handing on a reader positioned by that header.
TEST_F(VolumeTest, RejectedFirstHeaderOfTheNextVolumeEndsTheSet) {
  ArchiveBytes firstVolume;
  firstVolume.Marker().Main(kMainVolume);
  FileSpec whole;
  whole.data = Bytes("whole entry");
  firstVolume.File(whole);
  firstVolume.End(kEndNextVolume);
  ArchiveBytes second;
  second.Marker().Main(kMainVolume);
  FileSpec f;
  f.flags = 0x0100;
  f.data = Bytes("next entry");
  f.packedHigh = 0xFFFFFFFFu;
  second.File(f);
  second.End();
  std::string first = dir.Path("whole.zet");
  WriteFile(first, firstVolume.bytes);
  WriteFile(dir.Path("whole.z00"), second.bytes);
  Archive archive;
  ASSERT_TRUE(archive.Open(first.c_str(), nullptr));
  ASSERT_TRUE(archive.LocateArchive(true));
  ASSERT_GT(archive.ReadBlock(), 0);
  archive.SkipToNextBlock();
  ASSERT_GT(archive.ReadBlock(), 0);
  ASSERT_EQ(kEndArchiveType, archive.currentType);
  EXPECT_FALSE(SwitchToNextVolume(&archive, nullptr, 'L'));
  EXPECT_FALSE(archive.IsOpen());
}

// A name with no room left for ".zet" stays as it is under both schemes:
// the switch must not open the same volume again (reading it would come
// back to the switch without end), so the next volume counts as absent.
TEST_F(VolumeTest, NameWithoutRoomForTheNextNumberIsNotReopened) {
  std::string folder = dir.Slash();
  while (folder.size() < 800) folder += std::string(200, 'd') + "/";
  std::filesystem::create_directories(folder);
  std::string first = folder + std::string(1021 - folder.size(), 'v');
  ASSERT_EQ(1021u, first.size());
  char next[MaxNameSize];
  strcpy(next, first.c_str());
  MakeNextVolumeName(next, true);
  ASSERT_EQ(first, next);  // the premise
  WriteFile(first, FirstVolume(0));
  Archive archive;
  ASSERT_TRUE(archive.Open(first.c_str(), nullptr));
  ASSERT_TRUE(archive.LocateArchive(true));
  ASSERT_GT(archive.ReadBlock(), 0);
  int64_t position = archive.Tell();
  EXPECT_FALSE(SwitchToNextVolume(&archive, nullptr, 'X'));
  EXPECT_EQ(1, host.volumeAsks);
  EXPECT_TRUE(host.HasError("The required volume is absent"));
  EXPECT_TRUE(archive.IsOpen());
  EXPECT_EQ(position, archive.Tell());
}

TEST_F(VolumeTest, PackedCrcOfAFinishedPart) {
  struct Case {
    uint32_t storedCrc;
    bool reported;
  } cases[] = {{0x12345678u, true}, {0xFFFFFFFFu, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.storedCrc);
    host.errorLines.clear();
    ArchiveBytes a;
    a.Marker().Main(kMainVolume);
    FileSpec f;
    f.name = "part.bin";
    f.flags = kFileSplitAfter;
    f.data = Bytes("abc");
    f.autoCrc = false;
    f.dataCrc = c.storedCrc;
    a.File(f);
    a.End(kEndNextVolume);
    std::string first = dir.Path("crc.zet");
    WriteFile(first, a.bytes);
    WriteFile(dir.Path("crc.z00"), SecondVolume(0, "part.bin"));
    Archive archive;
    ASSERT_TRUE(archive.Open(first.c_str(), nullptr));
    ASSERT_TRUE(archive.LocateArchive(true));
    ASSERT_GT(archive.ReadBlock(), 0);
    UnpackIO io;
    io.SetFiles(&archive, nullptr);
    io.packedLeft = 3;
    io.showProgress = false;
    uint8_t buffer[16];
    ASSERT_EQ(3, io.ReadPacked(buffer, 3));
    EXPECT_TRUE(SwitchToNextVolume(&archive, &io, 'X'));
    EXPECT_EQ(c.reported, host.HasError("Packed data CRC failed in part.bin"));
    EXPECT_EQ(0xFFFFFFFFu, io.packedCrc);
  }
}

// ---- comments ----

class CommentTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetErrorState(); }
  bool Comment(const std::vector<uint8_t>& bytes, std::string* text) {
    std::string path = dir.Path("c.zet");
    WriteFile(path, bytes);
    Archive archive;
    if (!archive.OpenModuleArchive(path.c_str(), nullptr)) return false;
    int64_t before = archive.Tell();
    GrowableArray<uint8_t> buffer;
    bool got = GetArchiveComment(&archive, &buffer);
    EXPECT_EQ(before, archive.Tell());
    text->assign(reinterpret_cast<char*>(buffer.items), buffer.count);
    return got;
  }
  ScriptedHost host;
  TempFolder dir;
};

std::vector<uint8_t> WithComment(const std::vector<uint8_t>& data, uint32_t attributes, bool second = false) {
  ArchiveBytes a;
  a.Marker().Main();
  FileSpec c;
  c.type = kServiceHeaderType;
  c.name = "CMT";
  c.data = data;
  c.attributes = attributes;
  a.File(c);
  if (second) {
    c.data = Bytes("second");
    a.File(c);
  }
  FileSpec f;
  a.File(f);
  a.End();
  return a.bytes;
}

TEST_F(CommentTest, Cases) {
  std::string text;
  EXPECT_TRUE(Comment(WithComment(Bytes("Title=Demo\r\n"), 0), &text));
  EXPECT_EQ("Title=Demo\r\n", text);

  // Ten bytes of UTF-16 and an odd byte: five characters.
  std::vector<uint8_t> utf16 = {'S', 0, 'e', 0, 't', 0, 0xE4, 0, '!', 0, 'x'};
  EXPECT_TRUE(Comment(WithComment(utf16, 0x01), &text));
  EXPECT_EQ("Set\xE4!", text);

  EXPECT_FALSE(Comment(WithComment({}, 0), &text));  // empty counts as none

  EXPECT_TRUE(Comment(WithComment(Bytes("first"), 0, true), &text));
  EXPECT_EQ("first", text);

  ArchiveBytes none;
  none.Marker().Main();
  FileSpec f;
  none.File(f);
  none.End();
  EXPECT_FALSE(Comment(none.bytes, &text));
  EXPECT_EQ(0, GetErrorCode());
}

TEST_F(CommentTest, DamagedCommentData) {
  ArchiveBytes a;
  a.Marker().Main();
  FileSpec c;
  c.type = kServiceHeaderType;
  c.name = "CMT";
  c.data = Bytes("text");
  c.autoCrc = false;
  c.dataCrc = 1;
  a.File(c);
  a.End();
  std::string text;
  EXPECT_FALSE(Comment(a.bytes, &text));
  EXPECT_EQ(ExitCrc, GetErrorCode());
}

TEST_F(CommentTest, EncryptedCommentWithoutPasswordGivesNothingAndAsksNothing) {
  ArchiveBytes a;
  a.Marker().Main();
  FileSpec c;
  c.type = kServiceHeaderType;
  c.name = "CMT";
  c.flags = kFileEncrypted;
  c.data.assign(16, 0x33);
  a.File(c);
  a.End();
  std::string text;
  EXPECT_FALSE(Comment(a.bytes, &text));
  EXPECT_EQ(0, host.passwordAsks);
}

TEST_F(CommentTest, OldStyleCommentIsReadPastButNotUsed) {
  ArchiveBytes a;
  a.Marker();
  // A main header with an embedded old-style comment block of 6 + 4 bytes.
  std::vector<uint8_t> h = {0, 0, 0x73, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> comment = {0, 0, 0x75, 0, 0, 13, 0, 4, 0, 0, 0, 0, 0};
  h.insert(h.end(), comment.begin(), comment.end());
  h[5] = static_cast<uint8_t>(h.size());
  uint16_t crc = HeaderCrc16(h.data(), 13);
  h[0] = static_cast<uint8_t>(crc);
  h[1] = static_cast<uint8_t>(crc >> 8);
  a.bytes.insert(a.bytes.end(), h.begin(), h.end());
  FileSpec f;
  a.File(f);
  a.End();
  std::string text;
  EXPECT_FALSE(Comment(a.bytes, &text));
  EXPECT_TRUE(host.errorLines.empty());
}

}  // namespace
