#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (the window's on Qt's
# offscreen platform, so no display is needed).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
# What drives Chromium over the report page, as its lock file pins it.
npm ci --prefix tests/cli/report_page --no-audit --no-fund --silent
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARSK_BUILD_TESTS=ON
cmake --build build
# What install-deps.sh installed the tests take as given: a test on a real
# tree fails instead of standing a sample in for it.
TARSK_REAL_TREES=required ctest --test-dir build --output-on-failure -j2
