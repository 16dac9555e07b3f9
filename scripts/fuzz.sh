#!/usr/bin/env bash
# Runs a fuzzing campaign with AFL++ on one harness of fuzz/:
#
#   scripts/fuzz.sh TARGET SECONDS
#
# TARGET is a harness file name in fuzz/ without ".cpp" (workspace_json, page_json,
# store_load, timestamp, base64, calc, table_tsv, rich_text, backup_json, text_import,
# update_feed). The campaign starts from
# fuzz/TARGET/seeds, resumes where an earlier one stopped, runs at the lowest priority
# and keeps its state in build-fuzz/campaigns/TARGET; what it finds is in the crashes/
# and hangs/ folders there. To keep a finding, minimise it
#   afl-tmin -i CRASH -o fuzz/TARGET/findings/NAME -- build-fuzz/fuzz/fuzz_TARGET
# and the test command replays it from then on.
#
# The recipe, for Debian 12:
# - clang 14 cannot compile this C++23 code, so the harnesses are built with AFL++'s
#   GCC plugin compiler, afl-g++-fast (packages afl++ and gcc-12-plugin-dev), with
#   AddressSanitizer and UndefinedBehaviorSanitizer (PIMO_SANITIZE), linked with
#   AFL++'s libFuzzer driver, which runs the entry point in persistent mode.
# - Debian's plugin was built against GCC 12.2.0-14 and refuses the installed
#   12.2.0-14+deb12u1, saying "expected GCC 12.2.0, is 12.2.0": GCC's version check
#   also compares the configure arguments, which differ only in the package version.
#   The compiler therefore runs with a tiny preloaded strcmp that calls two configure
#   argument strings equal. It is set for the compiler processes only, through the
#   compiler wrapper below, never for the fuzzed program.
# - Without the plugin, classic afl-g++ also works, but without persistent mode and
#   many times slower.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 2 ] || [ ! -f "fuzz/$1.cpp" ] || [ ! -d "fuzz/$1/seeds" ] || ! [[ $2 =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS" >&2
  echo "targets: $(cd fuzz && ls -d */ | tr -d / | tr '\n' ' ')" >&2
  exit 2
fi
target=$1
seconds=$2

bash scripts/install-deps.sh
build=build-fuzz
mkdir -p "$build"

shim="$build/gcc-version-shim.so"
if [ ! -f "$shim" ]; then
  cat > "$build/gcc-version-shim.c" <<'SHIM'
/* strcmp, except that two GCC configure argument strings compare equal. */
#include <string.h>
int strcmp(const char* a, const char* b) {
    static const char configure[] = "../src/configure ";
    if (strncmp(a, configure, sizeof configure - 1) == 0 && strncmp(b, configure, sizeof configure - 1) == 0)
        return 0;
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    while (*x && *x == *y) ++x, ++y;
    return *x - *y;
}
SHIM
  gcc -O2 -shared -fPIC -fno-builtin -o "$shim" "$build/gcc-version-shim.c"
fi
compiler="$build/afl-g++-wrapper"
# Written aside and renamed into place: a campaign started beside a running build
# must not rewrite the file that build is executing ("Text file busy").
cat > "$compiler.$$" <<WRAP
#!/bin/sh
LD_PRELOAD="$(realpath "$shim")" exec afl-g++-fast "\$@"
WRAP
chmod +x "$compiler.$$"
mv -f "$compiler.$$" "$compiler"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="$(realpath "$compiler")" -DPIMO_SANITIZE=ON \
    -DPIMO_BUILD_APP=OFF -DPIMO_BUILD_BENCH=OFF \
    -DPIMO_FUZZ_DRIVER=/usr/lib/afl/libAFLDriver.a > /dev/null
fi
# Campaigns run side by side share the build folder: one build at a time.
flock "$build/.lock" nice -n 19 cmake --build "$build" -j 4 --target "fuzz_$target"

out="$build/campaigns/$target"
mkdir -p "$out"
# AFL++ needs sanitizers to abort on the first report; a leak check at exit tells it
# nothing in persistent mode. Core dumps and the CPU governor are the machine's
# business, not the campaign's.
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:symbolize=0
# Campaigns are not bound to a core of their own: on a machine shared with builds a
# bound campaign waits for its core while others idle, and with one campaign per
# harness there can be more campaigns than cores.
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_AUTORESUME=1 AFL_NO_UI=1 AFL_NO_AFFINITY=1
# The store harness writes a database file for every input: keep it in memory.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
# The JSON keys of the seeds make a dictionary, so mutations spell whole field names.
dictionary=()
keys=$(grep -aoh '"[A-Za-z]*":' "fuzz/$target/seeds"/* | sort -u || true)
if [ -n "$keys" ]; then
  printf '%s\n' $keys | sed 's/"/\\"/g; s/.*/"&"/' > "$out/keys.dict"
  dictionary=(-x "$out/keys.dict")
fi
nice -n 19 afl-fuzz -i "fuzz/$target/seeds" -o "$out" -m none -t 2000 -V "$seconds" "${dictionary[@]}" \
  -- "$build/fuzz/fuzz_$target" > "$out/afl.log" 2>&1 || {
  tail -n 20 "$out/afl.log" >&2
  exit 1
}

stats="$out/default/fuzzer_stats"
for key in run_time execs_done corpus_count saved_crashes saved_hangs; do
  grep "^$key " "$stats" || true
done
