#!/bin/sh
# build/unmirror on a real Linux: Debian's cloud kernel (unpacked from its package, nothing
# installed) booted by QEMU with an initramfs of busybox, on the stock SeaBIOS and on a copy
# whose banner names QuadTel. Wanted: the exit status, stdout byte for byte, stderr, and the
# four port accesses, or none, between the markers in QEMU's port trace.
# usage: run.sh UNMIRROR MARK CACHEDIR EXPLANATION
set -u
tool=$1 mark=$2 cache=$3 explanation=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../realdos/lib.sh"

# The kernel: the package the metapackage names, fetched once into the build tree.
mkdir -p "$cache"
kernel=$(ls "$cache"/k/boot/vmlinuz-* 2>/dev/null | head -n 1)
if [ -z "$kernel" ]; then
    name=$(apt-cache depends linux-image-cloud-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n 1)
    if [ -z "$name" ] && [ "$(id -u)" -eq 0 ]; then
        apt-get update -q >/dev/null 2>&1
        name=$(apt-cache depends linux-image-cloud-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n 1)
    fi
    [ -n "$name" ] && (cd "$cache" && apt-get download -q "$name" >/dev/null 2>&1) &&
        dpkg-deb -x "$cache/$name"_*.deb "$cache/k" && rm -f "$cache/$name"_*.deb
    kernel=$(ls "$cache"/k/boot/vmlinuz-* 2>/dev/null | head -n 1)
    [ -n "$kernel" ] || { echo "skipped: no linux-image-cloud-amd64 package could be had"; exit $skip; }
fi
busybox=/bin/busybox
[ -x "$busybox" ] && ! readelf -l "$busybox" | grep -q INTERP || { bad "no busybox-static at $busybox"; exit 1; }
bioses

# The initramfs: busybox, the tool, the marker, a user to drop to.
root=$dir/root
mkdir -p "$root/bin" "$root/dev" "$root/proc" "$root/tmp" "$root/etc"
cp "$busybox" "$root/bin/busybox"
cp "$tool" "$root/bin/unmirror"
cp "$mark" "$root/bin/mark"
cp "$here/init" "$root/init"
chmod 755 "$root/init" "$root/bin/unmirror" "$root/bin/mark"
echo 'root:x:0:0::/:/bin/sh' >"$root/etc/passwd"
echo 'nobody:x:65534:65534::/:/bin/sh' >>"$root/etc/passwd"
echo 'root:x:0:' >"$root/etc/group"
echo 'nogroup:x:65534:' >>"$root/etc/group"
(cd "$root" && find . | cpio -o -H newc 2>/dev/null | gzip -1) >"$dir/initrd.gz"

for bios in stock quadtel; do
    timeout 60 qemu-system-x86_64 -nodefaults -display none -nic none -machine pc,accel=tcg -m 384 \
        -bios "$dir/$bios.bin" -kernel "$kernel" -initrd "$dir/initrd.gz" -no-reboot \
        -append 'console=ttyS0 panic=-1 quiet loglevel=3' -serial "file:$dir/$bios.serial" \
        -chardev null,id=chipset -device isa-debugcon,iobase=0x24,chardev=chipset,readback=0x05 \
        -trace 'memory_region_ops_*' -D "$dir/$bios.trace" </dev/null >"$dir/$bios.qemu" 2>&1 &
done
wait

printf 'out 22 11\nin 24 5\nout 22 11\nout 24 45\n' >"$dir/update"
{ tr -d '\r' <"$explanation"; echo; } | od -An -tx1 -v >"$dir/explains"
# section BIOS NAME PART: the lines of a run's part on the serial console.
section() {
    tr -d '\r' <"$dir/$1.serial" | awk -v s="== $2 $3" -v e="== $2 " '$0 == s { on = 1; next } on && index($0, e) == 1 { exit } on'
}
status() {
    tr -d '\r' <"$dir/$1.serial" | sed -n "s/^== $2 status \([0-9]*\)$/\1/p"
}
for bios in stock quadtel; do
    grep -q '^== done' "$dir/$bios.serial" 2>/dev/null || { bad "$bios: the guest did not finish:"; tail -n 20 "$dir/$bios.serial"; cat "$dir/$bios.qemu"; continue; }
    trace=$dir/$bios.trace
    [ "$bios" = quadtel ] && found=1 || found=0
    # As root, no argument: the update and silence on QuadTel, else the explanation and why.
    between "$bios" 31 32 >"$dir/ports"
    section "$bios" root stdout >"$dir/out"
    section "$bios" root stderr >"$dir/err"
    if [ $found = 1 ]; then
        [ "$(status "$bios" root)" = 0 ] || bad "$bios: as root: status $(status "$bios" root)"
        [ -s "$dir/out" ] && { bad "$bios: as root: printed"; cat "$dir/out"; }
        cmp -s "$dir/ports" "$dir/update" || { bad "$bios: as root: ports"; cat "$dir/ports"; }
    else
        [ "$(status "$bios" root)" = 1 ] || bad "$bios: as root: status $(status "$bios" root)"
        cmp -s "$dir/out" "$dir/explains" || { bad "$bios: as root: not the explanation:"; cat "$dir/out"; }
        [ -s "$dir/ports" ] && { bad "$bios: as root: ports"; cat "$dir/ports"; }
    fi
    [ -s "$dir/err" ] && { bad "$bios: as root: stderr:"; cat "$dir/err"; }
    # With /?: the explanation, status 1, no port.
    between "$bios" 33 34 >"$dir/ports"
    section "$bios" argument stdout >"$dir/out"
    [ "$(status "$bios" argument)" = 1 ] || bad "$bios: with /?: status $(status "$bios" argument)"
    cmp -s "$dir/out" "$dir/explains" || { bad "$bios: with /?: not the explanation:"; cat "$dir/out"; }
    [ -s "$dir/ports" ] && { bad "$bios: with /?: ports"; cat "$dir/ports"; }
    # Unprivileged: no ROM, no port, the cause on stderr.
    between "$bios" 35 36 >"$dir/ports"
    section "$bios" user stdout >"$dir/out"
    section "$bios" user stderr >"$dir/err"
    [ "$(status "$bios" user)" = 1 ] || bad "$bios: as a user: status $(status "$bios" user)"
    cmp -s "$dir/out" "$dir/explains" || { bad "$bios: as a user: not the explanation:"; cat "$dir/out"; }
    [ "$(cat "$dir/err")" = "unmirror: cannot read the system ROM: /dev/mem: Permission denied" ] ||
        { bad "$bios: as a user: stderr:"; cat "$dir/err"; }
    [ -s "$dir/ports" ] && { bad "$bios: as a user: ports"; cat "$dir/ports"; }
    # Unprivileged with /?: only the text, not a word about /dev/mem.
    section "$bios" userargument stdout >"$dir/out"
    section "$bios" userargument stderr >"$dir/err"
    [ "$(status "$bios" userargument)" = 1 ] || bad "$bios: as a user with /?: status $(status "$bios" userargument)"
    cmp -s "$dir/out" "$dir/explains" || { bad "$bios: as a user with /?: not the explanation:"; cat "$dir/out"; }
    [ -s "$dir/err" ] && { bad "$bios: as a user with /?: stderr:"; cat "$dir/err"; }
    # No access to 22h-25h but the update's.
    all=$(ports "$bios" | grep -vc ' 660 ')
    [ "$all" -eq $((found * 4)) ] || { bad "$bios: $all accesses to 22h-25h in all"; ports "$bios" | grep -v ' 660 '; }
    echo "$bios BIOS: status $(status "$bios" root) as root, $(status "$bios" argument) with /?, $(status "$bios" user) as a user, $(status "$bios" userargument) as a user with /?"
done
[ $fail -eq 0 ] && echo "build/unmirror on $(basename "$kernel"): as it must be on both BIOSes"
exit $fail
