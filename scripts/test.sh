#!/usr/bin/env bash
# Builds the project and runs every test.
#   scripts/test.sh          plain build in build/
#   scripts/test.sh asan     AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/
#   scripts/test.sh tsan     ThreadSanitizer in build-tsan/ (the concurrency tests)
#   scripts/test.sh release  Release build in build-release/, then the benchmarks' ratios
#   scripts/test.sh windows  cross-built for 64-bit Windows in build-windows/, tests run under wine
#   scripts/test.sh fuzz     the libFuzzer targets, clang-14, in build-fuzz/ (scripts/fuzz.sh)
# Every mode treats warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh "${1:-plain}"

mode=${1:-plain}
jobs=$(nproc)
ctest_args=(--output-on-failure -j "$jobs")
case "$mode" in
  plain) dir=build; flags=() ;;
  asan)  dir=build-asan; flags=(-DQEL_SANITIZE=address,undefined -DQEL_BENCHMARKS=OFF) ;;
  tsan)  dir=build-tsan; flags=(-DQEL_SANITIZE=thread -DQEL_BENCHMARKS=OFF); ctest_args+=(-L concurrency) ;;
  release) dir=build-release; flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  windows) dir=build-windows; flags=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake) ;;
  fuzz)  exec bash scripts/fuzz.sh ;;
  *) echo "usage: scripts/test.sh [plain|asan|tsan|release|windows|fuzz]" >&2; exit 2 ;;
esac

if [ "$mode" = windows ]; then
  # Every test program runs under wine (the toolchain's emulator), in a
  # prefix of the build tree. One wineserver is kept for the whole run, so
  # that a program starts in well under 0.1 s, and wine's background
  # services are started once here, with their output going nowhere: started
  # by the first test, they would inherit its output and hold CTest's pipe
  # open for seconds after every test.
  mkdir -p "$dir/wine-prefix"
  export WINEPREFIX="$PWD/$dir/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY
  # Debian installs wine64 and its server outside PATH.
  wine=/usr/lib/wine/wine64
  [ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
  wineserver=/usr/lib/wine/wineserver
  [ -x "$wineserver" ] || wineserver=wineserver
  # A server already serving this prefix (a run before) is kept as it is.
  "$wineserver" -p </dev/null >/dev/null 2>&1 || true
  trap '"$wineserver" -k || true' EXIT
  "$wine" wineboot --init </dev/null >/dev/null 2>&1
fi

cmake -S . -B "$dir" -DQEL_WERROR=ON "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" "${ctest_args[@]}"
if [ "$mode" = release ]; then
  "$dir"/benchmarks/qel_validator_benchmarks --benchmark_min_time=0.05
  "$dir"/benchmarks/qel_operation_benchmarks --benchmark_min_time=0.05
fi
