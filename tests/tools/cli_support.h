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

#include "pack/pe_resources.h"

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

// A stand-in for the installer module that zetpack --sfx accepts: a small
// PE image (2 KB of code, then resources and base relocations) whose
// resources have our start dialog and manifest.
inline std::string FakeModule() {
  std::string b(0x1000, '\0');
  auto set16 = [&](size_t at, uint32_t v) { b[at] = char(v), b[at + 1] = char(v >> 8); };
  auto set32 = [&](size_t at, uint32_t v) { set16(at, v & 0xFFFF), set16(at + 2, v >> 16); };
  b[0] = 'M', b[1] = 'Z';
  set32(0x3C, 0x40);
  b.replace(0x40, 4, std::string("PE\0\0", 4));
  set16(0x44, 0x14C), set16(0x46, 3), set16(0x54, 224), set16(0x56, 0x0102);
  size_t opt = 0x58, dirs = opt + 96, table = opt + 224;
  set16(opt, 0x10B), set32(opt + 16, 0x1000), set32(opt + 32, 0x1000), set32(opt + 36, 0x200);
  set32(opt + 56, 0x4000), set32(opt + 60, 0x200), set16(opt + 68, 2), set32(dirs - 4, 16);
  set32(dirs + 16, 0x2000), set32(dirs + 20, 16), set32(dirs + 40, 0x3000), set32(dirs + 44, 8);
  const uint32_t layout[3][4] = {{0x800, 0x1000, 0x800, 0x200}, {0x10, 0x2000, 0x200, 0xA00},
                                 {8, 0x3000, 0x200, 0xC00}};
  const char* names[3] = {".text", ".rsrc", ".reloc"};
  for (int i = 0; i < 3; i++) {
    b.replace(table + 40 * i, std::string(names[i]).size(), names[i]);
    set32(table + 40 * i + 8, layout[i][0]), set32(table + 40 * i + 12, layout[i][1]);
    set32(table + 40 * i + 16, layout[i][2]), set32(table + 40 * i + 20, layout[i][3]);
  }
  for (size_t i = 0x200; i < 0xA00; i++) b[i] = char(0x90);
  set32(0xC00, 0x1000), set32(0xC04, 8);
  PeModule pe;
  std::vector<PeResource> r(2);
  r[0].type = PeResourceKey::Number(kPeResourceDialog);
  r[0].name = PeResourceKey::Text("STARTDLG");
  r[0].data.assign(32, 1);
  r[1].type = PeResourceKey::Number(kPeResourceManifest);
  r[1].name = PeResourceKey::Number(1);
  std::string manifest = "<assemblyIdentity name=\"Orvex.SFX.Module\"/><requestedExecutionLevel level=\"asInvoker\"/>";
  r[1].data.assign(manifest.begin(), manifest.end());
  if (!pe.Parse(std::vector<uint8_t>(b.begin(), b.end())) || !pe.WriteResources(r)) return std::string();
  return std::string(pe.Bytes().begin(), pe.Bytes().end());
}

}  // namespace cli
