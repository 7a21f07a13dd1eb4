#!/bin/sh
# UNMIRROR.COM and UNMIRROR.SYS on a real DOS kernel (FreeDOS 2040 or EDR-DOS 20250427) booted
# by QEMU, on the stock SeaBIOS and on a copy whose banner names QuadTel: what each prints, the
# .COM's errorlevels, the port accesses inside each run's markers, and the device chain after.
# usage: kernel.sh IMAGE DOSDIR HELPERS UNMIRROR.COM UNMIRROR.SYS EXPLANATION
set -u
image=$1 dos=$2 helpers=$3 com=$4 sys=$5 explanation=$6
. "$(dirname "$0")/lib.sh"
needdos "$image"
bioses

# CONFIG.SYS: HOOK10 first, to copy what the drivers print to the text port; each UNMIRROR.SYS
# between two MARK.SYS. AUTOEXEC.BAT: each UNMIRROR.COM between two MARK.COM, its output in a
# file, its exact errorlevel (256 IFs, the last true one stands), then the chain and the end.
{
    echo 'SWITCHES=/F /N'
    echo 'DEVICE=A:\HOOK10.SYS'
    printf 'DEVICE=A:\\MARK.SYS \361\n'
    echo 'DEVICE=A:\UNMIRROR.SYS'
    printf 'DEVICE=A:\\MARK.SYS \362\n'
    echo 'DEVICE=A:\UNMIRROR.SYS /?'
    printf 'DEVICE=A:\\MARK.SYS \363\n'
    echo 'DEVICE=a:\line.sys /? x'
    echo 'SHELL=A:\COMMAND.COM A:\ /E:1024 /P'
} | crlf >"$dir/CONFIG.SYS"
{
    echo '@ECHO OFF'
    printf 'A:\\MARK.COM \364\n'
    echo 'A:\UNMIRROR.COM >A:\OUT1.TXT'
    errorlevel EL1.TXT
    printf 'A:\\MARK.COM \365\n'
    echo 'A:\UNMIRROR.COM /? >A:\OUT2.TXT'
    errorlevel EL2.TXT
    printf 'A:\\MARK.COM \366\n'
    echo 'A:\CHAIN.COM >A:\CHAIN.TXT'
    echo 'A:\QUIT.COM'
} | crlf >"$dir/AUTOEXEC.BAT"

for bios in stock quadtel; do
    cp "$dos/$image" "$dir/$bios.img"
    chmod u+w "$dir/$bios.img"
    mcopy -o -i "$dir/$bios.img" "$dir/CONFIG.SYS" "$dir/AUTOEXEC.BAT" "$helpers/HOOK10.SYS" "$helpers/MARK.SYS" \
        "$helpers/MARK.COM" "$helpers/CHAIN.COM" "$helpers/LINE.SYS" "$helpers/QUIT.COM" "$com" "$sys" ::
    boot "$bios" "$dir/$bios.bin" "$dir/$bios.img" &
done
wait

# The four accesses of the update, as the board's chipset answers them here (24h reads 05h).
printf 'out 22 11\nin 24 5\nout 22 11\nout 24 45\n' >"$dir/update"
{ cat "$explanation"; printf '\r\n'; } >"$dir/driverexplains"
strategy=$(od -An -tx2 -j6 -N2 "$sys" | tr -d ' ' | tr a-f A-F)
interrupt=$(od -An -tx2 -j8 -N2 "$sys" | tr -d ' ' | tr a-f A-F)

for bios in stock quadtel; do
    booted "$bios" || continue
    for f in OUT1.TXT OUT2.TXT EL1.TXT EL2.TXT CHAIN.TXT; do
        mcopy -n -i "$dir/$bios.img" "::$f" "$dir/$bios.$f" 2>/dev/null || bad "$bios: no $f on the floppy"
    done
    # The driver from CONFIG.SYS: the update on QuadTel without an argument, else the explanation.
    text "$bios" f1 f2 >"$dir/sys1"
    text "$bios" f2 f3 >"$dir/sys2"
    between "$bios" f1 f2 >"$dir/ports1"
    between "$bios" f2 f3 >"$dir/ports2"
    if [ "$bios" = quadtel ]; then
        [ -s "$dir/sys1" ] && { bad "quadtel: DEVICE=UNMIRROR.SYS printed:"; od -c "$dir/sys1" | head; }
        cmp -s "$dir/ports1" "$dir/update" || { bad "quadtel: DEVICE=UNMIRROR.SYS ports:"; cat "$dir/ports1"; }
    else
        cmp -s "$dir/sys1" "$dir/driverexplains" || { bad "stock: DEVICE=UNMIRROR.SYS printed:"; od -c "$dir/sys1" | head; }
        [ -s "$dir/ports1" ] && { bad "stock: DEVICE=UNMIRROR.SYS ports:"; cat "$dir/ports1"; }
    fi
    cmp -s "$dir/sys2" "$dir/driverexplains" || { bad "$bios: DEVICE=UNMIRROR.SYS /? printed:"; od -c "$dir/sys2" | head; }
    [ -s "$dir/ports2" ] && { bad "$bios: DEVICE=UNMIRROR.SYS /? ports:"; cat "$dir/ports2"; }

    # The program from AUTOEXEC.BAT: output byte for byte, the exact errorlevel, the ports.
    between "$bios" f4 f5 >"$dir/ports3"
    between "$bios" f5 f6 >"$dir/ports4"
    if [ "$bios" = quadtel ]; then
        [ -s "$dir/$bios.OUT1.TXT" ] && bad "quadtel: UNMIRROR.COM printed"
        want1=0
        cmp -s "$dir/ports3" "$dir/update" || { bad "quadtel: UNMIRROR.COM ports:"; cat "$dir/ports3"; }
    else
        cmp -s "$dir/$bios.OUT1.TXT" "$explanation" || bad "stock: UNMIRROR.COM did not print the explanation"
        want1=1
        [ -s "$dir/ports3" ] && { bad "stock: UNMIRROR.COM ports:"; cat "$dir/ports3"; }
    fi
    cmp -s "$dir/$bios.OUT2.TXT" "$explanation" || bad "$bios: UNMIRROR.COM /? did not print the explanation"
    [ -s "$dir/ports4" ] && { bad "$bios: UNMIRROR.COM /? ports:"; cat "$dir/ports4"; }
    [ "$(tr -d '\r\n' <"$dir/$bios.EL1.TXT")" = "EL EL1.TXT $want1 " ] || bad "$bios: UNMIRROR.COM errorlevel: $(cat "$dir/$bios.EL1.TXT")"
    [ "$(tr -d '\r\n' <"$dir/$bios.EL2.TXT")" = "EL EL2.TXT 1 " ] || bad "$bios: UNMIRROR.COM /? errorlevel: $(cat "$dir/$bios.EL2.TXT")"

    # No access to 22h-25h but those, and nothing of the driver left in the device chain.
    all=$(ports "$bios" | grep -vc ' 660 ')
    [ "$all" -eq "$( [ "$bios" = quadtel ] && echo 8 || echo 0)" ] || { bad "$bios: $all accesses to 22h-25h in all:"; ports "$bios" | grep -v ' 660 '; }
    grep -q '^8004 .* NUL' "$dir/$bios.CHAIN.TXT" || { bad "$bios: the chain walk found no NUL device:"; cat "$dir/$bios.CHAIN.TXT"; }
    grep -q "^0000 $strategy $interrupt " "$dir/$bios.CHAIN.TXT" && { bad "$bios: UNMIRROR.SYS is in the device chain:"; cat "$dir/$bios.CHAIN.TXT"; }
done
# What the kernel hands a driver at +12h, for DEVICE=a:\line.sys /? x.
printf '%s hands a driver at +12h: ' "$image"
text quadtel fe ff | LC_ALL=C sed -n l | tr '\n' ' '
echo
[ $fail -eq 0 ] && echo "$image: UNMIRROR.COM and UNMIRROR.SYS on both BIOSes as they must be"
exit $fail
