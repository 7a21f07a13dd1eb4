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
mkdir -p "$corpus" "$build/fuzz/found"
# seed HEADER FILE NAME: the file behind its two bytes
seed() {
    { printf "$1"; cat "$2"; } >"$corpus/$3"
}
seed '\000\000' "$build/dos/UNMIRROR.COM" com
seed '\044\000' "$build/dos/UNMIRROR.COM" combreak
seed '\002\000' "$build/dos/UNMIRROR.COM" com8086
seed '\100\000' "$build/dos/UNMIRROR.SYS" sys
seed '\340\000' "$build/dos/UNMIRROR.SYS" sysnoroom
for f in "$build"/drivers/*.sys; do
    seed '\100\000' "$f" "$(basename "$f")"
done
cd "$build/fuzz/found"
export LSAN_OPTIONS="suppressions=$src/tests/fuzz/lsan.supp"
exec "$build/fuzz/boardfuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=4096 \
    -print_final_stats=1 -dict="$src/tests/fuzz/board.dict" "$corpus"
