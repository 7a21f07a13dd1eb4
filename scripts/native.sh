#!/bin/sh
# make native: the board against this machine's own CPU for SECONDS (60 by default) on random
# programs with fresh seeds; each program that differs is kept in build/native/found, made as
# small as it still differs, with the command that runs it again.
set -eu
build=$(cd "$1" && pwd)
seconds=$("$(dirname "$0")/seconds.sh" native SECONDS "${SECONDS_:-60}") || exit 2
found=$build/native/found
mkdir -p "$found"
echo "native: $seconds seconds; programs that differ are kept in $found"
exec "$build/nativecompare" "$build/nativerunner" "$seconds" "$found"
