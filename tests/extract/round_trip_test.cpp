// Archives made by our writer and extracted by the reader: every method,
// solid streams, encrypted data and headers, volumes, comments, Unicode
// names and times.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "base/code_page.h"
#include "archive/test_files.h"
#include "base/error_state.h"
#include "extract/extractor.h"
#include "extract/list.h"
#include "pack/archive_writer.h"
#include "support/scripted_host.h"

using namespace testarchive;
namespace fs = std::filesystem;

namespace {

// One entry to write and expect back: a '/'-separated name under the archive root, the bytes of a
// file, and whether it is a folder; folders carry empty content and are added with AddFolder.
struct Item {
  std::u16string name;
  std::string content;
  bool folder = false;
};

// Returns size pseudo-random bytes from a linear congruential step, with multiplier 1103515245 and
// increment 12345, keeping bits 16-23 of each state. The same seed always gives the same bytes,
// and they compress far worse than Text's output.
std::string Pattern(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; i++) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 16);
  }
  return s;
}

// Builds compressible text by drawing the seven words with the same generator from the fixed seed
// 7, then cuts it to exactly size bytes, so the last word may be partial; equal sizes always give
// equal strings.
std::string Text(size_t size) {
  static const char* words[] = {"archive ", "volume ", "entry ", "header ", "window ", "filter ", "\r\n"};
  std::string s;
  uint32_t seed = 7;
  while (s.size() < size) {
    seed = seed * 1103515245u + 12345u;
    s += words[(seed >> 16) % 7];
  }
  s.resize(size);
  return s;
}

// The folder comes before its files. The order also fixes names[1] in CommentAndList, and about
// 375000 bytes in total make the 30000-byte volumes of Volumes split into several parts.
std::vector<Item> StandardItems() {
  return {
      {u"docs", "", true},
      {u"docs/readme.txt", Text(5000)},
      {u"docs/empty.txt", ""},
      {u"data/random.bin", Pattern(70000, 3)},
      {u"data/text.txt", Text(300000)},
      {u"\u00e4\u00f6\u00fc \u20ac \u043c\u0438\u0440.txt", "unicode name"},
  };
}

// The writer gains its encoders one by one; cases of a method it cannot
// write yet are left out.
bool MethodAvailable(PackMethodKind kind) {
  PackMethod* method = PackCreateMethod(kind, false);
  delete method;
  return method != nullptr;
}

// Converts the UTF-16 name to UTF-8 through a 4096-byte buffer and turns any '\' into '/', which
// gives the path under out where the extracted entry is expected.
std::string Utf8(const std::u16string& name) {
  char out[4096];
  EncodeUtf8(reinterpret_cast<const WChar*>(name.c_str()), out, sizeof out);
  std::string s(out);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// Each test gets a temporary sandbox whose out/ folder is the extraction destination, and a
// ScriptedHost that supplies scripted passwords and counts the errors, messages and prompts the
// tests check.
class RoundTripTest : public ::testing::Test {
 protected:
  // Resetting the error state first keeps an exit code from an earlier test out of Extract's
  // result; out ends in '/' so names can be appended directly.
  void SetUp() override {
    ResetErrorState();
    out = sandbox.Slash() + "out/";
    fs::create_directories(out);
  }

  // Writes items in order to the sandbox file name, adding the comment first when it is non-empty.
  // Every entry gets the same modification time, 2023-07-08 09:10:11 with fraction 1234567, and
  // attribute 0x10 for folders or 0x20 for files. A writer failure fails the test with the
  // writer's error text but does not stop it.
  std::string Write(const PackOptions& options, const std::vector<Item>& items, const std::string& comment = "",
                    const char* name = "rt.zet") {
    std::string path = sandbox.Path(name);
    PackFileStore store;
    ArchiveWriter writer(options, &store);
    EXPECT_TRUE(writer.Create(path.c_str(), nullptr)) << writer.Error();
    if (!comment.empty()) {
      EXPECT_TRUE(writer.AddComment(reinterpret_cast<const uint8_t*>(comment.data()), uint32_t(comment.size()),
                                    false));
    }
    for (const Item& item : items) {
      PackEntry entry;
      entry.name = reinterpret_cast<const WChar*>(item.name.c_str());
      entry.folder = item.folder;
      entry.size = int64_t(item.content.size());
      entry.attributes = item.folder ? 0x10 : 0x20;
      entry.times.modified.year = 2023;
      entry.times.modified.month = 7;
      entry.times.modified.day = 8;
      entry.times.modified.hour = 9;
      entry.times.modified.minute = 10;
      entry.times.modified.second = 11;
      entry.times.modified.fraction = 1234567;
      if (item.folder) {
        EXPECT_TRUE(writer.AddFolder(entry)) << writer.Error();
      } else {
        PackMemoryInput input(item.content.data(), int64_t(item.content.size()));
        EXPECT_TRUE(writer.AddFile(entry, &input)) << writer.Error();
      }
    }
    EXPECT_TRUE(writer.Finish()) << writer.Error();
    // Finish has decided how many volumes there are; Volumes compares host messages against this
    // count.
    volumes = writer.VolumeCount();
    return path;
  }

  // Runs one extraction of every entry ("*") of a single archive into out, using command 'X'
  // unless 'T' is asked for. It returns the global error code afterwards, 0 when nothing went
  // wrong. With the default empty password, an encrypted archive makes the host be asked.
  int Extract(const std::string& path, char command = 'X', const char* password = "") {
    ExtractOptions options;
    options.command = command;
    options.fileMasks.Add("*", nullptr);
    options.archiveNames.Add(path.c_str(), nullptr);
    strcpy(options.destination, out.c_str());
    strcpy(options.password, password);
    Extractor extractor;
    extractor.ExtractAll(&options);
    return GetErrorCode();
  }

  // Folders only need to exist. Files are compared by size first and then with == inside
  // EXPECT_TRUE, so a mismatch of large contents does not print both strings.
  void ExpectExtracted(const std::vector<Item>& items) {
    for (const Item& item : items) {
      std::string rel = Utf8(item.name);
      SCOPED_TRACE(rel);
      if (item.folder) {
        EXPECT_TRUE(fs::is_directory(out + rel));
      } else {
        std::string got = ReadText(out + rel);
        EXPECT_EQ(item.content.size(), got.size());
        EXPECT_TRUE(item.content == got);
      }
    }
  }

  ScriptedHost host;
  TempFolder sandbox;
  std::string out;
  int volumes = 0;
};

// Each case writes the standard items with one method, solid flag and unpack version, extracts and
// compares them, and then runs the test command. A case whose method has no encoder is skipped
// without a failure.
TEST_F(RoundTripTest, MethodsAndSolidStreams) {
  struct Case {
    const char* what;
    PackMethodKind method;
    bool solid;
    uint8_t version;
  } cases[] = {
      {"stored", kPackMethodKindStore, false, 29},
      {"lz", kPackMethodKindLz, false, 29},
      {"lz solid", kPackMethodKindLz, true, 29},
      {"lz version 36", kPackMethodKindLz, false, 36},
      {"ppm", kPackMethodKindPpm, false, 29},
      {"ppm solid", kPackMethodKindPpm, true, 29},
  };
  std::vector<Item> items = StandardItems();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!MethodAvailable(c.method)) continue;
    // The cases share the fixture, so the error code, the destination and the recorded errors are
    // reset for each one.
    ResetErrorState();
    fs::remove_all(out);
    fs::create_directories(out);
    host.errorLines.clear();
    PackOptions options;
    options.method = c.method;
    options.solid = c.solid;
    options.unpackVersion = c.version;
    std::string path = Write(options, items);
    EXPECT_EQ(0, Extract(path));
    ExpectExtracted(items);
    EXPECT_TRUE(host.errorLines.empty()) << (host.errorLines.empty() ? "" : host.errorLines[0]);
    // The test command decodes everything and writes nothing.
    fs::remove_all(out);
    fs::create_directories(out);
    EXPECT_EQ(0, Extract(path, 'T'));
    EXPECT_TRUE(fs::is_empty(out));
  }
}

// The password contains the byte 0xE4 and a space. Whether only data or headers too are encrypted,
// extraction must prompt exactly once for the whole archive. The header cases also carry a
// comment.
TEST_F(RoundTripTest, EncryptedDataAndHeaders) {
  struct Case {
    const char* what;
    bool headers;
    uint8_t version;
    PackMethodKind method;
  } cases[] = {
      {"data, version 29", false, 29, kPackMethodKindLz},
      {"data, version 36", false, 36, kPackMethodKindStore},
      {"headers too", true, 29, kPackMethodKindLz},
      {"headers too, stored", true, 29, kPackMethodKindStore},
      {"headers too, version 36", true, 36, kPackMethodKindPpm},
  };
  std::vector<Item> items = StandardItems();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!MethodAvailable(c.method)) continue;
    ResetErrorState();
    fs::remove_all(out);
    fs::create_directories(out);
    host.errorLines.clear();
    PackOptions options;
    options.method = c.method;
    options.unpackVersion = c.version;
    strcpy(options.password, "p\xE4ss word");
    options.encryptHeaders = c.headers;
    std::string path = Write(options, items, c.headers ? "Title=Secret" : "");
    // The password script and the ask counter are reset for each case, so each case gets one
    // correct answer.
    host.passwords.clear();
    host.passwords.push_back("p\xE4ss word");
    host.passwordAsks = 0;
    EXPECT_EQ(0, Extract(path));
    ExpectExtracted(items);
    EXPECT_EQ(1, host.passwordAsks);
    EXPECT_TRUE(host.errorLines.empty()) << (host.errorLines.empty() ? "" : host.errorLines[0]);
  }
}

// Stored data is used when the lz encoder is missing. Both files fail their CRC with the wrong
// password, the exit code is ExitCrc, and neither file remains in out.
TEST_F(RoundTripTest, WrongPasswordLeavesNoFile) {
  PackOptions options;
  options.method = MethodAvailable(kPackMethodKindLz) ? kPackMethodKindLz : kPackMethodKindStore;
  strcpy(options.password, "right");
  std::vector<Item> items = {{u"one.txt", Text(20000)}, {u"two.txt", Text(100)}};
  std::string path = Write(options, items);
  host.passwords.push_back("wrong");
  EXPECT_EQ(ExitCrc, Extract(path));
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_TRUE(host.HasError("CRC failed in the encrypted file one.txt (wrong password ?)"));
  EXPECT_TRUE(host.HasError("CRC failed in the encrypted file two.txt (wrong password ?)"));
  EXPECT_EQ(1, host.passwordAsks);  // the wrong password is kept for the second file
}

// With headers encrypted, a wrong password keeps the entries from being read at all, so only a
// message containing "(wrong password ?)" is required, with no file name.
TEST_F(RoundTripTest, WrongPasswordForEncryptedHeaders) {
  PackOptions options;
  strcpy(options.password, "right");
  options.encryptHeaders = true;
  std::string path = Write(options, {{u"a.txt", "abc"}});
  host.passwords.push_back("wrong");
  EXPECT_EQ(ExitCrc, Extract(path));
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_TRUE(host.HasErrorContaining("(wrong password ?)"));
}

// Volumes of 30000 bytes force at least two parts. Each case that runs gets its own base name
// vol0, vol1 and so on, so parts of an earlier case are never picked up.
TEST_F(RoundTripTest, Volumes) {
  struct Case {
    const char* what;
    bool numbered;
    PackMethodKind method;
    bool solid;
    bool encrypted;
  } cases[] = {
      {"extension numbering, stored", false, kPackMethodKindStore, false, false},
      {"numbered parts, lz solid", true, kPackMethodKindLz, true, false},
      {"encrypted ppm", false, kPackMethodKindPpm, false, true},
  };
  std::vector<Item> items = StandardItems();
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!MethodAvailable(c.method)) continue;
    ResetErrorState();
    fs::remove_all(out);
    fs::create_directories(out);
    host.errorLines.clear();
    host.messages.clear();
    PackOptions options;
    options.method = c.method;
    options.solid = c.solid;
    options.volumeSize = 30000;
    options.numberedVolumes = c.numbered;
    if (c.encrypted) {
      strcpy(options.password, "vol");
      host.passwords.push_back("vol");
    }
    std::string name = "vol" + std::to_string(index++) + ".zet";
    Write(options, items, "", name.c_str());
    EXPECT_GE(volumes, 2);
    // A numbered set starts at "<name>.part1.zet" rather than at the name passed to Write;
    // extension numbering starts at that name itself.
    std::string first = c.numbered ? sandbox.Path("vol" + std::to_string(index - 1) + ".part1.zet")
                                   : sandbox.Path(name);
    EXPECT_EQ(0, Extract(first));
    ExpectExtracted(items);
    EXPECT_TRUE(host.errorLines.empty()) << (host.errorLines.empty() ? "" : host.errorLines[0]);
    // There is one host message for each volume after the first, and no prompt, because every
    // following part is found next to the first one.
    EXPECT_EQ(size_t(volumes - 1), host.messages.size());
    EXPECT_EQ(0, host.volumeAsks);
  }
}

// The comment begins with a ';' line and CRLF breaks and is followed by 3000 bytes of text; it
// must come back byte for byte. The listing must report one name per item, folders included.
TEST_F(RoundTripTest, CommentAndList) {
  std::string comment = ";The installer script\r\nTitle=Demo\r\n" + Text(3000);
  PackOptions options;
  options.method = MethodAvailable(kPackMethodKindLz) ? kPackMethodKindLz : kPackMethodKindStore;
  std::vector<Item> items = StandardItems();
  std::string path = Write(options, items, comment);

  Archive archive;
  ASSERT_TRUE(archive.OpenModuleArchive(path.c_str(), nullptr));
  GrowableArray<uint8_t> text;
  ASSERT_TRUE(GetArchiveComment(&archive, &text));
  EXPECT_EQ(comment, std::string(reinterpret_cast<char*>(text.items), text.count));

  ExtractOptions listOptions;
  std::vector<std::string> names;
  ASSERT_TRUE(ListArchive(&listOptions, path.c_str(), nullptr,
                          [](void* context, const ListedEntry& entry) {
                            static_cast<std::vector<std::string>*>(context)->push_back(entry.header->name);
                          },
                          &names));
  ASSERT_EQ(items.size(), names.size());
  // Listed names use '\' as separator, even though the items were written with '/'.
  EXPECT_EQ("docs\\readme.txt", names[1]);
}

// ToFileTime turns the time Write stamped into the 64-bit value the OS reports. Equality shows
// that the fraction 1234567 survived, not only the whole seconds.
TEST_F(RoundTripTest, ExtendedTimesAreRestored) {
  PackOptions options;
  std::string path = Write(options, {{u"t.txt", "time"}});
  EXPECT_EQ(0, Extract(path));
  ArchiveTime t;
  t.year = 2023;
  t.month = 7;
  t.day = 8;
  t.hour = 9;
  t.minute = 10;
  t.second = 11;
  t.fraction = 1234567;
  uint64_t fileTime = 0;
  ASSERT_TRUE(ToFileTime(t, &fileTime));
  DiskFile file;
  ASSERT_TRUE(file.Open((out + "t.txt").c_str(), nullptr));
  uint64_t created = 0, accessed = 0, modified = 0;
  ASSERT_TRUE(OsGetFileTime(file.handle, &created, &accessed, &modified));
  EXPECT_EQ(fileTime, modified);
}

}  // namespace
