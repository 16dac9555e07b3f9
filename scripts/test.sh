#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test once: the
# program and the benchmarks in the normal build, with the checks of the
# program as shipped; then every test program (core, store, editor text, the
# application and its workbench) and the fuzz replays under AddressSanitizer +
# UndefinedBehaviorSanitizer with the leak check on.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

# Runs one build's tests, then totals the test cases its shards ran.
run_tests() {
  local dir=$1 label=$2 status=0
  rm -rf "$dir/test-results"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-label-summary --timeout 900 || status=$?
  python3 scripts/test_totals.py "$dir/test-results" "$label"
  return "$status"
}

# Line tables only: full debug information makes every compile and link
# slower, and a failing check needs no more than file and line.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  -DPIMO_BUILD_QT_FREE_TESTS=OFF -DPIMO_BUILD_APP_TESTS=OFF > /dev/null
cmake --build build -j "$jobs"
echo "== the program as shipped: install layout and layer checks"
ctest --test-dir build -j "$jobs" --output-on-failure --no-label-summary

# Line tables (-g1) are all a sanitizer report's stack needs.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DPIMO_SANITIZE=ON -DPIMO_BUILD_APP=ON -DPIMO_BUILD_APP_TESTS=ON -DPIMO_BUILD_QT_FREE_TESTS=ON \
  -DPIMO_BUILD_BENCH=OFF > /dev/null
cmake --build build-asan -j "$jobs"
echo "== every test under the sanitizers"
# The leak check stays on; the suppressions name only libraries outside this
# project whose one-time caches live as long as the process.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0" \
  run_tests build-asan sanitizers
