#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test:
# the core and store tests under AddressSanitizer + UndefinedBehaviorSanitizer,
# then the whole suite in the normal build.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DPIMO_SANITIZE=ON -DPIMO_BUILD_APP=OFF -DPIMO_BUILD_BENCH=OFF > /dev/null
cmake --build build-asan -j "$jobs"
echo "== core and store tests under sanitizers"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --no-label-summary --timeout 600

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build -j "$jobs"
echo "== all tests"
ctest --test-dir build -j "$jobs" --output-on-failure --no-label-summary --timeout 600
