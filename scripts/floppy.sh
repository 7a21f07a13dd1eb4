#!/bin/sh
# Makes OUTDIR/README.TXT (CR LF line ends, the version filled in), the FreeDOS package
# OUTDIR/UNMIRROR.ZIP (scripts/dist.sh), and two floppy images that hold README.TXT,
# UNMIRROR.COM, UNMIRROR.SYS, LICENSE.TXT and UNMIRROR.ZIP: UNMIRROR.IMG (720 KB, the Model 25's
# own drive) and UNMIR144.IMG (1.44 MB); volume label UNMIRROR. Their boot sector is mkfs.fat's: a PC that boots from one
# says it is no system disk and waits for a key.
# Reproducible: a fixed serial number, and every timestamp from scripts/epoch.sh.
# usage: floppy.sh OUTDIR UNMIRROR.COM UNMIRROR.SYS README.TXT SRCDIR VERSION
set -eu
out=$1 com=$2 sys=$3 readme=$4 src=$5 version=$6
epoch=$("$src/scripts/epoch.sh" "$src")
PATH=$PATH:/usr/sbin:/sbin # mkfs.fat
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

mkdir -p "$out"
sed -e "s/@VERSION@/$version/" -e 's/$/\r/' "$readme" >"$out/README.TXT"
"$src/scripts/dist.sh" "$out" "$com" "$sys" "$out/README.TXT" "$src" "$version"
cp "$out/UNMIRROR.ZIP" "$stage/UNMIRROR.ZIP"
cp "$com" "$stage/UNMIRROR.COM"
cp "$sys" "$stage/UNMIRROR.SYS"
cp "$out/README.TXT" "$stage/README.TXT"
sed 's/$/\r/' "$src/LICENSE" >"$stage/LICENSE.TXT"
files="UNMIRROR.COM UNMIRROR.SYS README.TXT LICENSE.TXT UNMIRROR.ZIP"
for f in $files; do
    touch -d "@$epoch" "$stage/$f"
done

# FAT keeps local time: make that UTC.
export TZ=UTC SOURCE_DATE_EPOCH="$epoch"
for image in UNMIRROR.IMG:720 UNMIR144.IMG:1440; do
    name=${image%:*} size=${image#*:}
    rm -f "$out/$name"
    # --invariant: no random or clock values; mlabel then sets the serial number and the
    # label's date.
    mkfs.fat -C --invariant "$out/$name" "$size" >/dev/null
    mlabel -i "$out/$name" -N 19900315 ::UNMIRROR
    for f in $files; do
        mcopy -i "$out/$name" -m "$stage/$f" ::
    done
done
