#!/usr/bin/env bash
# Runs every benchmark: each prints our figures beside those of reference
# tools measured in the same run, as ratios.  Installs the reference tools
# (gzip, xz, zstd, 7zz, tar, openssl) when they are missing.
# The rows each benchmark marks "summary|" become a markdown table in
# build/bench/summary.md; with --readme it also replaces the table between
# the bench markers of README.md (only the benchmarks that mark rows
# count there: stored_bench, decode_bench and smallfiles_bench).
#   bash scripts/bench.sh [--readme] [NAME_bench...]   (default: all)
#   SMALLFILES=N sets the file count of the small-files benchmark (100000).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
readme=0
chosen=()
for a in "$@"; do
  case $a in
    --readme) readme=1 ;;
    *_bench) chosen+=("$a") ;;
    *) echo "bench: unknown argument '$a' (--readme or NAME_bench)" >&2; exit 2 ;;
  esac
done
bash scripts/setup.sh
missing=()
for p in gzip xz-utils zstd 7zip tar openssl; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
benches=(crc32_bench stored_bench crypt_bench lz_bench filter_bench ppm_bench decode_bench zetpack_bench smallfiles_bench)
[ ${#chosen[@]} -eq 0 ] || benches=("${chosen[@]}")
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZET_TESTS=OFF >/dev/null
cmake --build build/bench -j "$(nproc)" --target zetpack "${benches[@]}"
log=build/bench/bench.log
: >"$log"
for b in "${benches[@]}"; do
  echo "== $b" | tee -a "$log"
  if [ "$b" = smallfiles_bench ]; then
    "build/bench/bin/$b" "${SMALLFILES:-100000}" 3 | tee -a "$log"
  else
    "build/bench/bin/$b" | tee -a "$log"
  fi
done

summary=build/bench/summary.md
{
  echo "| benchmark | ours | reference | speed ratio (reference time / ours) | processor-time ratio, notes |"
  echo "|---|---|---|---|---|"
  sed -n 's/^summary|\(.*\)$/| \1 |/p' "$log" | sed 's/|/ | /g; s/  */ /g; s/^ //; s/ $//'
} >"$summary"
echo "== summary ($summary; $(uname -m), $(nproc) cores, $(date -u +%Y-%m-%d))"
cat "$summary"
if [ "$readme" = 1 ]; then
  python3 - "$summary" README.md <<'PY'
import sys
table = open(sys.argv[1]).read().rstrip("\n")
path = sys.argv[2]
text = open(path).read()
begin, end = "<!-- bench:begin -->", "<!-- bench:end -->"
a, b = text.index(begin) + len(begin), text.index(end)
open(path, "w").write(text[:a] + "\n" + table + "\n" + text[b:])
PY
  echo "README.md: table replaced"
fi
