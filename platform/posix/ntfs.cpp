// Security descriptors, streams and short aliases exist only on NTFS under
// Windows; here the archive's records of them are skipped, as on a Windows
// that is not of the NT family.  Nothing is asked of the system, so the last
// error stays as it was.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/posix/posix_internal.h"

namespace {

bool pretendNtfs = false;
std::vector<uint8_t> lastSecurity;

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The length of a self-relative descriptor: its 20-byte header and the
// owner, group (SIDs) and SACL, DACL (ACLs) its offsets point at.
size_t DescriptorLength(const uint8_t* d) {
  size_t end = 20;
  for (int i = 0; i < 4; i++) {
    uint32_t offset = Le32(d + 4 + 4 * i);
    if (offset == 0) continue;
    size_t size = i < 2 ? 8 + 4 * size_t{d[offset + 1]} : size_t{d[offset + 2]} | size_t{d[offset + 3]} << 8;
    if (offset + size > end) end = offset + size;
  }
  return end;
}

}  // namespace

void OsTestPretendNtfs(bool on) {
  pretendNtfs = on;
  lastSecurity.clear();
}

int OsTestLastSecurity(const uint8_t** descriptor) {
  *descriptor = lastSecurity.data();
  return static_cast<int>(lastSecurity.size());
}

bool OsHasSecurityAndStreams() { return pretendNtfs; }

bool OsSetFileSecurity(const char*, const WChar*, const void* descriptor) {
  if (!pretendNtfs) return false;
  const uint8_t* d = static_cast<const uint8_t*>(descriptor);
  lastSecurity.assign(d, d + DescriptorLength(d));
  return true;
}

int OsGetFileSecurity(const char*, const WChar*, void*, int) { return 0; }

// Under the test switch a file's streams are the files beside it named
// "file:stream" (which is also how Wine keeps them).
bool OsListStreams(const char* name, const WChar* wide, OsStreamVisitor visit, void* context) {
  if (!pretendNtfs) return false;
  char path[PosixPathSize];
  if (!PosixPath(name, wide, path, sizeof path)) return false;
  std::string full(path);
  size_t slash = full.rfind('/');
  std::string folder = slash == std::string::npos ? "." : full.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? full : full.substr(slash + 1);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  std::vector<std::string> names;
  while (dirent* d = readdir(dir)) {
    std::string entry = d->d_name;
    if (entry.size() > base.size() + 1 && entry.compare(0, base.size(), base) == 0 && entry[base.size()] == ':')
      names.push_back(entry);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& entry : names) {
    struct stat st;
    if (stat((folder + "/" + entry).c_str(), &st) != 0) continue;
    WChar streamName[1024];
    PosixUtf8ToWide(entry.c_str() + base.size(), streamName, 1024);
    if (!visit(context, streamName, st.st_size)) break;
  }
  return true;
}

bool OsFindShortAlias(const char*, const WChar*, char* longName, char* shortName) {
  longName[0] = shortName[0] = 0;
  return false;
}
