#!/bin/sh
# Makes OUTDIR/UNMIRROR.ZIP, a FreeDOS package:
#   APPINFO/UNMIRROR.LSM                     what it is, for FDIMPLES/FDNPKG
#   BIN/UNMIRROR.COM, BIN/UNMIRROR.SYS       the tool, as built
#   DOC/UNMIRROR/README.TXT, LICENSE.TXT     the floppies' text and the licence
#   SOURCE/UNMIRROR/SOURCES.ZIP              the source tree at the built commit, as it is
#                                            (its own names, LF text)
# The sites are "-", as FreeDOS's own LSMs have it for none. 8.3 upper-case names, CR LF text, deflate, no directory entries, no extra fields, made by
# MS-DOS with DOS attributes (zip -k, as FreeDOS's packages are made), a fixed order, and every
# timestamp from scripts/epoch.sh: two builds of one commit give the same bytes.
# usage: dist.sh OUTDIR UNMIRROR.COM UNMIRROR.SYS README.TXT SRCDIR VERSION
set -eu
out=$1 com=$2 sys=$3 readme=$4 src=$5 version=$6
git -C "$src" rev-parse --verify -q HEAD >/dev/null || { echo "dist: $src is not a git checkout" >&2; exit 1; }
epoch=$("$src/scripts/epoch.sh" "$src")
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
export TZ=UTC # a zip keeps local time

mkdir -p "$stage/APPINFO" "$stage/BIN" "$stage/DOC/UNMIRROR" "$stage/SOURCE/UNMIRROR" "$out"
crlf() { sed 's/$/\r/'; }
{
    echo "Begin3"
    echo "Title:          UNMIRROR"
    echo "Version:        $version"
    echo "Entered-date:   $(date -u -d "@$epoch" +%Y-%m-%d)"
    echo "Description:    Frees E000-EFFF on a PS/2 25 with the 386SLC power booster"
    echo "Summary:        Switches off the 386SLC board's mirror of its BIOS ROM at E000-EFFF, so that an adapter or a memory manager can use the area; a CONFIG.SYS driver and a program."
    echo "Keywords:       PS/2, 386SLC, Quadtel, upper memory, ROM mirror, CONFIG.SYS"
    echo "Author:         the maintainers of the unmirror project"
    echo "Maintained-by:  the maintainers of the unmirror project"
    echo "Primary-site:   -"
    echo "Alternate-site: -"
    echo "Original-site:  -"
    echo "Platforms:      DOS"
    echo "Copying-policy: MIT"
    echo "End"
} | crlf >"$stage/APPINFO/UNMIRROR.LSM"
cp "$com" "$stage/BIN/UNMIRROR.COM"
cp "$sys" "$stage/BIN/UNMIRROR.SYS"
cp "$readme" "$stage/DOC/UNMIRROR/README.TXT"
crlf <"$src/LICENSE" >"$stage/DOC/UNMIRROR/LICENSE.TXT"
git -C "$src" archive --format=zip -o "$stage/SOURCE/UNMIRROR/SOURCES.ZIP" HEAD

files="APPINFO/UNMIRROR.LSM BIN/UNMIRROR.COM BIN/UNMIRROR.SYS DOC/UNMIRROR/README.TXT
       DOC/UNMIRROR/LICENSE.TXT SOURCE/UNMIRROR/SOURCES.ZIP"
for f in $files; do
    chmod 644 "$stage/$f"
    touch -d "@$epoch" "$stage/$f"
done
rm -f "$out/UNMIRROR.ZIP"
# shellcheck disable=SC2086
(cd "$stage" && zip -q -k -X -D -9 -Z deflate "$out/UNMIRROR.ZIP" $files)
