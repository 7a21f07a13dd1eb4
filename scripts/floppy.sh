#!/bin/sh
# Makes OUTDIR/README.TXT (CR LF line ends, the version filled in) and two floppy images that hold it, UNMIRROR.COM and
# UNMIRROR.SYS:
# UNMIRROR.IMG (720 KB) and UNMIR144.IMG (1.44 MB), volume label UNMIRROR.
# Reproducible: a fixed serial number, and every timestamp from SOURCE_DATE_EPOCH, else from the
# last commit of SRCDIR, else 15 March 1990; 1 January 1980 at the earliest.
# usage: floppy.sh OUTDIR UNMIRROR.COM UNMIRROR.SYS README.TXT SRCDIR VERSION
set -eu
out=$1 com=$2 sys=$3 readme=$4 src=$5 version=$6
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct 2>/dev/null || echo 637459200)}
# FAT's dates start in 1980: an earlier one would come out as 2098.
[ "$epoch" -ge 315532800 ] || epoch=315532800
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

mkdir -p "$out"
sed -e "s/@VERSION@/$version/" -e 's/$/\r/' "$readme" >"$out/README.TXT"
cp "$com" "$stage/UNMIRROR.COM"
cp "$sys" "$stage/UNMIRROR.SYS"
cp "$out/README.TXT" "$stage/README.TXT"
touch -d "@$epoch" "$stage/UNMIRROR.COM" "$stage/UNMIRROR.SYS" "$stage/README.TXT"

# FAT keeps local time: make that UTC.
export TZ=UTC SOURCE_DATE_EPOCH="$epoch"
for image in UNMIRROR.IMG:720 UNMIR144.IMG:1440; do
    name=${image%:*} size=${image#*:}
    rm -f "$out/$name"
    mformat -i "$out/$name" -C -f "$size" -v UNMIRROR -N 19900315 ::
    mcopy -i "$out/$name" -m "$stage/UNMIRROR.COM" "$stage/UNMIRROR.SYS" "$stage/README.TXT" ::
done
