#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for a short while.
# FUZZ_SECONDS sets the time per target (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DKVQ_FUZZ=ON -DKVQ_SANITIZE=ON -DKVQ_TESTS=OFF
targets=$(find tests/fuzz -name 'fuzz_*.cpp' -exec basename {} .cpp \; | sort)
cmake --build build-fuzz -j "$(nproc)" --target $targets

for target in $targets; do
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus"
  seeds=()
  [ -d "tests/fuzz/seeds/$target" ] && seeds=("tests/fuzz/seeds/$target")
  echo "== $target for ${seconds}s"
  "build-fuzz/bin/$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/$target-" "$corpus" "${seeds[@]}"
done
