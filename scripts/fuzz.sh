#!/bin/sh
# make fuzz: the board under libFuzzer for SECONDS (60 by default; FUZZ_SECONDS, its old name,
# still works), seeded with the real programs and the broken-driver fixtures. Each input's first
# two bytes set the machine. The Makefile hands make's SECONDS over as SECONDS_, since a shell
# keeps a SECONDS of its own.
set -eu
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${SECONDS_:-}" ]; then
    seconds=$("$src/scripts/seconds.sh" fuzz SECONDS "$SECONDS_") || exit 2
else
    seconds=$("$src/scripts/seconds.sh" fuzz FUZZ_SECONDS "${FUZZ_SECONDS:-60}") || exit 2
fi
"$src/scripts/deps.sh" clang
# libFuzzer and the sanitizers' runtime, in the package of the installed clang's own version.
major=$(clang -dumpversion | cut -d. -f1)
runtime=libclang-rt-$major-dev
apt-cache show "$runtime" >/dev/null 2>&1 || runtime=libclang-common-$major-dev # before clang 14
"$src/scripts/deps.sh" "$runtime"
cmake -S "$src/tests/fuzz" -B "$build/fuzz" -DCMAKE_CXX_COMPILER=clang++ -Wno-dev >/dev/null
cmake --build "$build/fuzz" -j "$(nproc)"
corpus=$build/fuzz/corpus
mkdir -p "$build/fuzz/found"
"$src/scripts/seeds.sh" "$build" "$corpus"
cd "$build/fuzz/found"
echo "fuzz: $seconds seconds; libFuzzer's log in $build/fuzz/log"
export LSAN_OPTIONS="suppressions=$src/tests/fuzz/lsan.supp"
# Leaks are looked for at the end, not after every input: libunicorn leaks 512 bytes an engine
# (suppressed), which would have every input scan the whole heap.
status=0
"$build/fuzz/boardfuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=4096 -detect_leaks=0 \
    -print_final_stats=1 -dict="$src/tests/fuzz/board.dict" "$corpus" >"$build/fuzz/log" 2>&1 || status=$?
# One line: how much was run, and what failed with the command that runs it again.
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz/log")
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$build/fuzz/log")
found=$(ls)
if [ -z "$found" ] && [ $status -eq 0 ]; then
    echo "fuzz: ${runs:-?} executions, ${rate:-?} a second: no failure"
    exit 0
fi
echo "fuzz: ${runs:-?} executions, ${rate:-?} a second: failed (status $status); rerun each with:"
for f in $found; do
    echo "  $build/fuzz/boardfuzz $build/fuzz/found/$f"
done
exit 1
