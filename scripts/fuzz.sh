#!/usr/bin/env bash
# The fuzz run: builds the libFuzzer targets of fuzz/ with clang-14 under
# AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz/, then runs
# each for FUZZ_SECONDS (default 30), FUZZ_JOBS (default 4) at a time, from
# its seeds (fuzz/corpus/<target>/) and past findings
# (fuzz/regressions/<target>/). Fails on any crash, leak, time-out, memory
# limit or sanitizer report; the input is kept in build-fuzz/findings/<target>/
# and the target's log is printed. Usually run as `scripts/test.sh fuzz`.
#   FUZZ_TARGETS="codec validator" limits the run to those targets.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
parallel=${FUZZ_JOBS:-4}
dir=build-fuzz
started=$(date +%s)

CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -DQEL_FUZZ=ON -DQEL_BENCHMARKS=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target qel_fuzz_targets

# The longest input of each target: room for its largest valid input (a
# certificate-chain or Ledra Log reply, a whole profile) and no more.
declare -A max_len=(
  [kavo_config]=4096 [oxa_config]=4096 [kavo_path]=256 [oxa_path]=256
  [kavo_command]=4096 [oxa_command]=4096 [kavo_value]=4096 [oxa_value]=4096
  [validator]=2048 [profile]=8192 [codec]=4096 [firmware_replies]=8192)
targets=${FUZZ_TARGETS:-"firmware_replies profile kavo_command oxa_command kavo_value oxa_value
  kavo_config oxa_config kavo_path oxa_path validator codec"}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_target() {
  local target=$1
  local corpus=$dir/corpus/$target findings=$dir/findings/$target log=$dir/logs/$target.log
  mkdir -p "$corpus" "$findings" "$dir/logs"
  local seeds=(fuzz/corpus/"$target")
  [ -d fuzz/regressions/"$target" ] && seeds+=(fuzz/regressions/"$target")
  local status=0
  "$dir/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="${max_len[$target]}" \
    -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
  echo "$status" >"$dir/logs/$target.status"
  echo "fuzz: $target exited $status ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0) runs)"
}

rm -f "$dir"/logs/*.status
for target in $targets; do
  run_target "$target" &
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
done
wait

failed=()
for target in $targets; do
  if [ "$(cat "$dir/logs/$target.status" 2>/dev/null || echo missing)" != 0 ]; then
    failed+=("$target")
    echo "==== $target: $dir/logs/$target.log (last lines)"
    tail -n 60 "$dir/logs/$target.log"
  fi
done
echo "fuzz: $(($(date +%s) - started)) s in all"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]} (inputs in $dir/findings/)" >&2
  exit 1
fi
