#!/usr/bin/env bash
# Builds the project and runs every test.
#   scripts/test.sh          plain build in build/
#   scripts/test.sh asan     AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/
#   scripts/test.sh tsan     ThreadSanitizer in build-tsan/ (the concurrency tests)
#   scripts/test.sh release  Release build in build-release/, then the validator benchmark's ratios
#   scripts/test.sh fuzz     the libFuzzer targets, clang-14, in build-fuzz/ (scripts/fuzz.sh)
# Every mode treats warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

mode=${1:-plain}
jobs=$(nproc)
ctest_args=(--output-on-failure -j "$jobs")
case "$mode" in
  plain) dir=build; flags=() ;;
  asan)  dir=build-asan; flags=(-DQEL_SANITIZE=address,undefined -DQEL_BENCHMARKS=OFF) ;;
  tsan)  dir=build-tsan; flags=(-DQEL_SANITIZE=thread -DQEL_BENCHMARKS=OFF); ctest_args+=(-L concurrency) ;;
  release) dir=build-release; flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  fuzz)  exec bash scripts/fuzz.sh ;;
  *) echo "usage: scripts/test.sh [plain|asan|tsan|release|fuzz]" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -DQEL_WERROR=ON "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" "${ctest_args[@]}"
if [ "$mode" = release ]; then
  "$dir"/benchmarks/qel_validator_benchmarks --benchmark_min_time=0.05
fi
