// Damaged archives: every byte of a small archive changed in a few ways and
// the archive cut at every length.  Extraction must end with a documented
// exit code, never crash or hang, and never create anything outside the
// destination.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_bytes.h"
#include "archive/test_files.h"
#include "base/error_state.h"
#include "extract/extractor.h"
#include "pack/archive_writer.h"
#include "support/scripted_host.h"

using namespace testarchive;
namespace fs = std::filesystem;

namespace {

// A solid archive holding a comment record, a folder, a file with extended time, a stream record
// and a Unicode-flagged file whose name carries zero bytes, so the sweep damages many kinds of
// header.
std::vector<uint8_t> SmallArchive() {
  ArchiveBytes a;
  a.Marker().Main(kMainSolid);
  FileSpec c;
  c.type = kServiceHeaderType;
  c.name = "CMT";
  c.data = Bytes("Title=x");
  a.File(c);
  FileSpec d;
  d.name = "dir";
  d.flags = kFileFolder;
  d.attributes = 0x10;
  a.File(d);
  FileSpec f;
  f.name = "dir\\f.txt";
  f.data = Bytes("content of f");
  f.flags = kFileExtendedTime;
  f.extTime = {0x00, 0xC1, 0x12};
  a.File(f);
  FileSpec s;
  s.type = kServiceHeaderType;
  s.name = "STM";
  s.serviceData = {':', 0, 'x', 0};
  s.data = Bytes("stream");
  a.File(s);
  FileSpec u;
  u.name = std::string("u.txt\0\0\0\x61\x62", 10);
  u.flags = kFileUnicode;
  u.data = Bytes("unicode");
  a.File(u);
  a.End();
  return a.bytes;
}

class CorruptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out = sandbox.Slash() + "out/";
    path = sandbox.Path("c.zet");
  }

  // The scripted host answers 64 replace prompts with 'n', so no prompt waits. The extractor goes
  // out of scope before the sandbox root is listed, and anything in it besides c.zet and out means
  // extraction wrote outside the destination.
  int Run(const std::vector<uint8_t>& bytes, char command) {
    ResetErrorState();
    // The folder is rebuilt only when it is missing or not empty, which saves work across
    // thousands of runs that extract nothing.
    if (!fs::is_directory(out) || !fs::is_empty(out)) {
      fs::remove_all(out);
      fs::create_directories(out);
    }
    WriteFile(path, bytes);
    host.replaces.assign(64, ScriptedHost::Replace{'n', ""});
    host.errorLines.clear();
    ExtractOptions options;
    options.command = command;
    options.fileMasks.Add("*", nullptr);
    options.archiveNames.Add(path.c_str(), nullptr);
    strcpy(options.destination, out.c_str());
    strcpy(options.password, "pw");  // no prompt: a cancel would end the process
    {
      Extractor extractor;
      extractor.ExtractAll(&options);
    }
    for (const auto& entry : fs::directory_iterator(sandbox.path)) {
      std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "c.zet" || name == "out") << name;
    }
    return GetErrorCode();
  }

  // Each byte is XORed in turn with 0x01, 0x80 and 0xFF, and the command follows the parity of i +
  // change: at i = 0, 0x01 and 0xFF test, while 0x80 extracts. Then every truncation from 0 to one
  // byte short of the full length is extracted.
  void Sweep(const std::vector<uint8_t>& good) {
    // Only these exit codes count as documented endings; anything else fails the check.
    const int allowed[] = {0, 1, 3, 9};
    auto check = [&](int code) {
      bool documented = false;
      for (int a : allowed) documented |= code == a;
      EXPECT_TRUE(documented) << code;
    };
    for (size_t i = 0; i < good.size(); i++) {
      for (uint8_t change : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
        std::vector<uint8_t> bytes(good);
        bytes[i] ^= change;
        SCOPED_TRACE(std::to_string(i) + " ^ " + std::to_string(change));
        check(Run(bytes, (i + change) % 2 ? 'T' : 'X'));
      }
    }
    for (size_t length = 0; length < good.size(); length++) {
      SCOPED_TRACE("cut at " + std::to_string(length));
      check(Run(std::vector<uint8_t>(good.begin(), good.begin() + length), 'X'));
    }
  }

  ScriptedHost host;
  TempFolder sandbox;
  std::string out;
  std::string path;
};

TEST_F(CorruptionTest, HandBuiltArchive) {
  std::vector<uint8_t> good = SmallArchive();
  // The undamaged archive must extract cleanly, or the sweep's results would mean nothing.
  ASSERT_EQ(0, Run(good, 'X'));
  EXPECT_EQ("content of f", ReadText(out + "dir/f.txt"));
  Sweep(good);
}

TEST_F(CorruptionTest, CompressedArchiveFromTheWriter) {
  PackMethod* lz = PackCreateMethod(kPackMethodKindLz, true);
  // The probe only checks that an LZ encoder exists; it is deleted at once.
  if (lz == nullptr) GTEST_SKIP() << "the writer has no LZ encoder yet";
  delete lz;
  PackOptions options;
  options.method = kPackMethodKindLz;
  options.solid = true;
  std::string archive = sandbox.Path("w.zet");
  {
    PackFileStore store;
    ArchiveWriter writer(options, &store);
    ASSERT_TRUE(writer.Create(archive.c_str(), nullptr));
    const char* texts[] = {"alpha alpha alpha beta", "beta gamma beta gamma beta gamma"};
    for (int i = 0; i < 2; i++) {
      std::u16string name = i == 0 ? u"a.txt" : u"b.txt";
      PackEntry entry;
      entry.name = reinterpret_cast<const WChar*>(name.c_str());
      entry.size = int64_t(strlen(texts[i]));
      PackMemoryInput input(texts[i], entry.size);
      ASSERT_TRUE(writer.AddFile(entry, &input));
    }
    ASSERT_TRUE(writer.Finish());
  }
  std::vector<uint8_t> good;
  ASSERT_TRUE(ReadFile(archive, &good));
  // Removing w.zet leaves only c.zet and out in the sandbox, which is all Run allows.
  fs::remove(archive);
  ASSERT_EQ(0, Run(good, 'X'));
  Sweep(good);
}

}  // namespace
