#!/bin/sh
# Prints the size of UNMIRROR.COM and the instructions it executes on the emulated board.
set -eu
build=$1
board=$build/board
com=$build/dos/UNMIRROR.COM
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

head -c 65536 /dev/zero | tr '\000' '\377' >"$dir/absent.rom"
cp "$dir/absent.rom" "$dir/at0800.rom"
printf 'QUADTEL' | dd of="$dir/at0800.rom" bs=1 seek=2048 conv=notrunc status=none

# instructions ROM: the count from the board's summary line
instructions() {
    "$board" --rom "$1" "$com" 2>&1 >/dev/null | sed -n 's/.* \([0-9]*\) instructions$/\1/p'
}

absent=$(instructions "$dir/absent.rom")
found=$(instructions "$dir/at0800.rom")
echo "UNMIRROR.COM size:                     $(wc -c <"$com") bytes (budget 1024)"
echo "instructions, name absent (4097 bytes): $absent (target 50000)"
echo "instructions, name at F000:0800h:       $found (target 25000)"
echo "instructions per scanned ROM byte:      $(awk -v n="$absent" 'BEGIN { printf "%.2f", n / 4097 }')"
