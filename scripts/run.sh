#!/bin/sh
# Runs the built UNMIRROR.COM on the emulated board: once as at boot, once with an argument.
# Ends with 0 when the first run removed the mirror and the second changed nothing.
set -u
build=$1
board=$build/board
com=$build/dos/UNMIRROR.COM

echo "== UNMIRROR on the emulated board, its built-in ROM naming Quadtel (board --trace UNMIRROR.COM):"
"$board" --trace "$com"
first=$?
echo
echo "== Again with an argument, which must change nothing (board --trace UNMIRROR.COM /?):"
"$board" --trace "$com" /?
second=$?
echo
echo
if [ "$first" -eq 0 ] && [ "$second" -eq 1 ]; then
    echo "Both runs behaved as they must: errorlevel 0 with the mirror removed, then 1 with nothing touched."
    exit 0
fi
echo "Unexpected: errorlevels $first and $second, where 0 and 1 were due." >&2
exit 1
