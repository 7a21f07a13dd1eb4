#!/bin/sh
# The fuzz seeds: the real programs and the broken-driver fixtures, each behind the two bytes
# that set the machine (tests/fuzz/fuzzcase.h). usage: seeds.sh BUILD DIR
set -eu
build=$1 dir=$2
mkdir -p "$dir"
# seed HEADER FILE NAME: the file behind its two bytes
seed() {
    { printf "$1"; cat "$2"; } >"$dir/$3"
}
seed '\000\000' "$build/dos/UNMIRROR.COM" com
seed '\044\000' "$build/dos/UNMIRROR.COM" combreak
seed '\002\000' "$build/dos/UNMIRROR.COM" com8086
seed '\100\000' "$build/dos/UNMIRROR.SYS" sys
seed '\340\000' "$build/dos/UNMIRROR.SYS" sysnoroom
for f in "$build"/drivers/*.sys; do
    seed '\100\000' "$f" "$(basename "$f")"
done
