#!/bin/sh
# The fuzz target builds, as make fuzz builds it (clang, libFuzzer, the sanitizers), so that a
# change of the board cannot break it unseen; nothing is fuzzed. Skipped where clang or its
# libFuzzer runtime is not installed (make fuzz installs both).
# usage: builds.sh SRCDIR BUILDDIR
set -u
src=$1 out=$2
command -v clang++ >/dev/null 2>&1 || { echo "skipped: no clang++ here (make fuzz installs it)"; exit 77; }
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }\n' >"$probe/f.cpp"
clang++ -fsanitize=fuzzer "$probe/f.cpp" -o "$probe/f" >/dev/null 2>&1 ||
    { echo "skipped: clang++ has no libFuzzer runtime here (make fuzz installs it)"; exit 77; }
cmake -S "$src/tests/fuzz" -B "$out" -DCMAKE_CXX_COMPILER=clang++ -Wno-dev >/dev/null &&
    cmake --build "$out" -j "$(nproc)" >"$out.log" 2>&1 || { cat "$out.log"; exit 1; }
echo "the fuzz target builds"
