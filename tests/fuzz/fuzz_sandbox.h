// The sandbox of the targets that write files: a folder of its own under
// the temporary folder (the work lies two levels below its top, so that
// names climbing out by one, two or three levels all land in it), and the
// platform's file change hook, which stops the run with a trap before
// anything outside the folder the target allows is created, opened for
// writing, renamed, made, removed, deleted or has its attributes or times
// set (making a folder that exists already changes nothing and passes).
// Paths are judged where the system would take them: relative ones
// from the working folder, through symbolic links (the last component's
// only for creating and opening for writing, which follow it), with "."
// and ".." applied.  The target's own file work goes through std::filesystem and
// stdio, which the hook does not see.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class FuzzSandbox {
 public:
  // Makes <temp>/zet_fuzz_<name>_<pid>/a/b (emptied when it exists) and
  // installs the hook, allowing nothing until Allow.
  explicit FuzzSandbox(const char* name);
  // Removes the hook and the whole tree.
  ~FuzzSandbox();
  FuzzSandbox(const FuzzSandbox&) = delete;
  FuzzSandbox& operator=(const FuzzSandbox&) = delete;

  // Empties the work folder and makes an empty folder "out" in it.
  void Clear();
  // One input's use: clears when made and again when it ends, so that the
  // input leaves nothing behind, not even heap (the fuzzer looks for leaks
  // whenever an input allocates more than it frees, at the cost of a run).
  struct Round {
    explicit Round(FuzzSandbox& sandbox) : box(sandbox) { box.Clear(); }
    ~Round() { box.Clear(); }
    Round(const Round&) = delete;
    Round& operator=(const Round&) = delete;
    FuzzSandbox& box;
  };
  // Writes a file into the work folder; its path.
  std::string Put(const std::string& name, const uint8_t* data, size_t size);
  // Changes are allowed inside folder (and to folder itself) only.
  void Allow(const std::string& folder);

  std::string top;   // the sandbox
  std::string work;  // top/a/b
  std::string out;   // work/out, with a trailing '/'
};

// The names in folder ("." and ".." left out), read without the half-
// megabyte of fresh heap a directory stream costs under the sanitizer.
std::vector<std::string> FuzzListFolder(const std::string& folder);

// Where the system would reach with path: absolute, through links, without
// "." and ".." components; a link that the last component names is
// followed only when followLast is set.  Empty when that cannot be told.
std::string FuzzReachedPath(const char* path, bool followLast = true);
