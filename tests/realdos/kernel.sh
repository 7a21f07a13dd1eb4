#!/bin/sh
# UNMIRROR.COM and UNMIRROR.SYS on a real DOS kernel (FreeDOS 2040, EDR-DOS 20250427 or MS-DOS
# 2.0) booted by QEMU, on the stock SeaBIOS and on a copy whose banner names QuadTel: what each
# prints, the .COM's errorlevels, also with a ^C waiting at one of its calls under BREAK ON, the
# port accesses inside each run's markers, the driver after one DOS dropped, and the device
# chain after.
# usage: kernel.sh IMAGE DOSDIR HELPERS UNMIRROR.COM UNMIRROR.SYS EXPLANATION
set -u
image=$1 dos=$2 helpers=$3 com=$4 sys=$5 explanation=$6
. "$(dirname "$0")/lib.sh"
needdos "$image"
bioses
# MS-DOS 2.0 knows no SWITCHES=, no /E: for its shell and no @ before a batch line.
dos2= switches='SWITCHES=/F /N' shell='/E:1024 /P' quiet=@
[ "$image" = msdos20.img ] && dos2=1 switches= shell=/P quiet=

# Exit codes that check the batch lines reading an errorlevel.
codes='9 10 37 249 250 255'

# The ^C runs: the program's argument and the call CTRLC.SYS puts the ^C before (X: the exit).
ctrlcruns='- 1
- 2
- X
/? 1
/? 2
/? X'

# CONFIG.SYS: HOOK10 first, to copy what the drivers print to the text port, and CTRLC; each
# UNMIRROR.SYS between two MARK.SYS, the last after DROP.SYS, which DOS drops; LINE.SYS after
# another. AUTOEXEC.BAT: each UNMIRROR.COM between two MARK.COM, its output in a file, its exact
# errorlevel; then the same under BREAK ON with a ^C armed; CODE.COM's exit codes read back; then
# the chain and the end. Programs
# are named A:X.COM, as COMMAND 2.02 skips a program named with a \ in its path.
{
    [ -n "$switches" ] && echo "$switches"
    echo 'DEVICE=A:\HOOK10.SYS'
    echo 'DEVICE=A:\CTRLC.SYS'
    printf 'DEVICE=A:\\MARK.SYS \361\n'
    echo 'DEVICE=A:\UNMIRROR.SYS'
    printf 'DEVICE=A:\\MARK.SYS \362\n'
    echo 'DEVICE=A:\UNMIRROR.SYS /?'
    printf 'DEVICE=A:\\MARK.SYS \363\n'
    echo 'DEVICE=A:\DROP.SYS'
    echo 'DEVICE=A:\UNMIRROR.SYS'
    printf 'DEVICE=A:\\MARK.SYS \367\n'
    echo 'DEVICE=A:\DROP.SYS'
    echo 'DEVICE=a:\line.sys /? x'
    echo "SHELL=A:\\COMMAND.COM A:\\ $shell"
} | crlf >"$dir/CONFIG.SYS"
{
    echo "${quiet}ECHO OFF"
    printf 'A:MARK.COM \364\n'
    echo 'A:UNMIRROR.COM >A:OUT1.TXT'
    errorlevel EL1.TXT
    printf 'A:MARK.COM \365\n'
    echo 'A:UNMIRROR.COM /? >A:OUT2.TXT'
    errorlevel EL2.TXT
    echo 'BREAK ON'
    run=1
    echo "$ctrlcruns" | while read -r arg call; do
        printf 'A:MARK.COM %b\n' "\\0$(printf %o $((0xc0 + run)))"
        echo "A:ARM.COM $call"
        [ "$arg" = - ] && arg= || arg=" $arg"
        echo "A:UNMIRROR.COM$arg >A:C$run.TXT"
        errorlevel "E$run.TXT"
        run=$((run + 1))
    done
    for code in $codes; do
        echo "A:CODE.COM $code"
        errorlevel "R$code.TXT"
    done
    printf 'A:MARK.COM \366\n'
    echo 'A:CHAIN.COM >A:CHAIN.TXT'
    echo 'A:QUIT.COM'
} | crlf >"$dir/AUTOEXEC.BAT"

for bios in stock quadtel; do
    cp "$dos/$image" "$dir/$bios.img"
    chmod u+w "$dir/$bios.img"
    mcopy -o -i "$dir/$bios.img" "$dir/CONFIG.SYS" "$dir/AUTOEXEC.BAT" "$helpers/HOOK10.SYS" "$helpers/MARK.SYS" \
        "$helpers/MARK.COM" "$helpers/CHAIN.COM" "$helpers/LINE.SYS" "$helpers/QUIT.COM" "$helpers/DROP.SYS" \
        "$helpers/CTRLC.SYS" "$helpers/ARM.COM" "$helpers/CODE.COM" "$com" "$sys" ::
    boot "$bios" "$dir/$bios.bin" "$dir/$bios.img" &
done
wait

# The four accesses of the update, as the board's chipset answers them here (24h reads 05h).
printf 'out 22 11\nin 24 5\nout 22 11\nout 24 45\n' >"$dir/update"
{ cat "$explanation"; printf '\r\n'; } >"$dir/driverexplains"
strategy=$(od -An -tx2 -j6 -N2 "$sys" | tr -d ' ' | tr a-f A-F)
interrupt=$(od -An -tx2 -j8 -N2 "$sys" | tr -d ' ' | tr a-f A-F)
dropentries=$(od -An -tx2 -j6 -N4 "$helpers/DROP.SYS" | tr a-f A-F | sed 's/^ //')

for bios in stock quadtel; do
    booted "$bios" || continue
    for f in OUT1.TXT OUT2.TXT EL1.TXT EL2.TXT CHAIN.TXT; do
        mcopy -n -i "$dir/$bios.img" "::$f" "$dir/$bios.$f" 2>/dev/null || bad "$bios: no $f on the floppy"
    done
    for code in $codes; do
        el=$(mtype -i "$dir/$bios.img" "::R$code.TXT" 2>/dev/null | tr -d '\r\n')
        [ "$el" = "EL R$code.TXT $code " ] || bad "$bios: exit code $code read as: $el"
    done
    # The driver from CONFIG.SYS, alone and after DROP.SYS: the update on QuadTel without an
    # argument, else the explanation.
    for run in 'f1 f2 -' 'f2 f3 /?' 'f3 f7 -'; do
        set -- $run
        what=DEVICE=UNMIRROR.SYS
        [ "$3" = - ] || what="$what $3"
        [ "$1" = f3 ] && what="$what after DROP.SYS"
        text "$bios" "$1" "$2" >"$dir/said"
        between "$bios" "$1" "$2" >"$dir/ports"
        if [ "$bios" = quadtel ] && [ "$3" = - ]; then
            [ -s "$dir/said" ] && { bad "quadtel: $what printed:"; od -c "$dir/said" | head; }
            cmp -s "$dir/ports" "$dir/update" || { bad "quadtel: $what ports:"; cat "$dir/ports"; }
        else
            cmp -s "$dir/said" "$dir/driverexplains" || { bad "$bios: $what printed:"; od -c "$dir/said" | head; }
            [ -s "$dir/ports" ] && { bad "$bios: $what ports:"; cat "$dir/ports"; }
        fi
    done

    # The program from AUTOEXEC.BAT: output byte for byte, the exact errorlevel, the ports.
    between "$bios" f4 f5 >"$dir/ports3"
    between "$bios" f5 c1 >"$dir/ports4"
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

    # Under BREAK ON with a ^C waiting at a call: DOS took it during the run (its echo, ^C CR LF,
    # once, on the console or in the output) unless the program made fewer calls; the output
    # without that echo is the program's own; the errorlevel is 0 exactly when the four
    # accesses were made, and that on QuadTel without an argument alone.
    run=1
    while read -r arg call; do
        from=c$run
        to=c$((run + 1))
        [ $run -eq 6 ] && to=f6
        what="UNMIRROR.COM${arg#-} with a ^C at call $call"
        mcopy -n -i "$dir/$bios.img" "::C$run.TXT" "$dir/out" 2>/dev/null || bad "$bios: no C$run.TXT"
        el=$(mtype -i "$dir/$bios.img" "::E$run.TXT" 2>/dev/null | tr -d '\r\n')
        text "$bios" "$from" "$to" >"$dir/said"
        between "$bios" "$from" "$to" >"$dir/ports"
        echoes=$(cat "$dir/said" "$dir/out" | perl -0777 -ne 'print scalar(() = /\^C\r\n/g)')
        if [ "$bios" = quadtel ] && [ "$arg" = - ]; then
            wantel=0 wantout=/dev/null
            cmp -s "$dir/ports" "$dir/update" || { bad "quadtel: $what ports:"; cat "$dir/ports"; }
        else
            wantel=1 wantout=$explanation
            [ -s "$dir/ports" ] && { bad "$bios: $what ports:"; cat "$dir/ports"; }
        fi
        report='{T}' wantechoes=1
        [ "$wantel$call" = 02 ] && report='{N}' wantechoes=0 # the exit is the only call
        [ "$el" = "EL E$run.TXT $wantel " ] || bad "$bios: $what: errorlevel $el"
        if [ "${el#EL E$run.TXT 0}" != "$el" ]; then zero=1; else zero=0; fi
        if cmp -s "$dir/ports" "$dir/update"; then four=1; else four=0; fi
        [ $zero = $four ] || bad "$bios: $what: errorlevel $el with $four for the four accesses"
        [ "$(perl -0777 -pe 's/\^C\r\n//' "$dir/said")" = "$report" ] || { bad "$bios: $what: the helper said:"; od -c "$dir/said" | head; }
        [ "$echoes" = $wantechoes ] || bad "$bios: $what: DOS echoed ^C $echoes times"
        perl -0777 -pe 's/\^C\r\n//' "$dir/out" | cmp -s - "$wantout" || { bad "$bios: $what printed:"; od -c "$dir/out" | head; }
        run=$((run + 1))
    done <<EOF
$ctrlcruns
EOF

    # No access to 22h-25h but those, and nothing of the driver left in the device chain.
    all=$(ports "$bios" | grep -vc ' 660 ')
    [ "$all" -eq "$( [ "$bios" = quadtel ] && echo 24 || echo 0)" ] || { bad "$bios: $all accesses to 22h-25h in all:"; ports "$bios" | grep -v ' 660 '; }
    grep -q '^8004 .* NUL' "$dir/$bios.CHAIN.TXT" || { bad "$bios: the chain walk found no NUL device:"; cat "$dir/$bios.CHAIN.TXT"; }
    grep -q "^0000 $strategy $interrupt " "$dir/$bios.CHAIN.TXT" && { bad "$bios: UNMIRROR.SYS is in the device chain:"; cat "$dir/$bios.CHAIN.TXT"; }
    grep -q "^0000 $dropentries " "$dir/$bios.CHAIN.TXT" && { bad "$bios: DROP.SYS is in the device chain:"; cat "$dir/$bios.CHAIN.TXT"; }
done
# What the kernel hands a driver at +12h, for DEVICE=a:\line.sys /? x, and, after DROP.SYS, at
# +0Eh and from int 21h AH=30h. MS-DOS 2 leaves DROP.SYS's break there, past the next start.
printf '%s hands a driver at +12h: ' "$image"
text quadtel fe ff | LC_ALL=C sed -n l | tr '\n' ' '
echo
set -- $(text quadtel fc fd)
echo "$image: a driver at $1:0000 after DROP.SYS finds $2 at +0Eh; AH=30h gives AX=$3 BX=$4"
if [ -n "$dos2" ]; then
    seg=${2%:*} off=${2#*:}
    [ $((0x$seg * 16 + 0x$off)) -gt $((0x$1 * 16)) ] || bad "MS-DOS 2 left $2 at +0Eh, not past the driver's start $1:0000"
fi
[ $fail -eq 0 ] && echo "$image: UNMIRROR.COM and UNMIRROR.SYS on both BIOSes as they must be"
exit $fail
