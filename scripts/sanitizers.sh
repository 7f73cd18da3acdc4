#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan, and runs every test there. Any
# memory error, undefined behaviour or leak of ours fails the test it happens in.
# Then builds everything with ThreadSanitizer in build-tsan and runs the tests
# there: a data race of ours fails the test it happens in (scripts/tsan.supp
# tells what it leaves out, and why).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARSK_SANITIZE=ON
cmake --build build-asan
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp"
ctest --test-dir build-asan --output-on-failure -j2

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARSK_SANITIZE_THREADS=ON
cmake --build build-tsan
# Three kinds of test cannot run under ThreadSanitizer, and run in the two
# builds above: one empties the program's environment, so these options and
# their suppressions never reach it; one limits the address space, where the
# sanitizer's shadow memory does not fit; and the calls failed through
# fiu-run's preloaded library, whose own interception of those calls the
# sanitizer's breaks.
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/scripts/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j2 \
  -E 'RunsWithNoDisplayAndAnEmptyEnvironment|FilesBiggerThanTheMemoryAllowed|FailingCallTest.*/posix/|FailingJournalEnd'
