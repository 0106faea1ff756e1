#!/usr/bin/env bash
# Runs every benchmark: each prints our figures beside those of reference
# tools measured in the same run, as ratios.  Installs the reference tools
# (gzip, xz, zstd, 7zz, openssl) when they are missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
missing=()
for p in gzip xz-utils zstd 7zip openssl; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZET_TESTS=OFF >/dev/null
cmake --build build/bench -j "$(nproc)" --target crc32_bench stored_bench crypt_bench lz_bench filter_bench ppm_bench \
  zetpack zetpack_bench
for b in crc32_bench stored_bench crypt_bench lz_bench filter_bench ppm_bench zetpack_bench; do
  echo "== $b"
  "build/bench/bin/$b"
done
