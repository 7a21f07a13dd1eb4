#!/bin/sh
# Prints the size of UNMIRROR.COM and UNMIRROR.SYS and the instructions each executes on the
# emulated board, with the vendor name absent and with it at F000:0800h.
set -eu
build=$1
board=$build/board
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

head -c 65536 /dev/zero | tr '\000' '\377' >"$dir/absent.rom"
# romwith OFFSET: a ROM of FFh with the vendor name at F000:OFFSET
romwith() {
    cp "$dir/absent.rom" "$dir/at$1.rom"
    printf 'QUADTEL' | dd of="$dir/at$1.rom" bs=1 seek="$1" conv=notrunc status=none
}
romwith 0
romwith 2048

# instructions ROM FILE: the count from the board's summary line
instructions() {
    "$board" --rom "$1" "$2" 2>&1 >/dev/null | sed -n 's/.* \([0-9]*\) instructions$/\1/p'
}

echo "The tool's size and the instructions it runs on the board (smaller is better; each within its budget):"
# file:size budget. The instruction targets are the same for both; a 720K floppy's cluster, 1024
# bytes, is the hard limit of either.
for entry in UNMIRROR.COM:800 UNMIRROR.SYS:900; do
    file=${entry%:*} budget=${entry#*:}
    path=$build/dos/$file
    absent=$(instructions "$dir/absent.rom" "$path")
    found=$(instructions "$dir/at2048.rom" "$path")
    first=$(instructions "$dir/at0.rom" "$path")
    echo "$file size:                     $(wc -c <"$path") bytes (budget $budget)"
    echo "  instructions, name absent (4097 bytes): $absent (target 36000)"
    echo "  instructions, name at F000:0800h:       $found (target 18000)"
    # The name at 0800h makes the scan 2048 bytes longer than at 0000h, and nothing else.
    echo "  instructions per scanned ROM byte:      $(awk -v a="$found" -v b="$first" 'BEGIN { printf "%.2f", (a - b) / 2048 }')"
done
