// zetpack with NTFS security and stream records on a system whose files
// keep neither: l lists them under their entry, x extracts the files and
// notes once that the records were not restored, and a's options that would
// store them are refused (cli_cases.txt).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/pack_output.h"
#include "tests/tools/cli_support.h"

namespace {

using cli::Scratch;

// Matches any line that holds text anywhere in it, not only a whole line.
bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// Counts lines, not occurrences: a line that holds text twice adds one.
int Count(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) n++;
  return n;
}

// Runs twice, without and then with a password, and writes an archive in which each of two files
// carries one security record and one stream record.
TEST(NtfsCliTest, RecordsAreListedAndSkippedWithOneNote) {
  Scratch scratch("ntfs");
  std::string path = (scratch.path / "n.zet").string();
  const uint8_t descriptor[20] = {1, 0, 0, 0x80};  // header only: no owner, group or lists
  const uint8_t name[] = {':', 0, 'n', 0, 'o', 0, 't', 0, 'e', 0};
  for (const char* password : {"", "pw"}) {
    SCOPED_TRACE(password);
    PackOptions o;
    o.method = kPackMethodKindLz;
    std::strcpy(o.password, password);
    {
      // The store and the writer live in this inner block, so both are destroyed before zetpack is
      // run on n.zet.
      PackFileStore store;
      ArchiveWriter w(o, &store);
      ASSERT_TRUE(w.Create(path.c_str(), nullptr));
      for (const char16_t* file : {u"one.txt", u"two.txt"}) {
        PackEntry e;
        e.name = reinterpret_cast<const WChar*>(file);
        e.size = 3;
        PackMemoryInput in("abc", 3);
        ASSERT_TRUE(w.AddFile(e, &in));
        PackService acl;
        acl.name = "ACL";
        acl.data = descriptor;
        acl.size = sizeof descriptor;
        // Each AddService comes right after the AddFile of its entry, and the listing check below
        // expects every record under that entry.
        ASSERT_TRUE(w.AddService(acl));
        PackService stm;
        stm.name = "STM";
        // The stream's name goes in serviceData and its contents in data, so the listing shows
        // ":note" with the 6 bytes of "stream".
        stm.serviceData = name;
        stm.serviceDataSize = sizeof name;
        stm.data = reinterpret_cast<const uint8_t*>("stream");
        stm.size = 6;
        ASSERT_TRUE(w.AddService(stm));
      }
      ASSERT_TRUE(w.Finish());
    }
    // An empty password adds no -p option at all.
    std::string pw = password[0] != 0 ? std::string(" -p ") + password : "";
    cli::Result list = cli::Run(scratch.path, "l" + pw + " n.zet");
    EXPECT_EQ(0, list.code);
    std::string encrypted = password[0] != 0 ? ", encrypted" : "";
    // One record of each kind per file, so 2 lines each; with a password they are listed as
    // encrypted.
    EXPECT_EQ(2, Count(list.out, "+ NTFS security data, 20 bytes" + encrypted));
    EXPECT_EQ(2, Count(list.out, "+ NTFS stream :note, 6 bytes" + encrypted));
    // Each record follows its entry's line.
    for (size_t i = 0; i + 2 < list.out.size(); i++)
      if (list.out[i].find("one.txt") != std::string::npos) {
        EXPECT_NE(std::string::npos, list.out[i + 1].find("NTFS security data"));
        EXPECT_NE(std::string::npos, list.out[i + 2].find("NTFS stream :note"));
      }

    cli::Result x = cli::Run(scratch.path, "x -y" + pw + " -o out n.zet");
    EXPECT_EQ(0, x.code);
    EXPECT_EQ("abc", cli::ReadFile(scratch.path / "out" / "two.txt"));
    std::vector<std::string> all = x.out;
    // The note may come on stdout or stderr, so both are searched together.
    all.insert(all.end(), x.err.begin(), x.err.end());
    // Two files with two records each give the 4; on failure the last line of output is shown.
    EXPECT_EQ(1, Count(all, "4 NTFS security or stream records not restored")) << (all.empty() ? "" : all.back());
    // Only that summary note may appear: no line for any single stream.
    EXPECT_FALSE(Contains(all, ":note"));
  }
}

}  // namespace
