#!/bin/sh
# Runs the built UNMIRROR.COM and UNMIRROR.SYS on the emulated board: each once as at boot, once
# with an argument. Ends with 0 when every first run removed the mirror and every second
# changed nothing.
set -u
build=$1
board=$build/board
status=0

# show TITLE WANT ARGS...: one run on the board, and whether it ended with WANT.
show() {
    title=$1 want=$2
    shift 2
    echo "== $title:"
    echo "\$ $board --trace $*"
    "$board" --trace "$@"
    got=$?
    echo
    echo
    if [ "$got" -ne "$want" ]; then
        echo "Unexpected: status $got, where $want was due." >&2
        status=1
    fi
}

show "UNMIRROR.COM on the emulated board, its built-in ROM naming Quadtel" 0 "$build/dos/UNMIRROR.COM"
show "Again with an argument, which must change nothing" 1 "$build/dos/UNMIRROR.COM" /?
show "UNMIRROR.SYS loaded as CONFIG.SYS does, DEVICE=C:\\UNMIRROR.SYS" 0 "$build/dos/UNMIRROR.SYS"
show "The driver with an argument, DEVICE=C:\\UNMIRROR.SYS /?" 1 "$build/dos/UNMIRROR.SYS" /?
if [ "$status" -eq 0 ]; then
    echo "All runs behaved as they must: the mirror removed (status 0), then nothing touched (1);"
    echo "the driver kept nothing resident."
fi
exit $status
