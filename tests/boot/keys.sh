#!/bin/sh
# Keys as a keyboard gives them, against QEMU's: the same boot sector reads each key through
# INT 16h 00h and shows its AX; QEMU (SeaBIOS's INT 09h and INT 16h) gets each key through its
# monitor's sendkey, the board the bytes a terminal sends for it; both give the same words.
# usage: keys.sh BOARD SECTOR
set -u
board=$1 sector=$2
. "$(dirname "$0")/../lib.sh"
command -v qemu-system-i386 >/dev/null || { echo "skipped: no qemu-system-i386"; exit 77; }

# Each key: QEMU's name for it, and its bytes in the board's input (printf's escapes).
keys='a:a shift-b:B ctrl-c:\003 alt-x:\033x f1:\033OP up:\033[A down:\033[B left:\033[D right:\033[C
home:\033[H end:\033[F pgup:\033[5~ pgdn:\033[6~ insert:\033[2~ delete:\033[3~ f5:\033[15~ f10:\033[21~
f11:\033[23~ f12:\033[24~ backspace:\010 tab:\t shift-tab:\033[Z ctrl-right:\033[1;5C ctrl-left:\033[1;5D
ctrl-up:\033[1;5A 1:1 shift-1:! ctrl-a:\001 shift-a:A esc:\033 ret:\r'
head -c 1474560 /dev/zero >"$dir/keys.img"
dd if="$sector" of="$dir/keys.img" conv=notrunc status=none
input=''
for k in $keys; do
    input="$input${k#*:}"
done
printf "$input" | "$board" --boot "$dir/keys.img" >"$dir/board" 2>"$dir/err" || { bad "the board's run:"; cat "$dir/err"; }
{
    sleep 3 # SeaBIOS's POST
    for k in $keys; do
        echo "sendkey ${k%%:*}"
        sleep 0.15
    done
    sleep 1
    echo quit
} | timeout 60 qemu-system-i386 -nodefaults -display none -vga std -machine pc,accel=tcg -m 16 \
    -drive "file=$dir/keys.img,format=raw,if=floppy" -boot a -monitor stdio -debugcon "file:$dir/qemu" >/dev/null 2>&1
[ "$(wc -w <"$dir/qemu")" -eq "$(echo $keys | wc -w)" ] || { bad "QEMU read $(wc -w <"$dir/qemu") of the keys:"; cat "$dir/qemu"; }
cmp -s "$dir/board" "$dir/qemu" || { bad "the keys' words, the board's then QEMU's:"; cat "$dir/board"; echo; cat "$dir/qemu"; echo; }

[ $fail -eq 0 ] && echo "$(echo $keys | wc -w) keys give the words QEMU's BIOS gives: $(cat "$dir/board")"
exit $fail
