#!/bin/sh
# The board's layers include downward only: the root's files (board.h, result.h, format.h,
# format.cpp) nothing of a layer; cpu/ also its own, and of the root's not board.h; machine/
# also cpu/; dos/ and bios/, each beside the other, also machine/; host/ anything.
# The check is tried first on a copy with an upward include planted, which it must find.
# usage: layers.sh BOARDDIR
set -u
board=$1
. "$(dirname "$0")/lib.sh"

# upward DIR: each quoted include in DIR's files of a layer above the file's own, one a line.
upward() {
    for f in "$1"/*.cpp "$1"/*.h "$1"/*/*.cpp "$1"/*/*.h; do
        [ -f "$f" ] || continue
        folder=$(dirname "$f")
        case ${folder#"$1"} in
        '') allowed='' ;;
        /cpu) allowed='cpu' ;;
        /machine) allowed='cpu machine' ;;
        /dos) allowed='cpu machine dos' ;;
        /bios) allowed='cpu machine bios' ;;
        *) continue ;; # host/ may include everything
        esac
        sed -n 's/^#include "\([^"]*\)".*/\1/p' "$f" | while read -r included; do
            case $included in
            */*) ;;
            board.h) # the public one, with DOS's and a booted run's types: not the CPU's
                [ "${folder#"$1"}" = /cpu ] && echo "${f#"$1"/} includes $included"
                continue ;;
            *) continue ;; # the root's other headers are every layer's
            esac
            case " $allowed " in
            *" ${included%%/*} "*) ;;
            *) echo "${f#"$1"/} includes $included" ;;
            esac
        done
    done
}

cp -r "$board" "$dir/planted"
echo '#include "dos/dos.h"' >>"$dir/planted/cpu/cpu.cpp"
upward "$dir/planted" | grep -qx 'cpu/cpu.cpp includes dos/dos.h' || bad "the check misses an include of dos/ in cpu/"
echo '#include "board.h"' >>"$dir/planted/cpu/decode.cpp"
upward "$dir/planted" | grep -qx 'cpu/decode.cpp includes board.h' || bad "the check misses an include of board.h in cpu/"

found=$(upward "$board")
[ -z "$found" ] || bad "includes that run upward: $found"
[ $fail -eq 0 ] && echo "board/: every include runs downward, cpu/ to machine/ to dos/ to host/"
exit $fail
