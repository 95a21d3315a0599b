#!/usr/bin/env bash
# The main job: builds the project in build/ and runs our host (qel-host) on a
# provider plug-in, printing the provider's data document.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

plugin_target=qel_test_provider
plugin=build/tests/test_provider/libqel_test_provider.so

cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target qel-host "$plugin_target"
build/host/qel-host "$plugin" data
