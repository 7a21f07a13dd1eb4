#!/bin/sh
# make fuzz: the board under libFuzzer for FUZZ_SECONDS (60 by default), seeded with the real
# programs and the broken-driver fixtures. Each input's first two bytes set the machine.
set -eu
build=$(cd "$1" && pwd)
seconds=${FUZZ_SECONDS:-60}
src=$(cd "$(dirname "$0")/.." && pwd)
"$src/scripts/deps.sh" clang libclang-rt-14-dev
cmake -S "$src/tests/fuzz" -B "$build/fuzz" -DCMAKE_CXX_COMPILER=clang++ -Wno-dev >/dev/null
cmake --build "$build/fuzz" -j "$(nproc)"
corpus=$build/fuzz/corpus
mkdir -p "$build/fuzz/found"
"$src/scripts/seeds.sh" "$build" "$corpus"
cd "$build/fuzz/found"
export LSAN_OPTIONS="suppressions=$src/tests/fuzz/lsan.supp"
# Leaks are looked for at the end, not after every input: libunicorn leaks 512 bytes an engine
# (suppressed), which would have every input scan the whole heap.
exec "$build/fuzz/boardfuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=4096 -detect_leaks=0 \
    -print_final_stats=1 -dict="$src/tests/fuzz/board.dict" "$corpus"
