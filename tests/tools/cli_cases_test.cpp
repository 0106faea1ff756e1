// Command-line cases as data (cli_cases.txt): each case prepares a scratch
// folder, runs zetpack and checks the exit code and the expected lines.
//
//   == NAME          a case: a fresh folder holding the fixture below
//   @ OP ARGS        a preparation step (flip, truncate, remove, write, copy)
//                    or a check of the folder (absent FILE, same FILE TEXT)
//   $ ARGS           runs zetpack with ARGS (shell words; leading NAME=VALUE
//                    words set the environment of that run)
//   ? CODE           the exit code of the last run
//   > LINE           a line expected on stdout, in order ('*' matches any text)
//   ! LINE           a line expected on stderr, in order
//   - TEXT           no stdout or stderr line may contain TEXT
#include <gtest/gtest.h>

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
      r += c == 'n' ? '\n' : c == 'r' ? '\r' : c == '0' ? '\0' : c;
    } else {
      r += s[i];
    }
  }
  return r;
}

void MakeFixture(const fs::path& dir) {
  cli::WriteFile(dir / "src" / "a.txt", "hello\n");
  cli::WriteFile(dir / "src" / "sub" / "b.txt", "world\n");
  cli::WriteFile(dir / "src" / u8"Привет мир.txt", u8"привет\n");
  cli::WriteFile(dir / "src" / u8"日本" / u8"数据.bin", "data\n");
  fs::create_directories(dir / "src" / "empty folder");
  cli::WriteFile(dir / "notarchive.txt", "just some text\n");
  cli::WriteFile(dir / "marker.bin", std::string("MZ....Zet!\x1A\x07\x00....", 17));
  cli::WriteFile(dir / "module.bin", std::string(4096, 'M'));
  cli::WriteFile(dir / "script.txt", "Title=Demo\nText=Caf\xC3\xA9\n");
}

void Prepare(const fs::path& dir, const std::string& line) {
  std::istringstream words(line);
  std::string op, file, arg;
  words >> op >> file;
  std::getline(words, arg);
  if (!arg.empty() && arg[0] == ' ') arg.erase(0, 1);
  fs::path p = dir / file;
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
  } else if (op == "copy") {
    fs::copy_file(p, dir / arg, fs::copy_options::overwrite_existing);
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
      for (const std::string& a : r.absent) {
        for (const std::string& l : got.out) EXPECT_EQ(l.find(a), std::string::npos) << l;
        for (const std::string& l : got.err) EXPECT_EQ(l.find(a), std::string::npos) << l;
      }
    }
  }
}

}  // namespace
