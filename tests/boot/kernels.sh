#!/bin/sh
# The real DOS kernels of ../shared/dos booted on the board's own BIOS, with keys typed at their
# prompts: each boots to its prompt and waits there; with the project's floppy in drive B:,
# B:UNMIRROR frees E000-EFFF with exactly the four port accesses and errorlevel 0, and
# B:UNMIRROR /? explains, touches no port and leaves errorlevel 1; UNMIRROR.SYS from a CONFIG.SYS
# line does the same; the same boot twice gives the same text and count; a file DOS writes is in
# the disk that --save keeps; MS-DOS 2.0's FIND over 3,000 lines is never cut short, and its SORT
# sorts, its DEBUG finds the PC's bus and steps with T, and its FORMAT B: formats a disk that
# mtools reads back; FreeDOS reads a 360 KB disk in B:, and dates a file by --clock, whose date
# MS-DOS 2.0 shows; on the 8086, MS-DOS 2.0 boots and the tool explains and touches no port.
# MS-DOS 2.0's MORE and MEM from AUTOEXEC.BAT write to their files what they write under QEMU;
# a 5,000-key line at FreeCOM's prompt, each key past the 256th a beep, ends in a bounded count.
# usage: kernels.sh BOARD DOSDIR DIST UNMIRROR.SYS EXPLANATION HELPERS
set -u
board=$1 dos=$2 dist=$3 sys=$4 explanation=$5 helpers=$6
. "$(dirname "$0")/../realdos/lib.sh"
needdos freedos720.img edrdos720.img msdos20.img

# The explanation's lines, CR and the blank ones gone, as the screen shows them.
tr -d '\r' <"$explanation" | grep . >"$dir/explanation"
printf 'out 22h 11h\nin 24h 00h\nout 22h 11h\nout 24h 40h\n' >"$dir/four"

# run NAME KEYS ARGS...: the board booted with KEYS typed (printf's escapes), its text in
# NAME.out, stderr in NAME.err, its status in NAME.status, the accesses to 22h and 24h in
# NAME.ports.
run() {
    name=$1 keys=$2
    shift 2
    printf "$keys" | "$board" --trace "$@" >"$dir/$name.out" 2>"$dir/$name.err"
    echo $? >"$dir/$name.status"
    grep -E '^(in|out) 2[24]h ' "$dir/$name.err" >"$dir/$name.ports"
    tr -d '\r' <"$dir/$name.out" >"$dir/$name.text"
}
# waited NAME: status 0, and the summary says the machine waits for a key.
waited() {
    [ "$(cat "$dir/$1.status")" = 0 ] && tail -n 1 "$dir/$1.err" | grep -q ', waiting for a key after the input ended, ' ||
        { bad "$1: status $(cat "$dir/$1.status"), not waiting for a key:"; tail -n 3 "$dir/$1.err"; return 1; }
}
# freed NAME: the four accesses, E000-EFFF free, no explanation.
freed() {
    cmp -s "$dir/four" "$dir/$1.ports" || { bad "$1: the port accesses to 22h and 24h:"; cat "$dir/$1.ports"; }
    tail -n 1 "$dir/$1.err" | grep -q ', E000-EFFF free, register 11h 40h, ' || bad "$1: $(tail -n 1 "$dir/$1.err")"
    grep -q 'System not updated' "$dir/$1.text" && bad "$1: the explanation was shown"
}
# explained NAME: the explanation, no access to 22h or 24h, E000-EFFF still mirrored.
explained() {
    awk 'NR == FNR { want[++n] = $0; next } i < n && $0 == want[i + 1] { i++ } END { exit i != n }' \
        "$dir/explanation" "$dir/$1.text" || { bad "$1: no explanation shown:"; tail -n 12 "$dir/$1.text"; }
    [ -s "$dir/$1.ports" ] && { bad "$1: touched the chipset:"; cat "$dir/$1.ports"; }
    tail -n 1 "$dir/$1.err" | grep -q ', E000-EFFF mirrored, register 11h 00h, ' || bad "$1: $(tail -n 1 "$dir/$1.err")"
}

# 3,000 lines, 813 of them with a 9 in them; FIND and SORT from MS-DOS 2.0's floppy.
seq 1 3000 | sed 's/^/line number /' | crlf >"$dir/LINES.TXT"
printf 'pear\r\napple\r\nfig\r\n' >"$dir/FRUIT.TXT"
mcopy -n -i "$dos/msdos20.img" ::find.exe "$dir/FIND.EXE"

for kernel in freedos:freedos720.img:UNMIRROR.IMG:'A:\>' edrdos:edrdos720.img:UNMIRROR.IMG:'A:\>' \
    msdos2:msdos20.img:UNMIR144.IMG:'A>'; do
    k=${kernel%%:*} rest=${kernel#*:}
    image=${rest%%:*} rest=${rest#*:}
    floppy=${rest%%:*} prompt=${rest#*:}
    pre='' # MS-DOS 2.0 without AUTOEXEC.BAT asks for the date and the time
    [ "$k" = msdos2 ] && pre='\r\n\r\n'
    # The kernel's own floppy, as it is (EDR-DOS counts down for F5 and F8 first).
    cp "$dos/$image" "$dir/$k.img"
    chmod u+w "$dir/$k.img"
    cp "$dir/$k.img" "$dir/$k.before"
    run "$k.prompt" "$pre" --boot "$dir/$k.img"
    waited "$k.prompt" && { grep -qF "$prompt" "$dir/$k.prompt.text" || bad "$k: no prompt $prompt:"; }
    cmp -s "$dir/$k.img" "$dir/$k.before" || bad "$k: the image file was written"

    # Then a copy with the test's files, and for EDR-DOS no countdown.
    mcopy -o -i "$dir/$k.img" "$dir/LINES.TXT" "$dir/FRUIT.TXT" ::
    [ "$k" = msdos2 ] || mcopy -o -i "$dir/$k.img" "$dir/FIND.EXE" ::
    if [ "$k" = edrdos ]; then
        echo 'SWITCHES=/F /N' | crlf >"$dir/CONFIG.SYS"
        mcopy -o -i "$dir/$k.img" "$dir/CONFIG.SYS" ::CONFIG.SYS
    fi

    run "$k.tool" "${pre}B:UNMIRROR\r\nIF ERRORLEVEL 1 ECHO one\r\n" --boot "$dir/$k.img" --floppy "$dist/$floppy"
    waited "$k.tool" && freed "$k.tool"
    # The same image, keys and options: the same text, trace and count.
    run "$k.again" "${pre}B:UNMIRROR\r\nIF ERRORLEVEL 1 ECHO one\r\n" --boot "$dir/$k.img" --floppy "$dist/$floppy"
    cmp -s "$dir/$k.tool.out" "$dir/$k.again.out" && cmp -s "$dir/$k.tool.err" "$dir/$k.again.err" ||
        bad "$k: two runs of the same boot differ"
    grep -qx 'one' "$dir/$k.tool.text" && bad "$k: B:UNMIRROR left errorlevel 1"
    run "$k.explains" "${pre}B:UNMIRROR /?\r\nIF ERRORLEVEL 1 ECHO one\r\n" --boot "$dir/$k.img" --floppy "$dist/$floppy"
    waited "$k.explains" && explained "$k.explains"
    grep -qx 'one' "$dir/$k.explains.text" || bad "$k: B:UNMIRROR /? did not leave errorlevel 1"

    # The driver, from a CONFIG.SYS line of its own above the kernel's.
    for arg in '' ' /?'; do
        cp "$dir/$k.img" "$dir/$k.sys.img"
        mcopy -o -i "$dir/$k.sys.img" "$sys" ::UNMIRROR.SYS
        {
            echo "DEVICE=A:\\UNMIRROR.SYS$arg"
            mtype -i "$dir/$k.img" ::CONFIG.SYS 2>/dev/null | tr -d '\r'
        } | crlf >"$dir/CONFIG.SYS"
        mcopy -o -i "$dir/$k.sys.img" "$dir/CONFIG.SYS" ::CONFIG.SYS
        name=$k.driver$( [ -n "$arg" ] && echo .explains)
        run "$name" "$pre" --boot "$dir/$k.sys.img"
        waited "$name" || continue
        if [ -z "$arg" ]; then freed "$name"; else explained "$name"; fi
    done

    # What DOS writes to A: is in the disk that --save keeps.
    run "$k.save" "${pre}ECHO written by DOS>OUT.TXT\r\n" --boot "$dir/$k.img" --save "$dir/$k.saved"
    waited "$k.save" && { mtype -i "$dir/$k.saved" ::OUT.TXT 2>/dev/null | tr -d '\r' | grep -qx 'written by DOS *' ||
        bad "$k: OUT.TXT is not in the saved disk as ECHO wrote it"; }

    # FIND's ^C checks, which poll the keyboard while it prints, do not end the run.
    run "$k.find" "${pre}FIND \"9\" LINES.TXT\r\n" --boot "$dir/$k.img"
    waited "$k.find" &&
        { [ "$(grep -c '^line number .*9' "$dir/$k.find.text")" -eq 813 ] || bad "$k: FIND showed $(grep -c '^line number' "$dir/$k.find.text") lines, not 813"; }
done

run msdos2.sort '\r\n\r\nSORT <FRUIT.TXT\r\n' --boot "$dir/msdos2.img"
waited msdos2.sort && { grep -A3 -x 'A>SORT <FRUIT.TXT' "$dir/msdos2.sort.text" | sed -n 2,4p | tr '\n' ' ' | grep -qx 'apple fig pear ' ||
    { bad "MS-DOS 2.0's SORT:"; tail -n 8 "$dir/msdos2.sort.text"; }; }

# MS-DOS 2.0's DEBUG on the PC's bus: FFh where nothing answers (an adapter's ROM, a monochrome
# screen, a byte written there), FFFF:0000 the ROM's reset jump and FFFF:0010 the vector table
# again (20 address lines); and T steps through three instructions, one at a time.
run msdos2.debug '\r\n\r\nDEBUG\r\nD C000:0 L10\r\nE B000:0 55\r\nD B000:0 L10\r\nD FFFF:0 L20\r\nD 0:0 L10\r\nA 100\r\nMOV AX,1\r\nMOV BX,2\r\nNOP\r\nINT 20\r\n\r\nT\r\nT\r\nT\r\nQ\r\n' \
    --boot "$dir/msdos2.img"
ones='FF FF FF FF FF FF FF FF-FF FF FF FF FF FF FF FF'
if waited msdos2.debug; then
    t=$dir/msdos2.debug.text
    grep -q "^C000:0000  $ones " "$t" || bad "DEBUG: C000:0000 is not all ones"
    grep -q "^B000:0000  $ones " "$t" || bad "DEBUG: B000:0000 is not all ones after a write there"
    grep -q '^FFFF:0000  EA ' "$t" || bad "DEBUG: FFFF:0000 is not the ROM's reset jump"
    [ "$(sed -n 's/^FFFF:0010  \(.\{47\}\).*/\1/p' "$t")" = "$(sed -n 's/^0000:0000  \(.\{47\}\).*/\1/p' "$t")" ] ||
        bad "DEBUG: FFFF:0010 is not 0000:0000 again"
    [ "$(grep -o 'IP=01[0-9A-F][0-9A-F]' "$t" | tr '\n' ' ')" = 'IP=0103 IP=0106 IP=0107 ' ] ||
        { bad "DEBUG: T does not step MOV AX, MOV BX and NOP:"; grep 'IP=' "$t"; }
fi

# MS-DOS 2.0's FORMAT B: formats a blank disk in memory (INT 13h 18h, 05h, then its writes),
# --save-floppy keeps it, and mtools reads it back: empty, labelled, all of it free.
head -c 1474560 /dev/zero >"$dir/blank144.img"
run msdos2.format '\r\n\r\nFORMAT B:\r\n\r\nTESTDISK\r\nN\r\n' --boot "$dir/msdos2.img" --floppy "$dir/blank144.img" \
    --save-floppy "$dir/formatted.img"
if waited msdos2.format; then
    grep -q 'Format complete' "$dir/msdos2.format.text" || bad "FORMAT B: did not complete"
    mlabel -s -i "$dir/formatted.img" :: 2>/dev/null | grep -q 'Volume label is TESTDISK' ||
        bad "the formatted disk has no label TESTDISK"
    mdir -i "$dir/formatted.img" :: 2>/dev/null | grep -q '1 457 664 bytes free' ||
        { bad "the formatted disk, read back:"; mdir -i "$dir/formatted.img" ::; }
    cmp -s "$dir/blank144.img" "$(head -c 1474560 /dev/zero >"$dir/zeros"; echo "$dir/zeros")" ||
        bad "--floppy's image file was written"
fi

# With a clock: FreeDOS dates a file it writes by it, MS-DOS 2.0's DOSBIOS shows its date.
run freedos.clock 'ECHO x>STAMP.TXT\r\n' --clock 2027-01-04T09:30:00 --boot "$dir/freedos.img" --save "$dir/stamped.img"
waited freedos.clock && { mdir -i "$dir/stamped.img" ::STAMP.TXT 2>/dev/null | grep -q ' 2027-01-04   9:30 ' ||
    { bad "FreeDOS's file is not dated by the clock:"; mdir -i "$dir/stamped.img" ::STAMP.TXT; }; }
run msdos2.clock '\r\n\r\n' --clock 2027-01-04T09:30:00 --boot "$dir/msdos2.img"
waited msdos2.clock && { grep -q 'Current date is Mon  1-04-2027' "$dir/msdos2.clock.text" || bad "MS-DOS 2.0 does not show the clock's date"; }

# --trace keeps the chipset's accesses after a beep: FreeCOM beeps at the 256th key of a line, its
# delay polling the timer some 100,000 times, each counted for its port, none a line of the trace.
run freedos.beep "$(head -c 256 /dev/zero | tr '\0' x)\r\nB:UNMIRROR\r\n" --boot "$dir/freedos.img" --floppy "$dist/UNMIRROR.IMG"
waited freedos.beep && freed freedos.beep && { grep -q '^port 43h: [0-9]* writes$' "$dir/freedos.beep.err" || bad "FreeCOM did not beep"; }

# A key is pressed when the machine waits for one: FreeCOM's ^C empties the keyboard's buffer,
# and the lines typed after it are not lost.
run freedos.flush 'VER\r\n\003ECHO after\r\nVER\r\n' --boot "$dir/freedos.img"
waited freedos.flush && { [ "$(grep -c '^FreeCom version' "$dir/freedos.flush.text")" -ge 3 ] && grep -qx 'after' "$dir/freedos.flush.text" ||
    { bad "FreeDOS lost the lines typed after ^C:"; tail -n 12 "$dir/freedos.flush.text"; }; }

# An arrow as a terminal sends it reaches FreeCOM: Up recalls the line before, which runs again.
run freedos.history 'ECHO one\r\n\033[A\r\n' --boot "$dir/freedos.img"
waited freedos.history && { [ "$(grep -cx 'one' "$dir/freedos.history.text")" -eq 2 ] || bad "FreeCOM's history did not take the Up arrow"; }

# A 360 KB disk in drive B: under FreeDOS: its file shown.
rm -f "$dir/f360.img"
mformat -C -f 360 -i "$dir/f360.img" ::
printf 'a small disk\r\n' >"$dir/HELLO.TXT"
mcopy -i "$dir/f360.img" "$dir/HELLO.TXT" ::HELLO.TXT
run freedos.f360 'TYPE B:HELLO.TXT\r\n' --boot "$dir/freedos.img" --floppy "$dir/f360.img"
waited freedos.f360 && { grep -qx 'a small disk' "$dir/freedos.f360.text" || bad "FreeDOS did not show B:HELLO.TXT from a 360 KB disk"; }

# MS-DOS 2.0 from an AUTOEXEC.BAT, no key typed: MORE < T.TXT > R.TXT and MEM > M.TXT, whose
# DOS polls the keyboard for ^C while it writes the files, leave in them what they leave under
# QEMU (SeaBIOS), both disks read back with mtools. MEM's last block, the free memory, is 40h
# paragraphs larger on the board: SeaBIOS keeps 1 KiB for its extended data area (INT 12h gives
# 639 KiB), the Model 25's BIOS none (640 KiB).
seq 1 20 | sed 's/^/line number /' | crlf >"$dir/T.TXT"
printf 'MORE < T.TXT > R.TXT\r\nMEM > M.TXT\r\nQUIT\r\n' >"$dir/AUTOEXEC.BAT"
cp "$dos/msdos20.img" "$dir/auto.img"
chmod u+w "$dir/auto.img"
mcopy -o -i "$dir/auto.img" "$dir/T.TXT" "$dir/AUTOEXEC.BAT" "$helpers/QUIT.COM" ::
cp "$dir/auto.img" "$dir/auto.qemu.img"
run msdos2.auto '' --boot "$dir/auto.img" --save "$dir/auto.saved"
boot auto.qemu "$stockbios" "$dir/auto.qemu.img"
if waited msdos2.auto && booted auto.qemu; then
    for f in R M; do
        mtype -i "$dir/auto.saved" ::$f.TXT >"$dir/$f.board" 2>/dev/null
        mtype -i "$dir/auto.qemu.img" ::$f.TXT >"$dir/$f.qemu" 2>/dev/null
    done
    [ -s "$dir/R.qemu" ] && cmp -s "$dir/R.board" "$dir/R.qemu" ||
        { bad "MORE's R.TXT on the board ($(wc -c <"$dir/R.board") bytes) is not QEMU's ($(wc -c <"$dir/R.qemu"))"; }
    last() { tr -d '\r' <"$1" | grep . | tail -n 1; }
    head -n -2 "$dir/M.board" >"$dir/M.board.head"
    head -n -2 "$dir/M.qemu" >"$dir/M.qemu.head"
    [ -s "$dir/M.qemu.head" ] && cmp -s "$dir/M.board.head" "$dir/M.qemu.head" &&
        [ "$(last "$dir/M.board" | cut -c1-10)" = "$(last "$dir/M.qemu" | cut -c1-10)" ] &&
        [ $((0x$(last "$dir/M.board" | cut -c11-14) - 0x$(last "$dir/M.qemu" | cut -c11-14))) -eq 64 ] ||
        { bad "MEM's M.TXT on the board and under QEMU:"; cat "$dir/M.board" "$dir/M.qemu"; }
fi

# A 5,000-key line at FreeCOM's prompt: each key past the 256th a beep, whose delay only watches
# the timer, so that the machine's time skips on; the run ends in under 100,000,000 instructions.
run freedos.long "$(head -c 5000 /dev/zero | tr '\0' x)\r\n" --boot "$dir/freedos.img"
waited freedos.long && { n=$(tail -n 1 "$dir/freedos.long.err" | sed 's/.* \([0-9]*\) instructions.*/\1/')
    [ "$n" -lt 100000000 ] || bad "the 5,000-key line took $n instructions"; }

# The Model 25 without the board: its 8086, and a ROM without the vendor's name.
head -c 65536 /dev/zero >"$dir/plain.rom"
run msdos2.8086 '\r\n\r\nB:UNMIRROR\r\nIF ERRORLEVEL 1 ECHO one\r\n' --cpu 8086 --rom "$dir/plain.rom" --boot "$dir/msdos2.img" \
    --floppy "$dist/UNMIR144.IMG"
waited msdos2.8086 && explained msdos2.8086
grep -qx 'one' "$dir/msdos2.8086.text" || bad "MS-DOS 2.0 on the 8086: B:UNMIRROR did not leave errorlevel 1"

[ $fail -eq 0 ] && echo "FreeDOS, EDR-DOS and MS-DOS 2.0 boot on the board's BIOS; under each, B:UNMIRROR and UNMIRROR.SYS free E000-EFFF with the four accesses, and explain with /?; FIND runs to its end; on the 8086 the tool explains"
exit $fail
