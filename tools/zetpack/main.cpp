// zetpack: creates, lists, tests and extracts archives; joins an archive to
// the installer module.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/disk_file.h"
#include "base/error_state.h"
#include "base/host.h"
#include "tools/zetpack/commands.h"
#include "tools/zetpack/console_host.h"
#include "tools/zetpack/console_text.h"
#include "tools/zetpack/terminal.h"

volatile bool breakRequested = false;

namespace {

const char kUsage[] =
    "usage: zetpack COMMAND [options] ARCHIVE [PATH...]\n"
    "  a [options] ARCHIVE PATH...   add files and folders, stored under their paths\n"
    "                                as given (relative); an existing archive is\n"
    "                                updated: entries of the same name are replaced\n"
    "  d [-p PW] ARCHIVE NAME...     delete entries (NAME may hold * and ?; a folder\n"
    "                                goes with everything in it)\n"
    "  l [-p PW] ARCHIVE             list the entries\n"
    "  t [-p PW] ARCHIVE             test: decode everything and check CRCs\n"
    "  x [-p PW] [-o DIR] [-y] ARCHIVE  extract (into DIR, default the current folder)\n"
    "options of a:\n"
    "  -C DIR               read the PATHs after it from DIR (names stay relative to DIR)\n"
    "  -m store|lz|ppm      compression method (default store)\n"
    "  -s                   solid archive\n"
    "  -p PW                encrypt file data\n"
    "  -hp PW               encrypt file data and every header\n"
    "  -v SIZE[k|m|g]       split into volumes of at most SIZE bytes\n"
    "  --numbered           name volumes name.part1.zet, name.part2.zet, ...\n"
    "  -z FILE              archive comment (the installer script)\n"
    "  --sfx MODULE         write an installer: the module followed by the archive\n"
    "  --messages FILE      with --sfx: put the translations of FILE before the archive\n"
    "  --filters auto|none  let the compressor use filters (default auto)\n"
    "  --unpack-version 29|36  entry version (36: the newer key derivation)\n"
    "  --utf8-names         store Unicode names as UTF-8 instead of the compact form\n"
    "  -L, --dereference    follow links named on the command line (links found in\n"
    "                       folders are stored as links; an installer stores a link\n"
    "                       as the file it leads to when that is inside the tree)\n"
    "exit status: 0 ok, 1 warning, 2 fatal, 3 CRC, 5 write, 6 open, 8 memory, 9 create, 255 break\n";

int Usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "zetpack: %s\n", problem);
  std::fputs(kUsage, stderr);
  return ExitFatal;
}

bool ParseSize(const char* text, int64_t* size) {
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (end == text || value <= 0) return false;
  double unit = 1;
  if (*end == 'k' || *end == 'K') unit = 1024.0, end++;
  else if (*end == 'm' || *end == 'M') unit = 1024.0 * 1024.0, end++;
  else if (*end == 'g' || *end == 'G') unit = 1024.0 * 1024.0 * 1024.0, end++;
  if (*end != 0) return false;
  double bytes = value * unit;
  if (bytes < 1 || bytes > 9.0e18) return false;
  *size = static_cast<int64_t>(bytes);
  return true;
}

ConsoleHost* consoleHost = nullptr;

void OnBreak() {
  breakRequested = true;
  dialogState = 1;  // the core stops at its next keep-alive
}

// Write failures are not retried on a console: the command ends with the
// write-error code.
bool NoRetry(const char*) { return false; }

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--version") == 0)) {
    std::printf("zetpack 0.1.0\n");
    return 0;
  }
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 2) return Usage(nullptr);
  ZetpackOptions o;
  const char* command = argv[1];
  if (std::strlen(command) != 1 || std::strchr("adltx", command[0]) == nullptr) return Usage("unknown command");
  o.command = command[0];
  bool adding = o.command == 'a';
  bool deleting = o.command == 'd';
  const char* folder = nullptr;  // -C: where the following PATHs are read from
  for (int i = 2; i < argc; i++) {
    const char* a = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)name;
      return argv[++i];
    };
    if (a[0] != '-' || std::strcmp(a, "-") == 0) {
      if (o.archive == nullptr) {
        o.archive = a;
      } else {
        o.paths.push_back(a);
        o.pathFolders.push_back(folder);
      }
      continue;
    }
    if (std::strcmp(a, "--") == 0) {
      for (i++; i < argc; i++) {
        if (o.archive == nullptr) {
          o.archive = argv[i];
        } else {
          o.paths.push_back(argv[i]);
          o.pathFolders.push_back(folder);
        }
      }
      break;
    }
    // -hp names the password of l, t and x as well (headers need it too).
    if (std::strcmp(a, "-p") == 0 || std::strcmp(a, "-hp") == 0) {
      const char* pw = value(a);
      if (pw == nullptr || pw[0] == 0) return Usage("a password is expected after -p / -hp");
      if (!ConsoleToAnsi(pw, o.password, sizeof o.password) || std::strlen(o.password) > 127)
        return Usage("the password holds characters outside the ANSI code page, or is too long");
      if (a[1] == 'h' && adding) o.encryptHeaders = true;
    } else if (std::strcmp(a, "-o") == 0 && o.command == 'x') {
      if ((o.outputFolder = value(a)) == nullptr) return Usage("a folder is expected after -o");
    } else if (std::strcmp(a, "-y") == 0 && o.command == 'x') {
      o.assumeYes = true;
    } else if (adding && std::strcmp(a, "-C") == 0) {
      if ((folder = value(a)) == nullptr || folder[0] == 0) return Usage("a folder is expected after -C");
    } else if (adding && std::strcmp(a, "-m") == 0) {
      const char* m = value(a);
      if (m == nullptr) return Usage("a method is expected after -m");
      if (std::strcmp(m, "store") == 0) o.method = kPackMethodKindStore;
      else if (std::strcmp(m, "lz") == 0) o.method = kPackMethodKindLz;
      else if (std::strcmp(m, "ppm") == 0) o.method = kPackMethodKindPpm;
      else return Usage("the method is store, lz or ppm");
    } else if (adding && std::strcmp(a, "-s") == 0) {
      o.solid = true;
    } else if (adding && std::strcmp(a, "-v") == 0) {
      const char* s = value(a);
      if (s == nullptr || !ParseSize(s, &o.volumeSize)) return Usage("a size is expected after -v (like 1m)");
    } else if (adding && std::strcmp(a, "--numbered") == 0) {
      o.numbered = true;
    } else if (adding && std::strcmp(a, "-z") == 0) {
      if ((o.commentFile = value(a)) == nullptr) return Usage("a file is expected after -z");
    } else if (adding && std::strcmp(a, "--sfx") == 0) {
      if ((o.sfxModule = value(a)) == nullptr) return Usage("a module is expected after --sfx");
    } else if (adding && std::strcmp(a, "--messages") == 0) {
      if ((o.messagesFile = value(a)) == nullptr) return Usage("a file is expected after --messages");
    } else if (adding && std::strcmp(a, "--filters") == 0) {
      const char* f = value(a);
      if (f != nullptr && std::strcmp(f, "auto") == 0) o.filters = true;
      else if (f != nullptr && std::strcmp(f, "none") == 0) o.filters = false;
      else return Usage("--filters takes auto or none");
    } else if (adding && std::strcmp(a, "--unpack-version") == 0) {
      const char* v = value(a);
      if (v != nullptr && std::strcmp(v, "29") == 0) o.unpackVersion = 29;
      else if (v != nullptr && std::strcmp(v, "36") == 0) o.unpackVersion = 36;
      else return Usage("--unpack-version takes 29 or 36");
    } else if (adding && (std::strcmp(a, "-L") == 0 || std::strcmp(a, "--dereference") == 0)) {
      o.dereference = true;
    } else if (adding && std::strcmp(a, "--utf8-names") == 0) {
      o.nameEncoding = kPackNamesUtf8;
    } else {
      char problem[256];
      std::snprintf(problem, sizeof problem, "unknown option %s", a);
      return Usage(problem);
    }
  }
  if (o.archive == nullptr) return Usage("no archive named");
  if (adding && o.paths.empty()) return Usage("nothing to add");
  if (deleting && o.paths.empty()) return Usage("no entry named to delete");
  if (!adding && !deleting && !o.paths.empty()) return Usage("only one archive is read at a time");
  if (o.numbered && o.volumeSize == 0) return Usage("--numbered needs -v");

  ConsoleHost host;
  consoleHost = &host;
  host.assumeYes = o.assumeYes;
  std::memcpy(host.password, o.password, sizeof host.password);
  SetHost(&host);
  SetWriteRetryHandler(NoRetry);
  InstallBreakHandler(OnBreak);
  ResetErrorState();
  // Test aid: the Nth disk write (read, create, rename) of this run fails,
  // as a full disk or a failing drive would.
  static const struct {
    const char* variable;
    DiskFault kind;
  } kFaults[] = {{"ZETPACK_TEST_FAIL_WRITE", FaultWrite},
                 {"ZETPACK_TEST_FAIL_READ", FaultRead},
                 {"ZETPACK_TEST_FAIL_CREATE", FaultCreate},
                 {"ZETPACK_TEST_FAIL_RENAME", FaultRename}};
  for (const auto& f : kFaults) {
    char fault[32];
    if (OsGetEnvironmentVariable(f.variable, fault, sizeof fault) > 0 && fault[0] >= '1' && fault[0] <= '9')
      FaultHookFailNth(f.kind, std::atoi(fault));
  }

  int code;
  switch (o.command) {
    case 'a':
      code = RunAdd(o, &host);
      break;
    case 'd':
      code = RunDelete(o, &host);
      break;
    case 'l':
      code = RunList(o, &host);
      break;
    default:
      code = RunExtract(o, &host);
      break;
  }
  host.EndProgress();
  std::fflush(stdout);
  SetHost(nullptr);
  return code;
}
