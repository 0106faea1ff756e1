#include "fuzz_sandbox.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

std::string allowed;  // canonical, no trailing separator; empty: nothing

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
  }
  return "change";
}

bool Vet(OsFileChange change, const char* path) {
  // Making every folder of a path in turn tries the existing ones too
  // (the temporary folder above the sandbox); that changes nothing.
  std::error_code ec;
  if (change == OsChangeMakeFolder && fs::exists(fs::symlink_status(path, ec))) return true;
  std::string reached = FuzzReachedPath(path);
  bool inside = !allowed.empty() && !reached.empty() &&
                (reached == allowed || reached.compare(0, allowed.size() + 1, allowed + "/") == 0);
  if (!inside) {
    std::fprintf(stderr, "fuzz: %s of \"%s\" (reaching \"%s\") outside \"%s\"\n", ChangeName(change), path,
                 reached.c_str(), allowed.c_str());
    __builtin_trap();
  }
  return true;
}

}  // namespace

std::string FuzzReachedPath(const char* path) {
  std::error_code ec;
  fs::path p(path);
  if (p.is_relative()) {
    p = fs::current_path(ec) / p;
    if (ec) return std::string();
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

FuzzSandbox::FuzzSandbox(const char* name) {
  fs::path t = fs::temp_directory_path() / ("zet_fuzz_" + std::string(name) + "_" + std::to_string(getpid()));
  std::error_code ec;
  fs::remove_all(t, ec);
  fs::create_directories(t / "a" / "b");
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

void FuzzSandbox::Clear() {
  std::error_code ec;
  fs::remove_all(work, ec);
  if (fs::exists(work, ec)) {
    // Read-only folders made by the extraction keep their contents: give
    // every folder its write permission back, then try again.
    for (auto it = fs::recursive_directory_iterator(work, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(work, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(work, ec);
  }
  fs::create_directories(out, ec);
  if (ec || !fs::is_empty(work + "/out", ec)) {
    std::fprintf(stderr, "fuzz: cannot empty %s\n", work.c_str());
    __builtin_trap();
  }
}

std::string FuzzSandbox::Put(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = work + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
    __builtin_trap();
  }
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path;
}

void FuzzSandbox::Allow(const std::string& folder) {
  allowed = FuzzReachedPath(folder.c_str());
  while (allowed.size() > 1 && allowed.back() == '/') allowed.pop_back();
}
