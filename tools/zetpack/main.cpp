// zetpack: creates, lists, tests and extracts archives; joins an archive to
// the installer module.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/disk_file.h"
#include "base/error_state.h"
#include "base/host.h"
#include "platform/platform.h"
#include "tools/zetpack/code_pages.h"
#include "tools/zetpack/commands.h"
#include "tools/zetpack/console_host.h"
#include "tools/zetpack/console_text.h"
#include "tools/zetpack/module_path.h"
#include "tools/zetpack/terminal.h"
#include "zet_version.h"

// Set only by OnBreak, which the break handler installed in main calls. It is volatile so that
// reads elsewhere see a change made from that handler.
volatile bool breakRequested = false;

namespace {

// Printed to stdout by --help, and to stderr when no command is given. The exit statuses listed at
// its end are the Exit* codes that main and the commands return.
const char kUsage[] =
    "usage: zetpack COMMAND [options] ARCHIVE [PATH...]\n"
    "  a [options] ARCHIVE PATH...   add files and folders, stored under their paths\n"
    "                                as given (relative); an existing archive is\n"
    "                                updated: entries of the same name are replaced\n"
    "  d [-p PW] [-q] ARCHIVE NAME...\n"
    "                                delete entries (NAME may hold * and ?; a folder\n"
    "                                goes with everything in it)\n"
    "  l [-p PW] [-q] ARCHIVE [NAME...]   list the entries (-q: names only)\n"
    "  t [-p PW] [-q] ARCHIVE [NAME...]   test: decode everything and check CRCs\n"
    "  x [-p PW] [-q] [-o DIR] [-y] ARCHIVE [NAME...]\n"
    "                                extract (into DIR, default the current folder)\n"
    "  NAME: an entry, a folder (everything in it) or a mask with * and ?\n"
    "  check-script [--strict] [-p PW] SCRIPT [ARCHIVE]\n"
    "                                check an installer script (and the files it\n"
    "                                names, against ARCHIVE): 0 no problems,\n"
    "                                1 problems (2 with --strict)\n"
    "  texts MODULE                  print every text of an installer module as a\n"
    "                                messages file to translate (see --messages)\n"
    "options of a:\n"
    "  -C DIR               read the PATHs after it from DIR (names stay relative to DIR)\n"
    "  -m lz|ppm|auto|store compression method (default lz; auto: PPM for text,\n"
    "                       LZ for the rest)\n"
    "  -mx LEVEL            0 (store) to 5 (strongest); default 3\n"
    "  -mo ORDER            PPM model order, 2 to 64 (default: the level's)\n"
    "  -mm MB               PPM model memory, 1 to 256 MB (default: the level's)\n"
    "  -mt N                compression threads (default: one per processor);\n"
    "                       the archive is the same for any N\n"
    "  -s                   solid archive\n"
    "  -p PW                encrypt file data\n"
    "  -hp PW               encrypt file data and every header\n"
    "  -v SIZE[k|m|g]       split into volumes of at most SIZE bytes\n"
    "  --numbered           name volumes name.part1.zet, name.part2.zet, ...\n"
    "  -z FILE              archive comment (the installer script)\n"
    "  --sfx MODULE         write an installer: the module followed by the archive;\n"
    "                       a MODULE without a folder that is not in the current\n"
    "                       folder comes from the module folder (named below)\n"
    "  --messages FILE      with --sfx: put the translations of FILE before the archive\n"
    "  --codepage N         the installer's ANSI code page, for a messages file in\n"
    "                       UTF-8 (874, 1250 to 1258; default 1252)\n"
    "  --icon FILE.ico      installer: the icon (replaces the module's icon)\n"
    "  --picture FILE.bmp   installer: the picture beside the dialogs (93x302 px); given\n"
    "                       twice, the second is a larger one for high DPI (140x453 px)\n"
    "  --version-info KEY=VALUE  installer: a version string (repeat the option for\n"
    "                       each; keys ProductName, CompanyName, FileDescription,\n"
    "                       FileVersion (1 to 4 numbers: 1.2.3.4), ProductVersion,\n"
    "                       LegalCopyright, LegalTrademarks, Comments, InternalName,\n"
    "                       OriginalFilename; the module's own version is dropped)\n"
    "  --admin              installer: asks for administrator rights when started\n"
    "  --strict             refuse to write an installer whose script or messages\n"
    "                       file has problems\n"
    "                       (without it they are warnings; see check-script)\n"
    "  --filters auto|none  let the compressor use filters (default auto)\n"
    "  -ow                  Windows: store each entry's NTFS security data (owner,\n"
    "                       group, access list); x restores it\n"
    "  -os                  Windows: store each file's NTFS alternate streams\n"
    "  --unpack-version 29|36  entry version (36: the newer key derivation)\n"
    "  --utf8-names         store Unicode names as UTF-8 instead of the compact form\n"
    "  -q                   quiet: no line per entry and no summary\n"
    "  -L, --dereference    follow links named on the command line (links found in\n"
    "                       folders are stored as links; an installer stores a link\n"
    "                       as the file it leads to when that is inside the tree)\n"
    "options of l, t and x:\n"
    "  -p PW, -pPW          the password (-hp PW too); asked on the terminal when needed\n"
    "  -q                   quiet: no line per entry and no summary\n"
    "  -o DIR, -oDIR        x: extract into DIR\n"
    "  -y                   x: replace existing files without asking\n"
    "  --help, --version    this text; the version\n"
    "exit status: 0 ok, 1 warning, 2 fatal, 3 CRC, 5 write, 6 open, 8 memory, 9 create, 255 break\n";

// A mistake on the command line: the problem and where help is.
int Usage(const char* problem) {
  // Returns ExitFatal so that every caller can end main with "return Usage(...)" in one step.
  std::fprintf(stderr, "zetpack: %s; try 'zetpack --help'\n", problem);
  return ExitFatal;
}

// A whole number from min to max, all of text.
bool ParseNumber(const char* text, int min, int max, int* value) {
  // A null text is rejected here, so callers can pass value(a) unchecked when the option ends the
  // command line. An empty text is rejected too: strtol would read "" as 0 with end at the
  // terminator, and 0 could pass a range that starts at 0.
  if (text == nullptr || *text == 0) return false;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  // The whole text must be the number. For "5x", end stops at 'x' and the value is rejected; "70"
  // with max 64 fails the range check.
  if (*end != 0 || v < min || v > max) return false;
  *value = int(v);
  return true;
}

// Reads a positive size with an optional k, m or g suffix, each a power of 1024, into bytes.
// Fractions are allowed: "1.5m" is 1.5 × 1048576 = 1572864 bytes. The caller must pass a non-null
// text.
bool ParseSize(const char* text, int64_t* size) {
  char* end = nullptr;
  double value = std::strtod(text, &end);
  // end == text means strtod found no number at all. Zero and negative sizes are refused.
  if (end == text || value <= 0) return false;
  double unit = 1;
  if (*end == 'k' || *end == 'K') unit = 1024.0, end++;
  else if (*end == 'm' || *end == 'M') unit = 1024.0 * 1024.0, end++;
  else if (*end == 'g' || *end == 'G') unit = 1024.0 * 1024.0 * 1024.0, end++;
  // Only one suffix letter may follow the number. "10kb" leaves 'b' unread and fails.
  if (*end != 0) return false;
  double bytes = value * unit;
  // The product must be at least one byte ("0.0001" fails) and at most 9e18, which is below the
  // int64_t maximum, so the cast below cannot overflow.
  if (bytes < 1 || bytes > 9.0e18) return false;
  *size = static_cast<int64_t>(bytes);
  return true;
}

// The password after -p or -hp (or glued to it): 0, or the exit code
// after saying what is wrong with it.
int TakePassword(const char* pw, ZetpackOptions* o) {
  // pw is null when -p or -hp was the last argument.
  if (pw == nullptr || pw[0] == 0) return Usage("a password is expected after -p / -hp");
  // The 127-byte limit is checked after conversion to the code page, because UTF-8 console input
  // and its ANSI form can differ in length.
  if (!ConsoleToAnsi(pw, o->password, sizeof o->password) || std::strlen(o->password) > 127)
    return Usage("the password holds characters outside the ANSI code page, or is too long");
  return 0;
}

// -p PW, -pPW, -hp PW or -hpPW at argv[*i]: its password (the index moves
// past a separate one), or null when argv[*i] is none of them.
const char* PasswordOption(int argc, char** argv, int* i, bool* missing) {
  // Any argument that begins with "-hp" or "-p" counts. Text after the prefix is a glued password:
  // "-pSECRET" gives "SECRET".
  const char* a = argv[*i];
  *missing = false;
  size_t prefix = std::strncmp(a, "-hp", 3) == 0 ? 3 : std::strncmp(a, "-p", 2) == 0 ? 2 : 0;
  if (prefix == 0) return nullptr;
  if (a[prefix] != 0) return a + prefix;
  // A bare "-p" with nothing after it sets missing and returns null. TakePassword then reports the
  // missing password.
  if (*i + 1 >= argc) {
    *missing = true;
    return nullptr;
  }
  // The index advances past the separate password, so the caller's loop does not read it again as
  // a script or archive name.
  return argv[++*i];
}

ConsoleHost* consoleHost = nullptr;

// The break handler calls this. It only sets two flags, and the running command notices them
// later.
void OnBreak() {
  breakRequested = true;
  dialogState = 1;  // the core stops at its next keep-alive
}

// Write failures are not retried on a console: the command ends with the
// write-error code.
bool NoRetry(const char*) { return false; }

}  // namespace

int main(int argc, char** argv) {
  // --version and --help are recognised only as the first argument. After the command they are
  // reported as unknown options.
  if (argc > 1 && (std::strcmp(argv[1], "--version") == 0)) {
    std::printf("zetpack %s\n", ZET_VERSION);
    return 0;
  }
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    // Where --sfx NAME looks: found from this program's own file.
    std::string folder = InstalledModuleFolder();
    char shown[4200];
    // The folder is passed through ArgumentToConsole so that the path prints in the console's
    // encoding.
    ArgumentToConsole(folder.empty() ? "(unknown)" : folder.c_str(), shown, sizeof shown);
    std::printf("module folder (--sfx): %s\n", shown);
    return 0;
  }
  // With no arguments at all, the usage text goes to stderr and the status is fatal, unlike
  // --help, which succeeds.
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return ExitFatal;
  }
  ZetpackOptions o;
  if (std::strcmp(argv[1], "check-script") == 0) {
    // check-script has its own grammar. Passwords may appear anywhere, and the first plain
    // argument is the script, the second the archive. A lone "-" counts as a name, because only
    // "-" followed by something is an option.
    for (int i = 2; i < argc; i++) {
      bool missing = false;
      const char* pw = PasswordOption(argc, argv, &i, &missing);
      if (pw != nullptr || missing) {
        // A nonzero code from TakePassword already carries the usage message, so it is returned as
        // it is.
        if (int code = TakePassword(pw, &o)) return code;
      } else if (std::strcmp(argv[i], "--strict") == 0) o.strictScript = true;
      else if (argv[i][0] == '-' && argv[i][1] != 0) return Usage("check-script takes --strict, -p PW, a script and an archive");
      else if (o.commentFile == nullptr) o.commentFile = argv[i];
      else if (o.archive == nullptr) o.archive = argv[i];
      else return Usage("check-script takes one script and at most one archive");
    }
    if (o.commentFile == nullptr) return Usage("no script named");
    // The host exists only while the command runs. stdout is flushed before the host is detached,
    // so buffered output is written before main returns.
    ConsoleHost host;
    SetHost(&host);
    int code = RunCheckScript(o, &host);
    std::fflush(stdout);
    SetHost(nullptr);
    return code;
  }
  if (std::strcmp(argv[1], "texts") == 0) {
    // texts takes exactly one argument, and it may not look like an option.
    if (argc != 3 || argv[2][0] == '-') return Usage("texts takes one module");
    ConsoleHost host;
    SetHost(&host);
    int code = RunTexts(argv[2], &host);
    std::fflush(stdout);
    SetHost(nullptr);
    return code;
  }
  const char* command = argv[1];
  // Test aid: files here act as if they kept NTFS streams ("file:stream"
  // beside the file) and security data (no effect on Windows).
  char pretend[4];
  // Only a first character of '1' turns the test aid on. The buffer holds only a few characters of
  // the variable's value.
  if (OsGetEnvironmentVariable("ZETPACK_TEST_NTFS", pretend, sizeof pretend) > 0 && pretend[0] == '1')
    OsTestPretendNtfs(true);
  // Only single-letter commands from "adltx" get past this point. Anything longer, such as "add",
  // is reported as unknown.
  if (std::strlen(command) != 1 || std::strchr("adltx", command[0]) == nullptr) {
    char shown[256], problem[300];
    ArgumentToConsole(command, shown, sizeof shown);
    std::snprintf(problem, sizeof problem, "unknown command '%s'", shown);
    return Usage(problem);
  }
  o.command = command[0];
  bool adding = o.command == 'a';
  bool deleting = o.command == 'd';
  // The latest -C applies to every PATH after it. pathFolders is filled in step with paths, so
  // both share an index. Names given before any -C get null.
  const char* folder = nullptr;  // -C: where the following PATHs are read from
  for (int i = 2; i < argc; i++) {
    const char* a = argv[i];
    // Consumes the next argument as the option's value by advancing i. Returns null when the
    // option is the last argument; each caller turns that into its own usage message.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)name;
      return argv[++i];
    };
    // Options and names may be interleaved. The first name is the archive and the rest are paths.
    // A lone "-" is taken as a name, not as an option.
    if (a[0] != '-' || std::strcmp(a, "-") == 0) {
      if (o.archive == nullptr) {
        o.archive = a;
      } else {
        o.paths.push_back(a);
        o.pathFolders.push_back(folder);
      }
      continue;
    }
    // After "--" every argument is a name, even one that starts with '-'. It still fills the
    // archive first if none was named yet.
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
    // -hp names the password of l, t and x as well (headers need it too);
    // both may be glued to their value (-pSECRET).
    bool gluedPassword = (std::strncmp(a, "-p", 2) == 0 && a[2] != 0) || (std::strncmp(a, "-hp", 3) == 0 && a[3] != 0);
    // For a, a -hp password (glued or separate) also turns on header encryption. For the other
    // commands -p and -hp both just give the password.
    if (std::strcmp(a, "-p") == 0 || std::strcmp(a, "-hp") == 0 || gluedPassword) {
      const char* pw = gluedPassword ? a + (a[1] == 'h' ? 3 : 2) : value(a);
      if (int code = TakePassword(pw, &o)) return code;
      if (a[1] == 'h' && adding) o.encryptHeaders = true;
    } else if (std::strncmp(a, "-o", 2) == 0 && o.command == 'x') {
      if ((o.outputFolder = a[2] != 0 ? a + 2 : value(a)) == nullptr) return Usage("a folder is expected after -o");
    } else if (std::strcmp(a, "-y") == 0 && o.command == 'x') {
      o.assumeYes = true;
    } else if (adding && std::strcmp(a, "-C") == 0) {
      // An empty -C folder is refused as well as a missing one.
      if ((folder = value(a)) == nullptr || folder[0] == 0) return Usage("a folder is expected after -C");
    } else if (std::strcmp(a, "-q") == 0) {
      o.quiet = true;
    } else if (adding && std::strcmp(a, "-m") == 0) {
      const char* m = value(a);
      if (m == nullptr) return Usage("a method is expected after -m");
      if (std::strcmp(m, "store") == 0) o.method = kPackMethodKindStore;
      else if (std::strcmp(m, "lz") == 0) o.method = kPackMethodKindLz;
      else if (std::strcmp(m, "ppm") == 0) o.method = kPackMethodKindPpm;
      else if (std::strcmp(m, "auto") == 0) o.method = kPackMethodKindAuto;
      else return Usage("the method is lz, ppm, auto or store");
    } else if (adding && (std::strncmp(a, "-mx", 3) == 0 || std::strncmp(a, "-mo", 3) == 0 ||
                          std::strncmp(a, "-mm", 3) == 0 || std::strncmp(a, "-mt", 3) == 0)) {
      // -mx5, -mx=5 and -mx 5 alike.
      const char* v = a[3] == '=' ? a + 4 : a[3] != 0 ? a + 3 : value(a);
      // The third letter chooses the setting. For example, "-mx=5" reads "5", "-mo8" reads "8",
      // and "-mt" followed by "4" reads the next argument. A missing value reaches ParseNumber as
      // null and fails.
      bool ok;
      switch (a[2]) {
        case 'x': ok = ParseNumber(v, kPackMinLevel, kPackMaxLevel, &o.level); break;
        case 'o': ok = ParseNumber(v, 2, 64, &o.ppmOrder); break;
        case 'm': ok = ParseNumber(v, 1, 256, &o.ppmMegabytes); break;
        default: ok = ParseNumber(v, 1, kPackMaxThreads, &o.threads); break;
      }
      if (!ok) {
        static const char* const kExpected[] = {"-mx takes a level from 0 to 5", "-mo takes an order from 2 to 64",
                                                "-mm takes megabytes from 1 to 256",
                                                "-mt takes a number of threads from 1 to 64"};
        // Picks the message by the same third letter that chose the range above.
        return Usage(kExpected[a[2] == 'x' ? 0 : a[2] == 'o' ? 1 : a[2] == 'm' ? 2 : 3]);
      }
    } else if (adding && std::strcmp(a, "-s") == 0) {
      o.solid = true;
    } else if (adding && std::strcmp(a, "-v") == 0) {
      const char* s = value(a);
      // Fails when -v is last or its size does not parse, for example "1 m" as two arguments or
      // "0k".
      if (s == nullptr || !ParseSize(s, &o.volumeSize)) return Usage("a size is expected after -v (like 1m)");
    } else if (adding && std::strcmp(a, "--numbered") == 0) {
      o.numbered = true;
    } else if (adding && std::strcmp(a, "-z") == 0) {
      if ((o.commentFile = value(a)) == nullptr) return Usage("a file is expected after -z");
    } else if (adding && std::strcmp(a, "--strict") == 0) {
      o.strictScript = true;
    } else if (adding && std::strcmp(a, "--sfx") == 0) {
      if ((o.sfxModule = value(a)) == nullptr) return Usage("a module is expected after --sfx");
    } else if (adding && std::strcmp(a, "--messages") == 0) {
      if ((o.messagesFile = value(a)) == nullptr) return Usage("a file is expected after --messages");
    } else if (adding && std::strcmp(a, "--codepage") == 0) {
      // The value must first parse as a number, then be one of the code pages IsKnownCodePage
      // accepts.
      if (!ParseNumber(value(a), 1, 65535, &o.messagesCodePage) || !IsKnownCodePage(o.messagesCodePage))
        return Usage("--codepage takes 874 or 1250 to 1258");
    } else if (adding && std::strcmp(a, "--icon") == 0) {
      if ((o.iconFile = value(a)) == nullptr) return Usage("an icon file is expected after --icon");
    } else if (adding && std::strcmp(a, "--picture") == 0) {
      // A second --picture is the larger one for high DPI.
      const char*& file = o.pictureFile == nullptr ? o.pictureFile : o.pictureLargeFile;
      // The reference is bound before this check. A first --picture fills pictureFile and a second
      // fills pictureLargeFile. A third finds pictureLargeFile already set and is refused.
      if (o.pictureLargeFile != nullptr) return Usage("--picture is given at most twice (the picture, then a larger one)");
      if ((file = value(a)) == nullptr) return Usage("a bitmap file is expected after --picture");
    } else if (adding && std::strcmp(a, "--version-info") == 0) {
      const char* v = value(a);
      // Only the presence of '=' is checked here. The key and the value are kept unparsed in
      // versionInfo.
      if (v == nullptr || std::strchr(v, '=') == nullptr) return Usage("KEY=VALUE is expected after --version-info");
      o.versionInfo.push_back(v);
    } else if (adding && std::strcmp(a, "--admin") == 0) {
      o.admin = true;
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
    } else if (adding && (std::strcmp(a, "-ow") == 0 || std::strcmp(a, "-os") == 0)) {
      // Both options are refused outright on systems without NTFS security data and streams,
      // rather than being ignored.
      if (!OsHasSecurityAndStreams())
        return Usage(a[2] == 'w' ? "-ow stores NTFS security data, which files on this system do not have"
                                 : "-os stores NTFS streams, which files on this system do not have");
      (a[2] == 'w' ? o.storeSecurity : o.storeStreams) = true;
    } else if (adding && std::strcmp(a, "--utf8-names") == 0) {
      o.nameEncoding = kPackNamesUtf8;
    } else {
      char shown[256], problem[300];
      ArgumentToConsole(a, shown, sizeof shown);
      std::snprintf(problem, sizeof problem, "unknown option '%s' for %c", shown, o.command);
      return Usage(problem);
    }
  }
  // These checks come after the loop because options may arrive in any order. For example,
  // "--numbered" before "-v" is still accepted.
  if (o.archive == nullptr) return Usage("no archive named");
  if (adding && o.paths.empty()) return Usage("nothing to add");
  if (deleting && o.paths.empty()) return Usage("no entry named to delete");
  if (o.numbered && o.volumeSize == 0) return Usage("--numbered needs -v");
  if (o.messagesFile != nullptr && o.sfxModule == nullptr) return Usage("--messages needs --sfx");
  if (o.messagesCodePage != 0 && o.messagesFile == nullptr) return Usage("--codepage needs --messages");

  // The host lives on main's stack and gets the parsed settings and a copy of the password before
  // SetHost makes it the current host.
  ConsoleHost host;
  consoleHost = &host;
  host.assumeYes = o.assumeYes;
  host.quiet = o.quiet;
  std::memcpy(host.password, o.password, sizeof host.password);
  SetHost(&host);
  // Write failures are not retried, so a failed write ends the command with the write-error
  // status.
  SetWriteRetryHandler(NoRetry);
  InstallBreakHandler(OnBreak);
  // The error state is cleared before the command runs, because commands such as d return
  // GetErrorCode(), which also collects warnings.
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
    // Only a value whose first character is '1' to '9' arms a fault. atoi then reads the full
    // count, so "12" fails the 12th operation of that kind, while "0" or text is ignored.
    if (OsGetEnvironmentVariable(f.variable, fault, sizeof fault) > 0 && fault[0] >= '1' && fault[0] <= '9')
      FaultHookFailNth(f.kind, std::atoi(fault));
  }

  int code;
  // Only a, d, l, t and x reach this point. t and x both go to RunExtract, which tells them apart
  // by o.command.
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
  // Progress output is ended before stdout is checked, so that a failure while ending it is also
  // caught.
  host.EndProgress();
  int outputError = 0;
  // A failure to write standard output overrides whatever status the command returned, even
  // success, and turns it into ExitWrite.
  if (host.OutputFailed(&outputError)) {
    // The output was the work (a listing, the entries done): losing it
    // is a write error.
    char reason[256], line[400];
    StreamErrorText(outputError, reason, sizeof reason);
    std::snprintf(line, sizeof line, "zetpack: write error on standard output: %s", reason);
    host.PrintError(line);
    code = ExitWrite;
  }
  // The host is detached before it goes out of scope at the end of main.
  SetHost(nullptr);
  return code;
}
