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
  # GoogleTest's sources, and the locale data from which the Japanese
  # locale is made, in which wine runs the tests of double-byte file names
  # (code page 932).
  packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 libgnutls30 googletest locales)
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

# The Windows tests of double-byte file names run wine in this locale, whose
# ANSI code page is 932; it is made from the locales package's data.
windows_locale=ja_JP.UTF-8
needs_locale=no
if [ "${1:-}" = windows ] && ! locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'; then
  needs_locale=yes
fi
make_locale() {
  if [ "$needs_locale" = yes ]; then
    echo "setup: making the locale $windows_locale"
    localedef -i ja_JP -f UTF-8 "$windows_locale"
  fi
}

if [ ${#missing[@]} -eq 0 ] && [ "$needs_lists" = no ]; then
  if [ "$needs_locale" = no ]; then
    exit 0
  fi
  if [ "$(id -u)" -eq 0 ]; then
    make_locale
  else
    echo "setup: the locale $windows_locale is missing; run:" >&2
    echo "  sudo localedef -i ja_JP -f UTF-8 $windows_locale" >&2
    exit 1
  fi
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
  make_locale
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
  make_locale
else
  echo "setup: missing Debian packages; run:" >&2
  echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  if [ "$needs_locale" = yes ]; then
    echo "  sudo localedef -i ja_JP -f UTF-8 $windows_locale" >&2
  fi
  exit 1
fi
