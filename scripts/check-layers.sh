#!/usr/bin/env bash
# The layering check: calls go downwards only, so a file may include headers
# of its own folder and of the folders below it, never above:
#
#   platform < base < crypt, unpack < archive < extract < script, ui < driver, tools
#
# pack/ (the writer) sits beside archive/ and uses only platform/, base/,
# crypt/ and the PPM model of unpack/ (ppm_model.h, ppm_memory.h), never the
# reader, the decoders or the extraction.  tests/<folder> may include what
# <folder> may, plus pack/ (archives for round trips); the writer's own tests
# also read back through archive/ and extract/.  Test programs that span the
# layers (tests/fuzz, tests/tools, tests/wine) sit at the top.
#
# The portable core (base/, crypt/, unpack/, archive/, extract/, pack/), the
# non-Win32 files of script/ and tools/zetpack/ include no operating-system
# header: only the C and C++ standard libraries and the compiler's intrinsics.
# The system is reached through platform/platform.h.
#
# Prints each violation as "file:line: what" and exits 1 when there is any.
# Usage: bash scripts/check-layers.sh [ROOT]   (default: this checkout)
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
exec python3 - "$root" <<'PY'
import os
import re
import sys

root = sys.argv[1]

# Rank of each folder; a file may include from folders of a lower or equal rank.
RANK = {
    "platform": 0,
    "base": 1,
    "crypt": 2, "unpack": 2,
    "archive": 3, "pack": 3,
    "extract": 4,
    "script": 5, "ui": 5, "resources": 5,
    "driver": 6, "tools": 6,
}
# What pack/ may include besides itself.
PACK_MAY = {"platform", "base", "crypt"}
PACK_MAY_FILES = {"unpack/ppm_model.h", "unpack/ppm_memory.h"}
# Rank of the test folders: their source folder's, except where noted.
TEST_RANK = dict(RANK)
TEST_RANK.update({
    "support": RANK["unpack"],  # helpers: scripted host, in-memory streams
    "pack": RANK["extract"],    # the writer's output is read back by the reader
    "fuzz": 6, "tools": 6, "wine": 6,
})
# Folders whose files include no operating-system header.
PORTABLE = {"base", "crypt", "unpack", "archive", "extract", "pack"}

# Headers a portable file may include with <...>: the C++ standard library
# (no extension), the C standard library, compiler intrinsics, test framework.
C_HEADERS = {
    "assert.h", "ctype.h", "errno.h", "float.h", "inttypes.h", "limits.h",
    "locale.h", "math.h", "setjmp.h", "stdarg.h", "stdbool.h", "stddef.h",
    "stdint.h", "stdio.h", "stdlib.h", "string.h", "time.h", "wchar.h",
    "wctype.h", "uchar.h",
}
INTRINSICS = re.compile(r"^(cpuid\.h|intrin\.h|[a-z0-9]*intrin\.h|arm_neon\.h|arm_acle\.h)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")
SKIP_DIRS = {"build", ".git", "examples"}


def folder_of(rel):
    """The layer a repository path belongs to: ('src', folder) or ('test', folder)."""
    parts = rel.split("/")
    if parts[0] == "tests":
        return ("test", parts[1] if len(parts) > 2 else "")
    return ("src", parts[0])


def resolve(including, name):
    """The repository path a quoted include names, as the compiler finds it:
    next to the including file, then from the root, then from tests/."""
    candidates = [os.path.join(os.path.dirname(including), name), name, os.path.join("tests", name)]
    for c in candidates:
        c = os.path.normpath(c)
        if os.path.isfile(os.path.join(root, c)):
            return c
    return os.path.normpath(name)  # not there (yet): judge by its folder


def is_system_header(name):
    if "." not in name.split("/")[-1] and "/" not in name:
        return False  # <vector>, <cstdint>: the C++ standard library
    if name in C_HEADERS or INTRINSICS.match(name):
        return False
    if name.startswith(("gtest/", "gmock/")):
        return False
    return True


def may_include(src_kind, src_folder, target_rel):
    kind, folder = folder_of(target_rel)
    if kind == "test":
        # Test helpers: only tests include them, from their own rank or above;
        # the shared helpers of tests/support serve every test.
        if src_kind != "test":
            return False, "a test helper"
        if folder == "support":
            return True, folder
        return TEST_RANK.get(folder, 6) <= TEST_RANK.get(src_folder, 6), folder
    if folder not in RANK:
        return True, folder  # not a layer (a file at the top of the tree)
    if src_kind == "test":
        if folder == "pack" or folder == src_folder:
            return True, folder
        return RANK[folder] <= TEST_RANK.get(src_folder, 6), folder
    if src_folder == "pack":
        ok = folder in PACK_MAY or folder == "pack" or target_rel in PACK_MAY_FILES
        return ok, folder
    if folder == "pack":
        return RANK[src_folder] > RANK["pack"], folder  # archive/ and pack/ stay apart
    return RANK[folder] <= RANK[src_folder], folder


def checks_system_headers(rel):
    kind, folder = folder_of(rel)
    if kind == "test":
        return False
    if folder in PORTABLE:
        return True
    if rel.startswith("tools/zetpack/"):
        return True
    if folder == "script":
        return not rel.endswith("_win32.cpp")
    return False


violations = []
count = 0
for dirpath, dirnames, filenames in os.walk(root):
    rel_dir = os.path.relpath(dirpath, root)
    dirnames[:] = sorted(d for d in dirnames if not (rel_dir == "." and d in SKIP_DIRS) and not d.startswith("."))
    for f in sorted(filenames):
        if not f.endswith(SOURCES):
            continue
        rel = os.path.normpath(os.path.join(rel_dir, f))
        src_kind, src_folder = folder_of(rel)
        if src_kind == "src" and src_folder not in RANK:
            continue
        count += 1
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                bracket, name = m.groups()
                if bracket == "<":
                    if checks_system_headers(rel) and is_system_header(name):
                        violations.append(f"{rel}:{number}: includes the system header <{name}>"
                                          " (the system is reached through platform/platform.h)")
                    continue
                target = resolve(rel, name)
                ok, folder = may_include(src_kind, src_folder, target)
                if not ok:
                    where = f"tests/{src_folder}" if src_kind == "test" else src_folder
                    if folder == "a test helper":
                        what = f"includes the test helper {target}"
                    elif where == "pack" and folder == "unpack":
                        what = f"includes {target}, but pack/ may use of unpack/ only the PPM model files"
                    else:
                        what = f"includes {target}, but {where}/ may not use {folder}/"
                    violations.append(f"{rel}:{number}: {what}")

for v in violations:
    print(v)
if violations:
    print(f"check-layers: {len(violations)} violation(s) in {count} files", file=sys.stderr)
    sys.exit(1)
print(f"check-layers: ok ({count} files)")
PY
