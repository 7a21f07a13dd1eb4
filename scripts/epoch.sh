#!/bin/sh
# The time every file on the floppies and in the package carries: SOURCE_DATE_EPOCH, else the
# last commit's date, else 15 March 1990. FAT's and a zip's dates start in 1980: an earlier one
# is refused. Prints it; with STAMP, writes "EPOCH COMMIT" there instead, only when that changed,
# so that the build makes the images and the package anew for another time or commit.
# usage: epoch.sh SRCDIR [STAMP]
set -eu
src=$1 stamp=${2:-}
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct 2>/dev/null || echo 637459200)}
case $epoch in
'' | *[!0-9]*) echo "SOURCE_DATE_EPOCH must be seconds since 1970, not $epoch" >&2; exit 1 ;;
esac
[ "$epoch" -ge 315532800 ] || { echo "SOURCE_DATE_EPOCH $epoch is before 1980, which FAT and zip cannot hold" >&2; exit 1; }
if [ -n "$stamp" ]; then
    now="$epoch $(git -C "$src" rev-parse -q --verify HEAD 2>/dev/null || echo none)"
    [ "$(cat "$stamp" 2>/dev/null)" = "$now" ] || echo "$now" >"$stamp"
else
    echo "$epoch"
fi
