// Security descriptors and alternate streams stored after an entry, applied
// through the platform layer with files acting as if they kept both (a
// stream becomes the file "name:stream", the descriptor set is recorded):
// the records as the archive writer stores them (stored or compressed,
// encrypted or not), the stream path limit with its ".\" prefix for
// one-letter names, the read-only attribute and times put back, and
// descriptors whose offsets point outside their bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_bytes.h"
#include "archive/test_files.h"
#include "base/error_state.h"
#include "extract/extractor.h"
#include "pack/archive_writer.h"
#include "pack/pack_output.h"
#include "platform/platform.h"
#include "support/scripted_host.h"

using namespace testarchive;
namespace fs = std::filesystem;

namespace {

// Owner BUILTIN\Administrators, group SYSTEM, a DACL granting Everyone all
// access: 76 bytes, self-relative.
const std::vector<uint8_t> kDescriptor = {
    0x01, 0x00, 0x04, 0x80, 0x14, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // header
    0x30, 0x00, 0x00, 0x00,                                                                          // DACL at 48
    0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x20, 0x00, 0x00, 0x00, 0x20, 0x02, 0x00, 0x00,  // owner
    0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x12, 0x00, 0x00, 0x00,                          // group
    0x02, 0x00, 0x1C, 0x00, 0x01, 0x00, 0x00, 0x00,                                                  // ACL
    0x00, 0x00, 0x14, 0x00, 0xFF, 0x01, 0x1F, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
    0x00, 0x00, 0x00, 0x00};  // ACE: allow Everyone

std::vector<uint8_t> StreamName(const std::string& name) {
  std::vector<uint8_t> bytes;
  for (char c : name) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(0);
  }
  return bytes;
}

std::string ReadAll(const std::string& path) {
  std::string s;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "<missing>";
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
  std::fclose(f);
  return s;
}

class NtfsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetErrorState();
    OsTestPretendNtfs(true);
    out = sandbox.Slash() + "out/";
    fs::create_directories(out);
  }
  void TearDown() override { OsTestPretendNtfs(false); }

  // Extracts path; with relative, into the current folder out (as the
  // module does, so that target names are the stored names themselves).
  int Extract(const std::string& path, const char* password = "", bool restoreSecurity = true,
              bool relative = false) {
    ExtractOptions options;
    options.fileMasks.Add("*", nullptr);
    options.archiveNames.Add(path.c_str(), nullptr);
    options.restoreSecurity = restoreSecurity;
    std::strcpy(options.destination, relative ? "" : out.c_str());
    std::strcpy(options.password, password);
    char previous[4096];
    if (relative) EXPECT_NE(nullptr, getcwd(previous, sizeof previous));
    if (relative) EXPECT_EQ(0, chdir(out.c_str()));
    Extractor extractor;
    extractor.ExtractAll(&options);
    if (relative) EXPECT_EQ(0, chdir(previous));
    return GetErrorCode();
  }
  int ExtractBytes(const std::vector<uint8_t>& bytes, bool relative = false) {
    std::string path = sandbox.Path("a.zet");
    WriteFile(path, bytes);
    return Extract(path, "", true, relative);
  }
  std::vector<uint8_t> LastSecurity() {
    const uint8_t* d = nullptr;
    int n = OsTestLastSecurity(&d);
    return std::vector<uint8_t>(d, d + n);
  }

  ScriptedHost host;
  TempFolder sandbox;
  std::string out;
};

FileSpec Stored(const std::string& name, const std::string& content, uint32_t attributes = 0x20) {
  FileSpec f;
  f.name = name;
  f.data = Bytes(content);
  f.attributes = attributes;
  return f;
}

FileSpec Service(const char* name, const std::vector<uint8_t>& data, const std::vector<uint8_t>& serviceData = {}) {
  FileSpec f;
  f.type = kServiceHeaderType;
  f.name = name;
  f.data = data;
  f.serviceData = serviceData;
  return f;
}

// What the archive writer stores, stored or compressed, encrypted or not,
// comes back: the descriptor unchanged, the stream's bytes under its name.
// Without restoreSecurity the descriptor is skipped and the stream is not.
TEST_F(NtfsTest, WrittenRecordsComeBack) {
  std::string streamBody;
  for (int i = 0; i < 300; i++) streamBody += "stream line " + std::to_string(i % 7) + "\n";
  const std::vector<uint8_t> name = StreamName(":notes");
  // prompted: the password is not in the options but asked for, as the
  // installer does; the records are decrypted with the answer too.
  struct Case {
    PackMethodKind method;
    const char* password;
    bool restoreSecurity;
    bool prompted;
  } cases[] = {{kPackMethodKindStore, "", true, false},
               {kPackMethodKindLz, "", true, false},
               {kPackMethodKindStore, "pw", true, false},
               {kPackMethodKindLz, "pw", true, false},
               {kPackMethodKindLz, "pw", true, true},
               {kPackMethodKindLz, "", false, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    ResetErrorState();
    OsTestPretendNtfs(true);  // forgets the last descriptor
    std::string path = sandbox.Path("w" + std::to_string(n++) + ".zet");
    PackOptions o;
    o.method = c.method;
    std::strcpy(o.password, c.password);
    {
      PackFileStore store;
      ArchiveWriter w(o, &store);
      ASSERT_TRUE(w.Create(path.c_str(), nullptr));
      PackEntry e;
      e.name = reinterpret_cast<const WChar*>(u"doc.txt");
      e.size = 4;
      PackMemoryInput in("body", 4);
      ASSERT_TRUE(w.AddFile(e, &in)) << w.Error();
      PackService acl;
      acl.name = "ACL";
      acl.data = kDescriptor.data();
      acl.size = static_cast<int64_t>(kDescriptor.size());
      ASSERT_TRUE(w.AddService(acl)) << w.Error();
      PackService stm;
      stm.name = "STM";
      stm.serviceData = name.data();
      stm.serviceDataSize = static_cast<int>(name.size());
      stm.data = reinterpret_cast<const uint8_t*>(streamBody.data());
      stm.size = static_cast<int64_t>(streamBody.size());
      ASSERT_TRUE(w.AddService(stm)) << w.Error();
      ASSERT_TRUE(w.Finish()) << w.Error();
    }
    fs::remove_all(out);
    fs::create_directories(out);
    if (c.prompted) host.passwords.push_back(c.password);
    EXPECT_EQ(0, Extract(path, c.prompted ? "" : c.password, c.restoreSecurity));
    EXPECT_EQ("body", ReadAll(out + "doc.txt"));
    EXPECT_EQ(streamBody, ReadAll(out + "doc.txt:notes"));
    EXPECT_EQ(c.restoreSecurity ? kDescriptor : std::vector<uint8_t>(), LastSecurity());
  }
}

// The stream path is the target name (".\" in front of a one-letter one)
// and the stream name: at 1026 units or more nothing is tried (exit 3);
// below that the stream is created, which here fails beyond the file
// system's 255-byte names (exit 9, "Cannot create").
TEST_F(NtfsTest, StreamPathLimitCountsThePrefixOfOneLetterNames) {
  struct Case {
    const char* file;
    size_t streamUnits;
    int exitCode;
  } cases[] = {{"a", 1023, ExitCrc},   // 2 + 1 + 1023 = 1026
               {"a", 1022, ExitCreate},
               {"ab", 1024, ExitCrc},  // 2 + 1024 = 1026
               {"ab", 1023, ExitCreate}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.streamUnits));
    ResetErrorState();
    host.errorLines.clear();
    fs::remove_all(out);
    fs::create_directories(out);
    ArchiveBytes a;
    a.Marker().Main();
    a.File(Stored(c.file, "x"));
    a.File(Service("STM", Bytes("s"), StreamName(":" + std::string(c.streamUnits - 1, 'n'))));
    a.End();
    EXPECT_EQ(c.exitCode, ExtractBytes(a.bytes, true));
    EXPECT_EQ("x", ReadAll(out + c.file));
    EXPECT_EQ(c.exitCode == ExitCreate, host.HasErrorContaining("Cannot create"));
  }
  // A short stream of a one-letter file lands beside it.
  ResetErrorState();
  ArchiveBytes a;
  a.Marker().Main();
  a.File(Stored("b", "y"));
  a.File(Service("STM", Bytes("short"), StreamName(":s")));
  a.End();
  EXPECT_EQ(0, ExtractBytes(a.bytes, true));
  EXPECT_EQ("short", ReadAll(out + "b:s"));
}

// A read-only file gets its stream and keeps its attribute and the time it
// was extracted with (the same as a sibling without a stream).
TEST_F(NtfsTest, ReadOnlyAndTimesArePutBack) {
  ArchiveBytes a;
  a.Marker().Main();
  a.File(Stored("r.txt", "read only", 0x21));
  a.File(Service("STM", Bytes("extra"), StreamName(":s")));
  a.File(Stored("plain.txt", "same time"));
  a.End();
  EXPECT_EQ(0, ExtractBytes(a.bytes));
  EXPECT_EQ("extra", ReadAll(out + "r.txt:s"));
  struct stat st;
  ASSERT_EQ(0, stat((out + "r.txt").c_str(), &st));
  EXPECT_EQ(0u, st.st_mode & 0222) << "read-only is kept";
  EXPECT_EQ(fs::last_write_time(out + "plain.txt"), fs::last_write_time(out + "r.txt"));
}

// The system follows a descriptor's offsets without knowing its length:
// one that points outside its bytes is not applied (a warning, like a
// descriptor the system refuses), and extraction goes on.
TEST_F(NtfsTest, DescriptorsPointingOutsideTheirBytesAreRefused) {
  auto with = [](size_t at, uint8_t value) {
    std::vector<uint8_t> d = kDescriptor;
    d[at] = value;
    return d;
  };
  const std::vector<std::vector<uint8_t>> bad = {
      std::vector<uint8_t>(kDescriptor.begin(), kDescriptor.begin() + 16),  // shorter than the header
      std::vector<uint8_t>(kDescriptor.begin(), kDescriptor.end() - 4),     // the DACL runs past the end
      with(4, 0xF0),                                                        // owner offset past the end
      with(21, 0x20),                                                       // owner with 32 sub-authorities
      with(50, 0xFF),                                                       // ACL size past the end
      with(3, 0x00),                                                        // not self-relative
  };
  for (size_t i = 0; i < bad.size(); i++) {
    SCOPED_TRACE(i);
    ResetErrorState();
    OsTestPretendNtfs(true);
    fs::remove_all(out);
    fs::create_directories(out);
    ArchiveBytes a;
    a.Marker().Main();
    a.File(Stored("f.txt", "f"));
    a.File(Service("ACL", bad[i]));
    a.File(Stored("g.txt", "g"));
    a.End();
    EXPECT_EQ(ExitWarning, ExtractBytes(a.bytes));
    EXPECT_TRUE(LastSecurity().empty());
    EXPECT_EQ("g", ReadAll(out + "g.txt"));
  }
}

}  // namespace
