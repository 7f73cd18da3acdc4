#!/usr/bin/env bash
# Installs what building and running need and is missing, builds the program
# (without the tests, whose libraries only scripts/test.sh installs) and starts
# it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARSK_BUILD_TESTS=OFF
cmake --build build --target tarsk
exec build/tarsk "$@"
