// Command-line cases as data (cli_cases.txt): each case prepares a scratch
// folder, runs zetpack and checks the exit code and the expected lines.
//
//   == NAME          a case: a fresh folder holding the fixture below
//   @ OP ARGS        a preparation step (flip, truncate, remove, write, copy,
//                    fill FILE SIZE: that many pseudo-random bytes) or a
//                    check of the folder (absent FILE, same FILE TEXT,
//                    holds FILE TEXT: TEXT occurs in FILE)
//   $ ARGS           runs zetpack with ARGS (shell words; leading NAME=VALUE
//                    words set the environment of that run)
//   ? CODE           the exit code of the last run
//   > LINE           a line expected on stdout, in order ('*' matches any text)
//   ! LINE           a line expected on stderr, in order
//   - TEXT           no stdout or stderr line may contain TEXT
//
// Names in preparation steps take the escapes \n, \r, \0 and \xHH.  No line
// zetpack writes may hold a control character other than a tab: names and
// comments reach the terminal escaped.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/cli_support.h"

namespace {

namespace fs = std::filesystem;

bool Glob(const char* pattern, const char* text) {
  if (*pattern == 0) return *text == 0;
  if (*pattern == '*') return Glob(pattern + 1, text) || (*text != 0 && Glob(pattern, text + 1));
  return *pattern == *text && Glob(pattern + 1, text + 1);
}

// Expected lines must appear in order; other lines may come between them.
void ExpectLines(const std::vector<std::string>& expected, const std::vector<std::string>& actual,
                 const char* stream) {
  size_t at = 0;
  for (const std::string& e : expected) {
    bool found = false;
    while (at < actual.size() && !found) found = Glob(e.c_str(), actual[at++].c_str());
    if (!found) {
      std::string all;
      for (const std::string& a : actual) all += "  " + a + "\n";
      ADD_FAILURE() << stream << " lacks (in order): " << e << "\n" << stream << " was:\n" << all;
      return;
    }
  }
}

std::string Unescape(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      if (c == 'x' && i + 2 < s.size()) {
        r += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
        continue;
      }
      r += c == 'n' ? '\n' : c == 'r' ? '\r' : c == '0' ? '\0' : c;
    } else {
      r += s[i];
    }
  }
  return r;
}

// The fake module with texts to translate: strings 101 "Extracting %s",
// 125 "Close" and 126 "Error", and a dialog STARTDLG with the caption
// "Setup" and the buttons "Install" and "Cancel".
std::string TextsModule() {
  std::string base = cli::FakeModule();
  PeModule pe;
  std::vector<PeResource> resources;
  if (!pe.Parse(std::vector<uint8_t>(base.begin(), base.end())) || !pe.ReadResources(&resources)) return base;
  auto put16 = [](std::vector<uint8_t>* d, uint32_t v) {
    d->push_back(static_cast<uint8_t>(v));
    d->push_back(static_cast<uint8_t>(v >> 8));
  };
  auto text = [&](std::vector<uint8_t>* d, const char* t, bool counted) {
    if (counted) put16(d, static_cast<uint32_t>(std::strlen(t)));
    for (; *t; ++t) put16(d, static_cast<uint8_t>(*t));
    if (!counted) put16(d, 0);
  };
  auto strings = [&](uint32_t block, std::vector<std::pair<int, const char*>> texts) {
    PeResource r;
    r.type = PeResourceKey::Number(kPeResourceString);
    r.name = PeResourceKey::Number(block);
    for (int i = 0; i < 16; ++i) {
      const char* t = "";
      for (const auto& e : texts)
        if (e.first == static_cast<int>((block - 1) * 16) + i) t = e.second;
      text(&r.data, t, true);
    }
    return r;
  };
  for (PeResource& r : resources) {
    if (r.type.id != kPeResourceDialog) continue;
    // DLGTEMPLATE: style (WS_POPUP | DS_SETFONT), extended style, 2 items,
    // place; no menu, the standard class, the caption, the font.
    r.data.clear();
    put16(&r.data, 0x0040), put16(&r.data, 0x8000), put16(&r.data, 0), put16(&r.data, 0);
    put16(&r.data, 2);
    for (int i = 0; i < 4; ++i) put16(&r.data, 10);
    put16(&r.data, 0), put16(&r.data, 0);
    text(&r.data, "Setup", false);
    put16(&r.data, 8);
    text(&r.data, "MS Sans Serif", false);
    const char* buttons[2] = {"Install", "Cancel"};
    for (int b = 0; b < 2; ++b) {
      while (r.data.size() % 4 != 0) r.data.push_back(0);
      for (int i = 0; i < 4; ++i) put16(&r.data, 0);  // style, extended style
      for (int i = 0; i < 4; ++i) put16(&r.data, 5);  // place
      put16(&r.data, static_cast<uint32_t>(b + 1));
      put16(&r.data, 0xFFFF), put16(&r.data, 0x0080);  // BUTTON
      text(&r.data, buttons[b], false);
      put16(&r.data, 0);
    }
  }
  resources.push_back(strings(7, {{101, "Extracting %s"}}));
  resources.push_back(strings(8, {{125, "Close"}, {126, "Error"}}));
  if (!pe.WriteResources(resources)) return base;
  return std::string(pe.Bytes().begin(), pe.Bytes().end());
}

void MakeFixture(const fs::path& dir) {
  cli::WriteFile(dir / "src" / "a.txt", "hello\n");
  cli::WriteFile(dir / "src" / "sub" / "b.txt", "world\n");
  cli::WriteFile(dir / "src" / u8"Привет мир.txt", u8"привет\n");
  cli::WriteFile(dir / "src" / u8"日本" / u8"数据.bin", "data\n");
  fs::create_directories(dir / "src" / "empty folder");
  cli::WriteFile(dir / "notarchive.txt", "just some text\n");
  cli::WriteFile(dir / "marker.bin", cli::FakeModule() + std::string("Zet!\x1A\x07\x00....", 11));
  cli::WriteFile(dir / "module.bin", cli::FakeModule());
  cli::WriteFile(dir / "texts.bin", TextsModule());
  cli::WriteFile(dir / "script.txt", "Title=Demo\nText=Caf\xC3\xA9\n");
}

void Prepare(const fs::path& dir, const std::string& line) {
  std::istringstream words(line);
  std::string op, file, arg;
  words >> op >> file;
  std::getline(words, arg);
  if (!arg.empty() && arg[0] == ' ') arg.erase(0, 1);
  fs::path p = dir / Unescape(file);
  if (op == "flip") {
    std::string bytes = cli::ReadFile(p), text = Unescape(arg);
    size_t at = bytes.find(text);
    ASSERT_NE(at, std::string::npos) << "flip: " << text << " not in " << file;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    cli::WriteFile(p, bytes);
  } else if (op == "truncate") {
    long long n = std::stoll(arg);
    auto size = static_cast<long long>(fs::file_size(p));
    fs::resize_file(p, static_cast<uintmax_t>(n < 0 ? size + n : n));
  } else if (op == "remove") {
    fs::remove_all(p);
  } else if (op == "write") {
    cli::WriteFile(p, Unescape(arg));
  } else if (op == "absent") {
    EXPECT_FALSE(fs::exists(p)) << file << " should not exist";
  } else if (op == "same") {
    EXPECT_EQ(Unescape(arg), cli::ReadFile(p)) << file << " should hold exactly this";
  } else if (op == "holds") {
    EXPECT_NE(cli::ReadFile(p).find(Unescape(arg)), std::string::npos) << file << " should hold " << arg;
  } else if (op == "copy") {
    fs::copy_file(p, dir / arg, fs::copy_options::overwrite_existing);
  } else if (op == "fill") {
    std::string bytes(std::stoul(arg), '\0');
    uint32_t x = 12345;
    for (char& b : bytes) {
      x = x * 1103515245u + 12345u;
      b = static_cast<char>(x >> 24);
    }
    cli::WriteFile(p, bytes);
  } else {
    FAIL() << "unknown step " << op;
  }
}

struct CaseRun {
  std::string args;
  int code = 0;
  std::vector<std::string> out, err, absent;
  int line = 0;
};

struct Case {
  std::string name;
  std::vector<std::pair<std::string, int>> steps;  // "@..." or "$..." with the run index
  std::vector<CaseRun> runs;
};

std::vector<Case> LoadCases() {
  std::vector<Case> cases;
  std::ifstream in(ZET_CLI_CASES);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    number++;
    if (line.empty() || line[0] == '#') continue;
    std::string rest = line.size() > 2 ? line.substr(2) : "";
    char kind = line[0];
    if (line.compare(0, 3, "== ") == 0) {
      cases.push_back(Case());
      cases.back().name = line.substr(3);
      continue;
    }
    if (cases.empty()) continue;
    Case& c = cases.back();
    if (kind == '@') {
      c.steps.push_back({rest, -1});
    } else if (kind == '$') {
      CaseRun r;
      r.args = rest;
      r.line = number;
      c.runs.push_back(r);
      c.steps.push_back({"", static_cast<int>(c.runs.size()) - 1});
    } else if (!c.runs.empty()) {
      CaseRun& r = c.runs.back();
      if (kind == '?') r.code = std::stoi(rest);
      if (kind == '>') r.out.push_back(rest);
      if (kind == '!') r.err.push_back(rest);
      if (kind == '-') r.absent.push_back(rest);
    }
  }
  return cases;
}

TEST(CliCasesTest, EveryCaseOfTheTable) {
  std::vector<Case> cases = LoadCases();
  ASSERT_GT(cases.size(), 10u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cli::Scratch scratch("case");
    MakeFixture(scratch.path);
    for (const auto& step : c.steps) {
      if (step.second < 0) {
        Prepare(scratch.path, step.first);
        continue;
      }
      const CaseRun& r = c.runs[step.second];
      SCOPED_TRACE("cli_cases.txt:" + std::to_string(r.line) + ": zetpack " + r.args);
      cli::Result got = cli::Run(scratch.path, r.args);
      EXPECT_EQ(got.code, r.code);
      ExpectLines(r.out, got.out, "stdout");
      ExpectLines(r.err, got.err, "stderr");
      for (const std::vector<std::string>* lines : {&got.out, &got.err})
        for (const std::string& l : *lines)
          for (char ch : l) EXPECT_FALSE((ch >= 0 && ch < 0x20 && ch != '\t') || ch == 0x7F) << "raw control character: " << l;
      for (const std::string& a : r.absent) {
        for (const std::string& l : got.out) EXPECT_EQ(l.find(a), std::string::npos) << l;
        for (const std::string& l : got.err) EXPECT_EQ(l.find(a), std::string::npos) << l;
      }
    }
  }
}

}  // namespace
