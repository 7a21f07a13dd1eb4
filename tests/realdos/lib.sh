# What the real-DOS tests share: the kernels' floppies from ../shared/dos, the two BIOSes, QEMU
# booting a floppy until the guest ends it, and the ports it traced.
. "$(dirname "$0")/../lib.sh"
skip=77
# MS-DOS 2.0's floppy says media F0h in its boot sector and F8h in its FAT, which mtools refuses.
export MTOOLS_SKIP_CHECK=1

# needdos FILE...: skip, with one line, where the shared DOS systems are not here.
needdos() {
    [ -d "$dos" ] || { echo "skipped: no $(realpath -m "$dos") (the real DOS systems are not here)"; exit $skip; }
    for f in "$@"; do
        [ -r "$dos/$f" ] || { echo "skipped: no $(realpath -m "$dos/$f") (the real DOS systems are not here)"; exit $skip; }
    done
}

# bioses: $dir/stock.bin, SeaBIOS as Debian ships it, and $dir/quadtel.bin, whose banner text in
# F000:0000-0FFF reads QuadTel; each checked for the vendor name there, as the tool looks.
stockbios=/usr/share/seabios/bios-256k.bin
window() { # window BIOS: F000:0000-F000:1000, upper-cased
    tail -c "$((0x10000))" "$1" | head -c 4097 | tr 'a-z' 'A-Z'
}
bioses() {
    cp "$stockbios" "$dir/stock.bin"
    window "$dir/stock.bin" | grep -aq QUADTEL && bad "the stock BIOS already names QUADTEL"
    at=$(grep -abo 'SeaBIOS (version' "$dir/stock.bin" | head -n 1 | cut -d: -f1)
    [ -n "$at" ] || { bad "no SeaBIOS banner in $stockbios"; return; }
    cp "$dir/stock.bin" "$dir/quadtel.bin"
    printf 'QuadTel' | dd of="$dir/quadtel.bin" bs=1 seek="$at" conv=notrunc status=none
    window "$dir/quadtel.bin" | grep -aq QUADTEL || bad "the QuadTel copy's banner is not in F000:0000-1000"
}

# boot NAME BIOS IMAGE [DISK [FLOPPY]]: boots the floppy (with a hard disk, and a second floppy
# as B:, where given) headless under TCG until the guest writes to isa-debug-exit, within a
# timeout. The text port (E9h) goes to NAME.text, the port trace to NAME.trace; port 24h reads
# 05h, bit 6 clear, so that the OR shows.
boot() {
    name=$1 bios=$2 image=$3 disk=${4:-} second=${5:-}
    set -- -nodefaults -display none -nic none -machine pc,accel=tcg -m 16 -bios "$bios" \
        -drive "file=$image,format=raw,if=floppy" -boot a \
        -chardev null,id=chipset -device isa-debugcon,iobase=0x24,chardev=chipset,readback=0x05 \
        -chardev "file,id=text,path=$dir/$name.text" -device isa-debugcon,iobase=0xe9,chardev=text \
        -device isa-debug-exit,iobase=0xf4,iosize=0x04 -trace 'memory_region_ops_*' -D "$dir/$name.trace"
    [ -n "$disk" ] && set -- "$@" -drive "file=$disk,format=raw,if=ide"
    [ -n "$second" ] && set -- "$@" -drive "file=$second,format=raw,if=floppy,index=1"
    timeout 40 qemu-system-i386 "$@" </dev/null >"$dir/$name.qemu" 2>&1
    echo $? >"$dir/$name.status"
}

# booted NAME: QEMU ended through the guest's QUIT.COM (status 1), not by its timeout.
booted() {
    [ "$(cat "$dir/$1.status")" = 1 ] || { bad "$1: QEMU ended with $(cat "$dir/$1.status"), not by the guest"; cat "$dir/$1.qemu"; return 1; }
}

# ports NAME: the trace's accesses to 22h-25h and the marker port, one a line: "out 22 11".
ports() {
    sed -nE "s/^memory_region_ops_(read|write) .* addr 0x(2[2-5]|660) value 0x([0-9a-f]+) size 1 .*/\1 \2 \3/p" \
        "$dir/$1.trace" | sed 's/^read/in/; s/^write/out/'
}

# between NAME A B: the port accesses to 22h-25h between the markers A and B (hex).
between() {
    ports "$1" | awk -v a="out 660 $2" -v b="out 660 $3" '$0 == a { on = 1; next } $0 == b { on = 0 } on'
}

# text NAME A B: what reached the text port between the markers A and B (hex).
text() {
    a=$(LC_ALL=C grep -abo "$(printf "\\$(printf %o "0x$2")")" "$dir/$1.text" | head -n 1 | cut -d: -f1)
    b=$(LC_ALL=C grep -abo "$(printf "\\$(printf %o "0x$3")")" "$dir/$1.text" | head -n 1 | cut -d: -f1)
    [ -n "$a" ] && [ -n "$b" ] || { echo "(markers $2 and $3 not both there)"; return; }
    tail -c "+$((a + 2))" "$dir/$1.text" | head -c "$((b - a - 1))"
}

crlf() { sed 's/$/\r/'; }

# errorlevel NAME: batch lines that write the exact errorlevel (0-255) to A:NAME as "EL NAME N",
# in 49 IF ERRORLEVEL tests, where the last true one stands: 1-9; the tens as P (1-24; 2 below
# 10, where P0-P9 are all false); P0-P9; 250-255. IF ERRORLEVEL reads 259 as 3, and COMMAND
# 2.02 garbles a FOR set of over 40 characters, so none has more than 35.
errorlevel() {
    echo 'SET EL=0'
    echo 'FOR %%L IN (1 2 3 4 5 6 7 8 9) DO IF ERRORLEVEL %%L SET EL=%%L'
    echo 'SET P=2'
    seq -s ' ' 1 24 | fold -s -w 36 | sed 's/ $//' | while read -r set; do
        printf 'FOR %%%%L IN (%s) DO IF ERRORLEVEL %%%%L0 SET P=%%%%L\n' "$set"
    done
    echo 'FOR %%L IN (0 1 2 3 4 5 6 7 8 9) DO IF ERRORLEVEL %P%%%L SET EL=%P%%%L'
    echo 'FOR %%L IN (250 251 252 253 254 255) DO IF ERRORLEVEL %%L SET EL=%%L'
    echo "ECHO EL $1 %EL% >A:$1"
}
