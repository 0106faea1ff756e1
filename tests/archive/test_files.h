// Temporary files and folders for the reader and extraction tests.
#pragma once
#include <cstdint>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace testarchive {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes away.
class TempFolder {
 public:
  TempFolder() {
    static int counter = 0;
    path = std::filesystem::temp_directory_path() /
           ("zet_reader_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string Path(const std::string& name) const { return (path / name).string(); }
  // The folder with a trailing separator, as an extraction destination.
  std::string Slash() const { return path.string() + "/"; }
  std::filesystem::path path;
};

inline void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline bool ReadFile(const std::string& name, std::vector<uint8_t>* bytes) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

inline std::string ReadText(const std::string& name) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(name, &bytes)) return "<missing>";
  return std::string(bytes.begin(), bytes.end());
}

// Every file and folder below root, relative, sorted, folders with a
// trailing '/'.
inline std::vector<std::string> ListTree(const std::filesystem::path& root) {
  std::vector<std::string> names;
  for (auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string rel = std::filesystem::relative(entry.path(), root).generic_string();
    if (entry.is_directory()) rel += "/";
    names.push_back(rel);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testarchive
