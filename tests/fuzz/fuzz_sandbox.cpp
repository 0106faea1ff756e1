#include "fuzz_sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

std::string allowed;  // canonical, no trailing separator; empty: nothing
// What the code made inside the allowed folder since the last Clear, in
// order: files, folders and rename targets, removed again in reverse.
std::vector<std::string> made;
// Work of the target itself that the hook did not see (the files it put).
std::vector<std::string> put;

const char* ChangeName(OsFileChange change) {
  switch (change) {
    case OsChangeCreate: return "create";
    case OsChangeOpenForUpdate: return "open for writing";
    case OsChangeFolderTimes: return "set folder times";
    case OsChangeAttributes: return "set attributes";
    case OsChangeDelete: return "delete";
    case OsChangeMakeFolder: return "make folder";
    case OsChangeRemoveFolder: return "remove folder";
    case OsChangeRenameFrom: return "rename from";
    case OsChangeRenameTo: return "rename to";
    case OsChangeCreateInPlace: return "create in place";
    case OsChangeMakeLink: return "make link";
  }
  return "change";
}

bool Inside(const std::string& reached) {
  return !allowed.empty() && !reached.empty() &&
         (reached == allowed || reached.compare(0, allowed.size() + 1, allowed + "/") == 0);
}

// Only creating and opening for writing go through a link that the last
// component names; every other change acts on the name itself (the
// platform deletes, renames, replaces and sets modes without following).
bool FollowsLastLink(OsFileChange change) { return change == OsChangeCreate || change == OsChangeOpenForUpdate; }

// The common case quickly: an absolute name inside the allowed folder,
// without "." or ".." components, none of whose existing components
// below the folder is a link (the last one may be, when it is not
// followed), is where it says.
bool PlainlyInside(const char* path, bool followLast) {
  std::string p(path);
  if (p.compare(0, allowed.size() + 1, allowed + "/") != 0) return false;
  size_t start = allowed.size() + 1;
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    std::string component = p.substr(start, end - start);
    if (component.empty() || component == "." || component == "..") return false;
    struct stat st;
    if (lstat(p.substr(0, end).c_str(), &st) != 0) return true;  // the rest does not exist yet
    if (S_ISLNK(st.st_mode) && (followLast || end < p.size())) return false;
    start = end + 1;
  }
  return true;
}

// A name with a component longer than the system takes: the change fails
// (ENAMETOOLONG) and nothing is touched, but the path cannot be resolved
// to judge it either.
bool SystemRefusesName(const char* path) {
  size_t run = 0;
  for (const char* c = path; *c; c++) {
    run = *c == '/' ? 0 : run + 1;
    if (run > NAME_MAX) return true;
  }
  return false;
}

bool Vet(OsFileChange change, const char* path) {
  // Making every folder of a path in turn tries the existing ones too
  // (the temporary folder above the sandbox); that changes nothing.
  struct stat st;
  if (change == OsChangeMakeFolder && lstat(path, &st) == 0) return true;
  if (SystemRefusesName(path)) return true;
  bool followLast = FollowsLastLink(change);
  if (!PlainlyInside(path, followLast)) {
    std::string reached = FuzzReachedPath(path, followLast);
    if (!Inside(reached)) {
      std::fprintf(stderr, "fuzz: %s of \"%s\" (reaching \"%s\") outside \"%s\"\n", ChangeName(change), path,
                   reached.c_str(), allowed.c_str());
      __builtin_trap();
    }
  }
  if (change == OsChangeCreate || change == OsChangeCreateInPlace || change == OsChangeMakeLink ||
      change == OsChangeMakeFolder || change == OsChangeRenameTo)
    made.push_back(path);
  return true;
}

}  // namespace

std::string FuzzReachedPath(const char* path, bool followLast) {
  std::error_code ec;
  fs::path p(path);
  if (p.is_relative()) {
    p = fs::current_path(ec) / p;
    if (ec) return std::string();
  }
  if (!followLast) {
    // The folder the name is in, where it leads, and the name itself.
    fs::path name = p.filename();
    if (!name.empty() && name != "." && name != "..") {
      std::string folder = FuzzReachedPath(p.parent_path().c_str(), true);
      return folder.empty() ? folder : (fs::path(folder) / name).string();
    }
  }
  for (int hops = 0; hops < 16; hops++) {
    fs::path r = fs::weakly_canonical(p, ec);
    if (ec) return std::string();
    // A link that points nowhere counts as a missing name there; creating
    // through it would make its target, so it is followed too.
    if (!fs::is_symlink(fs::symlink_status(r, ec))) return r.string();
    fs::path target = fs::read_symlink(r, ec);
    if (ec) return std::string();
    p = target.is_absolute() ? target : r.parent_path() / target;
  }
  return std::string();
}

std::vector<std::string> FuzzListFolder(const std::string& folder) {
  std::vector<std::string> names;
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  alignas(8) char buffer[4096];
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buffer, sizeof(buffer));
    if (n <= 0) break;
    for (long pos = 0; pos < n;) {
      // struct linux_dirent64: inode, offset, record length, type, name.
      unsigned short length;
      memcpy(&length, buffer + pos + 16, sizeof(length));
      const char* name = buffer + pos + 19;
      if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0) names.push_back(name);
      pos += length;
    }
  }
  close(fd);
  return names;
}

FuzzSandbox::FuzzSandbox(const char* name) {
  fs::path t = fs::temp_directory_path() / ("zet_fuzz_" + std::string(name) + "_" + std::to_string(getpid()));
  std::error_code ec;
  fs::remove_all(t, ec);
  fs::create_directories(t / "a" / "b" / "out");
  top = fs::canonical(t).string();
  work = top + "/a/b";
  out = work + "/out/";
  allowed.clear();
  OsSetFileChangeHook(Vet);
}

FuzzSandbox::~FuzzSandbox() {
  OsSetFileChangeHook(nullptr);
  std::error_code ec;
  fs::remove_all(top, ec);
}

// What the hook recorded goes in reverse order (folders get their write
// permission back first: the extraction may have made them read-only).
// Anything left in the extraction folder (a change the hook did not see)
// falls back to removing the whole tree.
void FuzzSandbox::Clear() {
  // Links the extraction made are left as they are: a mode change would
  // reach what they lead to.
  struct stat st;
  for (const std::string& path : made)
    if (lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) chmod(path.c_str(), 0700);
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    if (unlink(it->c_str()) != 0) rmdir(it->c_str());
  }
  made.clear();
  for (const std::string& path : put) unlink(path.c_str());
  put.clear();
  std::string outFolder = work + "/out";
  if (FuzzListFolder(outFolder).empty()) return;
  std::error_code ec;
  fs::remove_all(work, ec);
  if (fs::exists(work, ec)) {
    for (auto it = fs::recursive_directory_iterator(work, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(work, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(work, ec);
  }
  fs::create_directories(outFolder, ec);
  if (ec || !FuzzListFolder(outFolder).empty()) {
    std::fprintf(stderr, "fuzz: cannot empty %s\n", work.c_str());
    __builtin_trap();
  }
}

std::string FuzzSandbox::Put(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = work + "/" + name;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  for (size_t done = 0; ok && done < size;) {
    ssize_t n = write(fd, data + done, size - done);
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  if (fd >= 0) close(fd);
  if (!ok) {
    std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
    __builtin_trap();
  }
  put.push_back(path);
  return path;
}

void FuzzSandbox::Allow(const std::string& folder) {
  static std::string last;
  if (folder == last && !allowed.empty()) return;
  last = folder;
  allowed = FuzzReachedPath(folder.c_str());
  while (allowed.size() > 1 && allowed.back() == '/') allowed.pop_back();
}
