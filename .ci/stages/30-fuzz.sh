#!/usr/bin/env bash
# Fuzzing: builds every libFuzzer target (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for about a minute from its
# committed seed corpus. Any finding (crash, sanitizer report, failed check,
# leak, time-out) fails the stage; its input is kept under build-ci-fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${PM_FUZZ_SECONDS:-60}
. .ci/packages.sh
install_missing cmake clang libclang-rt-14-dev libfast-float-dev

build=build-ci-fuzz
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPM_BUILD_FUZZERS=ON -DPM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"

targets=(line-reader integer double layer-table well-table hk-array line-shape run)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings="$PWD/$build/findings"
rm -rf "$findings"
mkdir -p "$findings"

# The targets write their input files into a scratch directory under TMPDIR;
# a memory file system makes that several times faster than a disk.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

# One target: new inputs go to a scratch corpus, the committed one is only read.
fuzz() {
  local target=$1 extra=()
  [ -f "fuzz/$target.dict" ] && extra+=("-dict=fuzz/$target.dict")
  mkdir -p "$work/$target"
  "$build/fuzz-$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$findings/$target-" "${extra[@]}" \
    "$work/$target" "fuzz/corpus/$target" >"$work/$target.log" 2>&1
}

# As many targets at a time as there are cores; each is single-threaded.
slots=$(nproc)
status=0
running=0
for target in "${targets[@]}"; do
  fuzz "$target" & pids[$!]=$target
  running=$((running + 1))
  if [ "$running" -ge "$slots" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done

printf '%-12s %10s %8s %6s %8s\n' target executions exec/s cov corpus
for target in "${targets[@]}"; do
  log="$work/$target.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  units=$(find "$work/$target" -type f | wc -l)
  printf '%-12s %10s %8s %6s %8s\n' "$target" "${runs:-?}" "${speed:-?}" "${cov:-?}" "$units"
done

if [ "$status" -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
  for target in "${targets[@]}"; do
    if grep -qE '^(==[0-9]+==ERROR|FINDING|SUMMARY)' "$work/$target.log"; then
      echo "---- $target"
      grep -E -A30 '^(==[0-9]+==ERROR|FINDING)' "$work/$target.log" | head -60
    fi
  done
  echo "fuzzing found a problem; inputs in $findings:" >&2
  ls -l "$findings" >&2
  exit 1
fi
echo "fuzzing: no findings"
