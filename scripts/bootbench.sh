#!/bin/sh
# make bench, third part: each kernel of ../shared/dos booted on the board to run one command
# (VER) from AUTOEXEC.BAT, the board's instructions and seconds, beside QEMU's seconds
# (qemu-system-i386 under TCG, SeaBIOS) for the same floppy, which A:QUIT.COM ends through
# isa-debug-exit; on the board QUIT.COM's port write goes nowhere and the run ends at the prompt,
# waiting for a key. The fastest of three rounds each.
set -eu
build=$1
src=$(cd "$(dirname "$0")/.." && pwd)
dos=$src/../shared/dos
[ -d "$dos" ] || { echo "Booting the kernels: skipped, no $(realpath -m "$dos")"; exit 0; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export MTOOLS_SKIP_CHECK=1
crlf() { sed 's/$/\r/'; }
seconds() { # seconds COMMAND...: its wall time
    start=$(date +%s.%N)
    "$@" </dev/null >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}
fastest() { sort -g | head -n 1; }

echo "Booting each kernel to run VER, the fastest of 3 rounds (lower is better):"
printf '  %-26s %12s %9s %9s %7s\n' kernel instructions board,s qemu,s ratio
for kernel in freedos:freedos720.img edrdos:edrdos720.img msdos2:msdos20.img; do
    k=${kernel%%:*} image=${kernel#*:}
    cp "$dos/$image" "$dir/$k.img"
    chmod u+w "$dir/$k.img"
    case $k in
    msdos2) printf 'VER\nQUIT\n' ;; # COMMAND.COM 2.02 runs no program named with a path
    *) printf '@ECHO OFF\nVER\nA:\\QUIT.COM\n' ;;
    esac | crlf >"$dir/AUTOEXEC.BAT"
    mcopy -o -i "$dir/$k.img" "$dir/AUTOEXEC.BAT" "$build/realdos/QUIT.COM" ::
    if [ "$k" = edrdos ]; then # no countdown for F5 and F8
        echo 'SWITCHES=/F /N' | crlf >"$dir/CONFIG.SYS"
        mcopy -o -i "$dir/$k.img" "$dir/CONFIG.SYS" ::
    fi
    n=$("$build/board" --boot "$dir/$k.img" </dev/null 2>&1 >/dev/null | sed -n 's/.* \([0-9]*\) instructions.*/\1/p' | tail -n 1)
    b=$(for r in 1 2 3; do seconds "$build/board" --boot "$dir/$k.img"; done | fastest)
    q=$(for r in 1 2 3; do
        seconds timeout 60 qemu-system-i386 -nodefaults -display none -nic none -machine pc,accel=tcg -m 16 \
            -drive "file=$dir/$k.img,format=raw,if=floppy" -boot a -device isa-debug-exit,iobase=0xf4,iosize=0x04
    done | fastest)
    printf '  %-26s %12s %9s %9s %7s\n' "$k ($image)" "$n" "$b" "$q" "$(awk -v b="$b" -v q="$q" 'BEGIN { printf "%.2f", b / q }')"
done
echo "  ratio: the board's time over QEMU's; QEMU runs SeaBIOS's POST first, the board has none."
