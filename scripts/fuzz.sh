#!/usr/bin/env bash
# The fuzz campaign: builds the libFuzzer binaries with clang (ASan + UBSan,
# the fuzzing-build caps; build/fuzz) and runs each target for SECONDS
# (default 60) on one core, from its work corpus, its committed corpus
# (tests/fuzz/corpus/<target>) and the seeds our writer makes at build time.
# Inputs that reach new code are merged into the work corpus
# (build/fuzz-corpus/<target>), which later runs start from.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]     (default: every target)
#
# Any finding fails the run: a crash, a sanitizer report, a leak, an input
# running longer than 10 s, an allocation above 64 MB (no input of a few
# kilobytes needs more; the decoders' largest block is the 4 MB window) or
# a process above 2 GB.  The reproducer is kept in build/fuzz-findings/
# <target>/ and its path printed; replay it with the target's binary, e.g.
#   build/fuzz/bin/fuzz_archive build/fuzz-findings/archive/crash-...
# A table of runs, executions per second (by wall clock and by CPU time:
# the machine may be shared), coverage and findings ends the output.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

seconds=60
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
all=(archive volumes service lz filters ppm keycache script catalog html)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a \
     >/dev/null 2>&1; then
  if [ "$(id -u)" != 0 ]; then
    echo "fuzz: clang with libFuzzer is missing (packages clang, libclang-rt-dev); run as root to install" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang libclang-rt-dev >/dev/null
fi

echo "== build: fuzz (clang, libFuzzer, ASan + UBSan)"
mkdir -p build
if ! CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DZET_FUZZ=ON -DZET_SANITIZE=ON \
       -DCMAKE_BUILD_TYPE=RelWithDebInfo >build/.fuzz-configure.log 2>&1; then
  cat build/.fuzz-configure.log
  exit 1
fi
cmake --build build/fuzz -j "$(nproc)" --target fuzz_seeds "${targets[@]/#/fuzz_}"

# The sandboxes of the targets that write files go where that is cheapest.
tmp=$root/build/fuzz-tmp
[ -w /dev/shm ] && tmp=/dev/shm/zet-fuzz-$$
mkdir -p "$tmp"
trap 'rm -rf "$tmp"' EXIT
# A smaller quarantine than the default 256 MB: freed memory comes back
# sooner, which saves most of the page faults of a fresh heap per input;
# a use after free within one input is still seen.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

# CPU seconds of the finished children of this shell, into $cpu_now
# (`times` must run in this shell, not in a command substitution).
children_cpu() {
  times >"$tmp/times"
  cpu_now=$(tail -1 "$tmp/times" |
    awk '{ split($1, u, "m"); split($2, s, "m"); printf "%.2f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }')
}

status=0
summary=()
for t in "${targets[@]}"; do
  bin=build/fuzz/bin/fuzz_$t
  work=build/fuzz-corpus/$t
  findings=build/fuzz-findings/$t
  new=$(mktemp -d "$root/build/fuzz-new.XXXXXX")
  mkdir -p "$work" "$findings"
  dirs=("$work")
  [ -d "tests/fuzz/corpus/$t" ] && dirs+=("tests/fuzz/corpus/$t")
  dirs+=("build/fuzz/tests/fuzz/seeds/$t")
  echo "== fuzz $t: $seconds s"
  log=build/fuzz-$t.log
  children_cpu
  before=$cpu_now
  set +e
  (cd "$root" && TMPDIR=$tmp "$bin" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
     -rss_limit_mb=2048 -malloc_limit_mb=64 -artifact_prefix="$findings/" \
     "$new" "${dirs[@]}" >"$log" 2>&1)
  rc=$?
  set -e
  children_cpu
  cpu=$(awk -v a="$before" -v b="$cpu_now" 'BEGIN { printf "%.1f", b - a }')
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1 | awk '{ print $2 "/" $4 }')
  cpurate=$(awk -v r="${runs:-0}" -v c="$cpu" 'BEGIN { if (c > 0) printf "%d", r / c; else print "-" }')
  result=ok
  if [ $rc != 0 ]; then
    status=1
    artifact=$(sed -n 's/^artifact_prefix=.*; Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
    result="FAILED (exit $rc)"
    grep -E "^==[0-9]+==ERROR|^SUMMARY|runtime error|fuzz: " "$log" | head -5 || true
    echo "fuzz $t: reproducer ${artifact:-none written}; log $log"
    [ -n "$artifact" ] && result="$result ${artifact}"
    tail -40 "$log"
  fi
  # Keep what reached new code, without what the work corpus covers already.
  if [ -n "$(ls -A "$new")" ]; then
    TMPDIR=$tmp "$bin" -merge=1 -rss_limit_mb=2048 -malloc_limit_mb=64 -timeout=10 "$work" "$new" \
      >"build/fuzz-$t.merge.log" 2>&1 || echo "fuzz $t: merge failed (build/fuzz-$t.merge.log)"
  fi
  rm -rf "$new"
  summary+=("$(printf '%-9s %8s %9s %9s %11s %6s  %s' "$t" "${runs:-0}" "${rate:-0}" "$cpurate" "${cov:--}" \
               "$(ls "$work" | wc -l)" "$result")")
done

echo "== fuzz summary ($seconds s per target; wall and CPU executions per second)"
printf '%-9s %8s %9s %9s %11s %6s  %s\n' target runs exec/s cpu-ex/s cov/ft corpus result
printf '%s\n' "${summary[@]}"
exit "$status"
