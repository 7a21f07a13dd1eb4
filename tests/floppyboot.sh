#!/bin/sh
# A PC with no hard disk that boots from the floppy: it is no system disk, so its boot sector
# must say so once and wait for a key, not boot again and again. QEMU's text screen (B800:0000)
# is read through its monitor until the message shows, then once more a while later.
# usage: floppyboot.sh IMAGE...
set -u
. "$(dirname "$0")/lib.sh"

# screen FILE: the 80x25 text screen in FILE (character, attribute), its lines without trailing blanks.
screen() {
    perl -e 'local $/; my $t = join "", map { substr($_, 0, 1) } unpack "(a2)*", <STDIN>;
             print substr($t, $_ * 80, 80) =~ s/\s+$//r, "\n" for 0 .. 24' <"$1" | sed '/^$/d'
}

for img in "$@"; do
    name=$(basename "$img")
    rm -f "$dir/mon.in" "$dir/mon.out" "$dir/screen"
    mkfifo "$dir/mon.in" "$dir/mon.out"
    timeout 60 qemu-system-i386 -nodefaults -display none -vga std -nic none -machine pc,accel=tcg -m 16 \
        -drive "file=$img,format=raw,if=floppy,readonly=on" -boot a \
        -chardev "pipe,id=mon,path=$dir/mon" -mon chardev=mon </dev/null >"$dir/qemu" 2>&1 &
    qemu=$!
    cat "$dir/mon.out" >/dev/null &
    exec 3>"$dir/mon.in"
    look() {
        echo "pmemsave 0xb8000 4000 \"$dir/screen\"" >&3
        sleep 1
        screen "$dir/screen" >"$dir/text" 2>/dev/null
    }
    tries=0
    until grep -q 'press any key' "$dir/text" 2>/dev/null || [ $tries -ge 40 ]; do
        look
        tries=$((tries + 1))
    done
    sleep 3
    look
    echo quit >&3
    exec 3>&-
    wait $qemu
    echo "$name boots to:"
    sed 's/^/    /' "$dir/text"
    grep -q 'This is not a bootable disk' "$dir/text" || { bad "$name: no message that it is not a system disk"; cat "$dir/qemu"; }
    boots=$(grep -c 'Booting from Floppy' "$dir/text")
    [ "$boots" -eq 1 ] || bad "$name: booted from the floppy $boots times in some seconds, not once"
done
exit $fail
