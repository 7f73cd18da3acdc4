#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz and runs each in turn.
#
#   bash scripts/fuzz.sh [seconds per target, default 600] [target ...]
#
# Targets: DecodeBySignature Utf8Read LineSplit Cut Convert StreamedConvert
# PlantedLinks AgainstReference (all by default).
# Each starts from its seeds in fuzz/corpus/<target>/ and grows its own corpus
# in build-fuzz/findings/<target>/corpus/. A crash or a broken property stops
# that target, keeps the input as build-fuzz/findings/<target>/crash-*, and
# makes the script fail; `build-fuzz/fuzz/fuzz_<target> <that file>` replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(DecodeBySignature Utf8Read LineSplit Cut Convert StreamedConvert PlantedLinks
                                AgainstReference)

bash scripts/install-deps.sh test
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=clang++ -DTARSK_FUZZ=ON -DTARSK_BUILD_TESTS=OFF
cmake --build build-fuzz --parallel 2
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp"

failed=()
for target in "${targets[@]}"; do
  work=$root/build-fuzz/findings/$target
  mkdir -p "$work/corpus"
  if "$root/build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 \
       -print_final_stats=1 -artifact_prefix="$work/" \
       "$work/corpus" "$root/fuzz/corpus/$target" >"$work/log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
    echo "$target: ${runs:-?} inputs in ${seconds}s, nothing broken"
  else
    echo "$target: FAILED, see $work/log"
    grep -E 'property broken|ERROR|SUMMARY|runtime error' "$work/log" | head -5 || true
    failed+=("$target")
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "broken: ${failed[*]}"; exit 1; }
