// zetpack: creates, lists, tests and extracts archives; joins an archive to
// the installer module.  Only --help and --version exist so far.
#include <cstdio>
#include <cstring>

static const char kUsage[] =
    "usage: zetpack COMMAND [options] ARCHIVE [PATH...]\n"
    "  a   create an archive (PATH may be folders)\n"
    "  l   list the entries\n"
    "  t   test: decode everything and check CRCs\n"
    "  x   extract (into -o DIR, default the current folder)\n";

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("zetpack 0.1.0\n");
    return 0;
  }
  std::fputs(kUsage, argc > 1 && std::strcmp(argv[1], "--help") == 0 ? stdout : stderr);
  return argc > 1 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
}
