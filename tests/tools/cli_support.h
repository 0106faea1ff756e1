// Running zetpack from the tests: the binary next to the test executable,
// a scratch folder per test, and the captured exit code and output lines.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cli {

namespace fs = std::filesystem;

inline fs::path ZetpackPath() { return fs::read_symlink("/proc/self/exe").parent_path() / "zetpack"; }

struct Result {
  int code = -1;
  std::vector<std::string> out;
  std::vector<std::string> err;
};

inline std::vector<std::string> ReadLines(const fs::path& p) {
  std::vector<std::string> lines;
  std::ifstream in(p, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

// Runs zetpack with args (already quoted where needed) in dir, stdin from
// /dev/null so that no prompt can wait.  addressSpaceKb, when not 0, limits
// the address space of that run (ulimit -v).
inline Result Run(const fs::path& dir, const std::string& arguments, unsigned long addressSpaceKb = 0) {
  Result r;
  // Leading NAME=VALUE words go in front of the program: its environment.
  std::string env, args = arguments;
  for (;;) {
    size_t space = args.find(' '), equal = args.find('=');
    if (space == std::string::npos || equal == std::string::npos || equal > space || args[0] == '-') break;
    env += args.substr(0, space + 1);
    args.erase(0, space + 1);
  }
  std::string limit = addressSpaceKb != 0 ? "ulimit -v " + std::to_string(addressSpaceKb) + " && " : "";
  std::string cmd = "cd " + Quote(dir.string()) + " && " + limit + env + Quote(ZetpackPath().string()) + " " + args +
                    " >.zp_out 2>.zp_err </dev/null";
  int status = std::system(cmd.c_str());
  // The shell's status word: the exit code sits in its second byte.
  r.code = status == -1 ? -1 : (status >> 8) & 0xFF;
  r.out = ReadLines(dir / ".zp_out");
  r.err = ReadLines(dir / ".zp_err");
  fs::remove(dir / ".zp_out");
  fs::remove(dir / ".zp_err");
  return r;
}

// A fresh scratch folder, removed at the end of the test.
class Scratch {
 public:
  explicit Scratch(const std::string& name) {
    path = fs::temp_directory_path() /
           ("zetpack-test-" + name + "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

inline void WriteFile(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << content;
}

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace cli
