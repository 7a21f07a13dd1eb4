#!/bin/sh
# Keys as a keyboard gives them, against QEMU's: the same boot sector reads each key through
# INT 16h 00h (keys), or the enhanced 10h (keys10), and shows its AX; QEMU (SeaBIOS's INT 09h
# and INT 16h) gets each key through its monitor's sendkey, the board the bytes a terminal sends
# for it; both give the same words.
# usage: keys.sh BOARD SECTORS
set -u
board=$1 sectors=$2
. "$(dirname "$0")/../lib.sh"
command -v qemu-system-i386 >/dev/null || { echo "skipped: no qemu-system-i386"; exit 77; }

# Each key: QEMU's name for it, and its bytes in the board's input (printf's escapes).
keys='a:a shift-b:B ctrl-c:\003 alt-x:\033x f1:\033OP up:\033[A down:\033[B left:\033[D right:\033[C
home:\033[H end:\033[F pgup:\033[5~ pgdn:\033[6~ insert:\033[2~ delete:\033[3~ f5:\033[15~ f10:\033[21~
f11:\033[23~ f12:\033[24~ backspace:\010 tab:\t shift-tab:\033[Z ctrl-right:\033[1;5C ctrl-left:\033[1;5D
ctrl-up:\033[1;5A ctrl-f5:\033[15;5~ shift-f1:\033[1;2P alt-f2:\033[12;3~ ctrl-home:\033[1;5H
ctrl-delete:\033[3;5~ shift-up:\033[1;2A 1:1 shift-1:! ctrl-a:\001 shift-a:A esc:\033 ret:\r'
input=''
for k in $keys; do
    input="$input${k#*:}"
done
for sector in keys keys10; do
    head -c 1474560 /dev/zero >"$dir/$sector.img"
    dd if="$sectors/$sector.bin" of="$dir/$sector.img" conv=notrunc status=none
    printf "$input" | "$board" --boot "$dir/$sector.img" >"$dir/$sector.board" 2>"$dir/err" ||
        { bad "the board's run:"; cat "$dir/err"; }
    {
        sleep 3 # SeaBIOS's POST
        for k in $keys; do
            echo "sendkey ${k%%:*}"
            sleep 0.15
        done
        sleep 1
        echo quit
    } | timeout 60 qemu-system-i386 -nodefaults -display none -vga std -machine pc,accel=tcg -m 16 \
        -drive "file=$dir/$sector.img,format=raw,if=floppy" -boot a -monitor stdio -debugcon "file:$dir/$sector.qemu" \
        >/dev/null 2>&1 &
done
wait
for sector in keys keys10; do
    [ "$(wc -w <"$dir/$sector.qemu")" -eq "$(echo $keys | wc -w)" ] ||
        { bad "$sector: QEMU read $(wc -w <"$dir/$sector.qemu") of the keys:"; cat "$dir/$sector.qemu"; echo; }
    cmp -s "$dir/$sector.board" "$dir/$sector.qemu" ||
        { bad "$sector: the keys' words, the board's then QEMU's:"; cat "$dir/$sector.board"; echo; cat "$dir/$sector.qemu"; echo; }
    echo "$sector: $(cat "$dir/$sector.board")"
done

[ $fail -eq 0 ] && echo "$(echo $keys | wc -w) keys give the words QEMU's BIOS gives, through 00h and 10h"
exit $fail
