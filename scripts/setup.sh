#!/usr/bin/env bash
# Makes sure the Debian packages that the build needs are present.
# As root it installs what is missing; otherwise it prints the exact line to run.
#   scripts/setup.sh [MODE]   MODE "windows" or "fuzz" adds what that build needs
set -euo pipefail

packages=(g++ cmake make binutils nlohmann-json3-dev libcli11-dev libgtest-dev libgmock-dev
          libbenchmark-dev libssl-dev)
if [ "${1:-}" = windows ]; then
  # The POSIX-thread compiler by its own name (not the g++-mingw-w64-x86-64
  # meta package, whose default is the win32 thread model), windres, wine to
  # run the tests (with libgnutls30, which its crypt32 loads) and
  # GoogleTest's sources.
  packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 libgnutls30 googletest)
fi
if [ "${1:-}" = fuzz ]; then
  # clang and its libFuzzer and sanitizer runtimes.
  packages+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# valijson's headers are taken from its package with `apt-get download` at
# configure time (cmake/Valijson.cmake); that needs the package lists.
needs_lists=no
if [ ! -f /usr/include/valijson/validator.hpp ] && ! apt-cache show libvalijson-dev >/dev/null 2>&1; then
  needs_lists=yes
fi

if [ ${#missing[@]} -eq 0 ] && [ "$needs_lists" = no ]; then
  exit 0
fi

if [ ${#missing[@]} -eq 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "setup: updating the package lists"
    apt-get update -qq
  else
    echo "setup: the package lists do not know libvalijson-dev; run:" >&2
    echo "  sudo apt-get update" >&2
    exit 1
  fi
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: missing Debian packages; run:" >&2
  echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
