#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test once:
# the core, store and editor-text tests and the fuzz replays under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the application's tests
# (and the program and benchmarks) in the normal build.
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

# Line tables (-g1) are all a sanitizer report's stack needs.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DPIMO_SANITIZE=ON -DPIMO_BUILD_APP=OFF -DPIMO_BUILD_BENCH=OFF > /dev/null
cmake --build build-asan -j "$jobs"
echo "== core and store tests under sanitizers"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests build-asan sanitizers

# The tests that need no Qt ran above under the sanitizers; this build runs the rest.
# Line tables here too: full debug information makes every compile and link
# slower, and a failing test needs no more than file and line.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  -DPIMO_BUILD_QT_FREE_TESTS=OFF > /dev/null
cmake --build build -j "$jobs"
echo "== application tests"
run_tests build application
