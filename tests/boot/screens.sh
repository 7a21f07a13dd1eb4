#!/bin/sh
# The board's picture of each screen (--screenshot) against QEMU's screendump of the same boot
# sector under SeaBIOS and its VGA BIOS, pixel for pixel: text mode 03h, graphics modes 04h, 05h,
# 06h, 11h and 13h, each drawn through the BIOS and through the MCGA's memory and DAC directly.
# Each component may differ by 3: the board scales the DAC's 6 bits to 8 as v * 255 / 63,
# rounded; QEMU repeats the top bits.
# usage: screens.sh BOARD PICTURE SCREENS
set -u
board=$1 picture=$2 screens=$3
. "$(dirname "$0")/../lib.sh"
command -v qemu-system-i386 >/dev/null || { echo "skipped: no qemu-system-i386"; exit 77; }

all="text m04 m05 m06 m11 m13"
for s in $all; do
    head -c 1474560 /dev/zero >"$dir/$s.img"
    dd if="$screens/$s.bin" of="$dir/$s.img" conv=notrunc status=none
    # QEMU draws the sector, then its monitor takes the screen (SeaBIOS's POST first: 3 s); all
    # six at once.
    { sleep 3; echo "screendump $dir/$s.ppm"; sleep 1; echo quit; } |
        timeout 30 qemu-system-i386 -nodefaults -display none -vga std -machine pc,accel=tcg -m 16 \
            -drive "file=$dir/$s.img,format=raw,if=floppy" -boot a -monitor stdio >/dev/null 2>&1 &
done
for s in $all; do
    "$board" --boot "$dir/$s.img" --screenshot "$dir/$s.png" </dev/null >/dev/null 2>"$dir/$s.err" ||
        { bad "$s: the board's run:"; cat "$dir/$s.err"; }
done
wait
for s in $all; do
    [ -s "$dir/$s.ppm" ] && [ -s "$dir/$s.png" ] || { bad "$s: no picture from QEMU or the board"; continue; }
    "$picture" "$dir/$s.png" "$dir/$s.ppm" 3 >"$dir/$s.compared" || bad "$s: the board's picture is not QEMU's"
    echo "$s: $(cat "$dir/$s.compared")"
done

[ $fail -eq 0 ] && echo "each mode's picture is QEMU's, pixel for pixel, within 3 a component"
exit $fail
