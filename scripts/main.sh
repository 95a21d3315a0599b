#!/usr/bin/env bash
# The main job: builds the project in build/ and runs our host (qel-host) on
# both provider plug-ins over the default simulated platform, printing each
# provider's data document, then has the platform-id provider fetch its
# certificate chain.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

cmake -S . -B build >/dev/null
if ! cmake --build build -j "$(nproc)" --target qel-host OxaProvider KavoProvider >build/main-build.log 2>&1; then
  cat build/main-build.log >&2
  exit 1
fi

host=build/host/qel-host
oxa=build/providers/oxa/libOxaProvider.so
kavo=build/providers/kavo/libKavoProvider.so

echo "== OxaProvider: data"
"$host" "$oxa" data
echo "== KavoProvider: data"
"$host" "$kavo" data
echo "== KavoProvider: exec GetCertChain"
"$host" "$kavo" exec "" '{"GetCertChain":null}'
