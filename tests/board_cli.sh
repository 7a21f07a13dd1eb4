#!/bin/sh
# The board's command line: its trace and summary, its own errors and their statuses.
set -u
board=$1 com=$2 sys=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0

# expect STATUS STDERR-PATTERN ARGS...: the status, and a line of stderr matching the pattern.
expect() {
    want=$1 pattern=$2
    shift 2
    "$board" "$@" >"$dir/out" 2>"$dir/err"
    got=$?
    if [ "$got" -ne "$want" ] || ! grep -qE -e "$pattern" "$dir/err"; then
        echo "board $*: status $got (want $want), stderr:"
        cat "$dir/err"
        fail=1
    fi
}

expect 0 '^board: errorlevel 0, E000-EFFF free, register 11h 40h, [0-9]+ instructions$' --trace "$com"
printf 'out 22h 11h\nin 24h 00h\nout 22h 11h\nout 24h 40h\n' >"$dir/want"
head -n 4 "$dir/err" | cmp -s - "$dir/want" || { echo "trace:"; cat "$dir/err"; fail=1; }
[ -s "$dir/out" ] && { echo "output on the found path"; fail=1; }

expect 1 '^board: errorlevel 1, E000-EFFF mirrored, register 11h 00h' "$com" /?
expect 0 '^board: run 2: errorlevel 0, E000-EFFF free, register 11h 47h' --runs 2 --reg11 07h "$com"

# The driver, loaded as CONFIG.SYS does: the same four accesses, then nothing kept.
expect 0 '^board: driver status 0100h, 0 units, break 2000:0000, 0 bytes resident, stack [0-9]+ bytes of DOS.s, [0-9]+ of its own, E000-EFFF free, register 11h 40h, [0-9]+ instructions$' --trace "$sys"
head -n 4 "$dir/err" | cmp -s - "$dir/want" || { echo "driver trace:"; cat "$dir/err"; fail=1; }
[ -s "$dir/out" ] && { echo "driver output on the found path"; fail=1; }
expect 1 '^board: driver status 0100h, 0 units, break 2000:0000, 0 bytes resident, stack [0-9]+ bytes of DOS.s, [0-9]+ of its own, E000-EFFF mirrored' "$sys" /?
{ cat "$(dirname "$0")/data/explanation.txt"; printf '\r\n'; } >"$dir/driverwant"
cmp -s "$dir/out" "$dir/driverwant" || { echo "driver /?: not the explanation and a line break"; fail=1; }
expect 1 'E000-EFFF mirrored' --cpu 8086 "$sys"
expect 1 'E000-EFFF mirrored' --line 'A:\UNMIRROR.SYS /? \r\n\0' "$sys"
expect 0 'E000-EFFF free' --line 'A:\UNMIRROR.SYS \r\n\0' "$sys"
cp "$sys" "$dir/lower.sys"
expect 0 'driver status 0100h' "$dir/lower.sys"
expect 125 '--line is for a driver' --line 'X' "$com"

head -c 4096 /dev/zero >"$dir/small.rom"
expect 125 'small.rom is 4096 bytes' --rom "$dir/small.rom" "$com"
# A 96 KiB dump from E800h on, with the name near the start of its last 64 KiB.
head -c 98304 /dev/zero >"$dir/dump.rom"
printf 'QUADTEL' | dd of="$dir/dump.rom" bs=1 seek=32800 conv=notrunc status=none
expect 0 'errorlevel 0' --rom "$dir/dump.rom" "$com"
head -c 1048577 /dev/zero >"$dir/huge.rom"
expect 125 'huge.rom is larger than 1048576 bytes' --rom "$dir/huge.rom" "$com"

# Files the board must refuse with one line and status 125, never block on or read without end.
mkfifo "$dir/fifo"
: >"$dir/EMPTY.COM"
head -c 65281 /dev/zero >"$dir/BIG.COM"
for file in "$dir" /dev/zero "$dir/fifo"; do
    expect 125 "$file is not a regular file" --rom "$file" "$com"
    expect 125 "$file is not a regular file" "$file"
done
expect 125 'cannot read /proc/self/mem' --rom /proc/self/mem "$com"
expect 125 'EMPTY.COM is empty' "$dir/EMPTY.COM"
expect 125 'BIG.COM is larger than 65280 bytes' "$dir/BIG.COM"
# --rom given twice is refused before either is read and analysed.
expect 125 '^board: --rom is given twice$' --rom "$dir/dump.rom" --rom "$dir/dump.rom" "$com"
grep -q 'ROM:' "$dir/err" && { echo "--rom twice: analysed before the refusal"; fail=1; }
head -c 737280 /dev/zero >"$dir/disk.img"
expect 125 "^board: $dir/disk.img is a floppy image: boot it with --boot $dir/disk.img\$" "$dir/disk.img"
"$board" "$com" /? >/dev/full 2>"$dir/err"
[ $? -eq 125 ] && grep -q "^board: cannot write the program's output: No space left on device$" "$dir/err" ||
    { echo "board >/dev/full:"; cat "$dir/err"; fail=1; }

# Numbers are digits only; a command tail is what DOS can pass.
expect 125 '--runs takes a count' --runs ' 5' "$com"
expect 125 '--reg11 takes a byte' --reg11 ' -0' "$com"
expect 125 'at most 126 characters' "$com" "$(printf '%0127d' 0)"
expect 125 'and no CR' "$com" "$(printf 'a\rb')"
expect 125 'a CR or an LF in an argument' "$sys" "$(printf 'a\rb')"
expect 125 '^board: --line: a CONFIG.SYS line of 1025 bytes; the board takes at most 1024$' --line "$(printf '%01025d' 0)" "$sys"
expect 125 'unknown option --fast' --fast "$com"
expect 125 '--cpu takes 386, 286 or 8086' --cpu 486 "$com"
expect 125 '--reg11 takes a byte' --reg11 140 "$com"

printf '\270\000\360\216\300\046\242\000\000\315\040' >"$dir/ROMW.COM" # ES=F000h; MOV ES:[0],AL; INT 20h
expect 0 'register 11h 00h, [0-9]+ instructions, 1 write to ROM ignored$' "$dir/ROMW.COM"
printf '\264\075\315\041' >"$dir/OPEN.COM" # MOV AH,3Dh; INT 21h
expect 127 'int 21h function 3Dh at 1000:0102 is not provided' "$dir/OPEN.COM"
printf '\146\220\315\040' >"$dir/NOP32.COM" # 66h NOP; INT 20h: on the 8086 JBE, not taken
expect 126 'crash: the 286 cannot run the instruction at 1000:0100' --cpu 286 "$dir/NOP32.COM"
expect 0 'errorlevel 0, E000-EFFF mirrored, register 11h 00h, 2 instructions$' --cpu 8086 "$dir/NOP32.COM"
printf '\353\376' >"$dir/LOOP.COM" # JMP $
expect 124 'stopped after 1000000 instructions' "$dir/LOOP.COM"

# DOS as a test sets it up: BREAK=ON with a ^C before the exit, the end of a driver's memory,
# timer ticks at every instruction.
expect 0 '^board: errorlevel 0, no \^C: the program ended after 1 call, before call 3, E000-EFFF free' --break --ctrlc=3 "$com"
expect 1 '^board: errorlevel 1, \^C at call 1 taken by the program.s own INT 23h handler, E000-EFFF mirrored' --break --ctrlc "$com" /?
expect 0 'E000-EFFF free' --ticks 1 --endmem 2100:0000 "$sys"
expect 1 'E000-EFFF mirrored' --endmem 2038:0000 "$sys"
cmp -s "$dir/out" "$dir/driverwant" || { echo "driver without room: not the explanation"; fail=1; }
expect 0 'E000-EFFF free' --endmem 0000:0000 "$sys"
expect 125 '--endmem takes SEG:OFF in hex' --endmem 2000 "$sys"
# The kernels by name: MS-DOS 2 and 4 after a driver they dropped, its break still at +0Eh;
# MS-DOS 2's NUL after the name, the argument behind it.
expect 0 'E000-EFFF free' --dos msdos4 --endmem 2000:0400 "$sys"
expect 0 'E000-EFFF free' --dos msdos2 --endmem 2000:0400 "$sys"
expect 1 'E000-EFFF mirrored' --dos msdos2 "$sys" /?
expect 1 'E000-EFFF mirrored' --dos msdos5 --endmem 2000:0400 "$sys"
expect 0 'E000-EFFF free' --dos freedos "$sys"
expect 1 'E000-EFFF mirrored' --dos edrdos "$sys" /?
expect 125 '--dos takes freedos, edrdos, msdos2, msdos4 or msdos5, not msdos6' --dos msdos6 "$sys"
expect 125 '--ticks takes a count' --ticks x "$sys"
expect 125 '--ctrlc takes a count of int 21h calls from 1, or none, not 0' --ctrlc=0 "$com"

# Whatever a program does, the board ends with a status and a line, never a signal.
# Code that rewrites itself reaches the instruction limit, at the same count every time.
printf '\177\356' >"$dir/SMC.COM" # JG back into the PSP, whose ADDs rewrite the code they run
expect 124 '^board: stopped after 20000 instructions$' --limit 20000 "$dir/SMC.COM"
printf '\374\020\337\166\367\000\146\120\014\176\232\335\061\354\155' >"$dir/HANG.COM"
expect 124 '^board: stopped after 20000 instructions$' --limit 20000 --ctrlc --reg11 CC "$dir/HANG.COM"
printf '\310\000\000\000\311\353\372' >"$dir/ENTER.COM" # ENTER 0,0; LEAVE; JMP back: memory on every one
expect 124 '^board: stopped after 1000000 instructions$' "$dir/ENTER.COM"
expect 125 '--limit takes a count of instructions from 1 to 4294967295, not 0' --limit 0 "$com"
expect 125 '--limit takes a count of instructions from 1 to 4294967295, not 4294967296' --limit 4294967296 "$com"
expect 124 '^board: stopped after 1000001 instructions$' --limit 1000001 "$dir/LOOP.COM"
printf '\377\354' >"$dir/FARREG.COM" # JMP FAR with a register operand
expect 126 '^board: crash: the 386 cannot run the instruction at 1000:0100 \(#UD' "$dir/FARREG.COM"
[ "$(grep -c . "$dir/err")" -eq 2 ] || { echo "FARREG.COM: the emulator's own words on stderr:"; cat "$dir/err"; fail=1; }
# The same behind MOV EAX,D8FF0000h, whose bytes hold FF D8 too: named at the instruction.
printf '\146\270\000\000\377\330\377\330' >"$dir/FARREG2.COM"
expect 126 'instruction at 1000:0106 \(#UD: a far CALL' "$dir/FARREG2.COM"
expect 126 'the 286 cannot run the instruction at 1000:0100 \(a 386 prefix\)' --cpu 286 "$dir/FARREG2.COM"
# Instructions Unicorn cannot translate under LOCK: LOCK CMPSB, ES: LOCK CMP [BX],AX, and
# LOCK BTS AX,AX after a NOP. The 386 refuses each with #UD; the 286 has no BTS, and ignores
# the LOCK of the others, which the board cannot run.
printf '\360\246\315\040' >"$dir/LOCKCMPS.COM"
printf '\046\360\071\007\315\040' >"$dir/LOCKCMP.COM"
printf '\220\360\017\253\300\315\040' >"$dir/LOCKBTS.COM"
expect 126 'the 386 cannot run the instruction at 1000:0100 \(#UD: LOCK before an instruction that cannot be locked\)' "$dir/LOCKCMPS.COM"
expect 126 'the 386 cannot run the instruction at 1000:0100 \(#UD: LOCK' "$dir/LOCKCMP.COM"
expect 126 'the 386 cannot run the instruction at 1000:0101 \(#UD: LOCK' "$dir/LOCKBTS.COM"
expect 126 'the 286 cannot run the instruction at 1000:0101 \(a 0Fh opcode\)' --cpu 286 "$dir/LOCKBTS.COM"
expect 123 '^board: the CPU emulator failed: it cannot translate the instruction at 1000:0100, whose LOCK the 8086 ignores$' --cpu 8086 "$dir/LOCKCMPS.COM"

# Output: a closed pipe is a write error; a refusal is one line; the summary starts a line.
# The reader is gone before the board writes: perl makes the pipe, closes its read end, and
# runs the board with standard output on the write end.
perl -e 'pipe(my $r, my $w) or die; close $r; open(STDOUT, ">&", $w) or die; exec @ARGV or die' \
    "$board" "$com" /? 2>"$dir/err"
echo $? >"$dir/status"
[ "$(cat "$dir/status")" = 125 ] && grep -q "^board: cannot write the program's output: Broken pipe$" "$dir/err" ||
    { echo "board | true: status $(cat "$dir/status"):"; cat "$dir/err"; fail=1; }
"$board" "$dir/EMPTY.COM" 2>"$dir/err"
[ "$(wc -l <"$dir/err")" -eq 1 ] || { echo "a refusal in more than one line:"; cat "$dir/err"; fail=1; }
expect 125 'unknown option --fast' --fast "$com"
grep -q '^usage: board' "$dir/err" || { echo "a bad option without the usage"; fail=1; }
for h in --help -h; do
    "$board" $h >"$dir/out" 2>&1 && grep -q '^usage: board' "$dir/out" && grep -q '^  --line TEXT  ' "$dir/out" &&
        grep -q '^  124  .*the instruction limit' "$dir/out" || { echo "$h:"; cat "$dir/out"; fail=1; }
done

# The command line GNU's way: --opt=VALUE, each option once, a value that is missing or is the
# program, a misspelt option; a board option after the program is the program's, with a word.
expect 1 'register 11h 00h' --cpu=286 "$com"
expect 124 '^board: no errorlevel, .*, 1 instruction$' --limit=1 "$com"
expect 125 '^board: --trace is given twice$' --trace --trace "$com"
expect 125 '^board: --trace takes no value$' --trace=yes "$com"
expect 125 '^board: unknown option --trac; did you mean --trace\?$' --trac "$com"
expect 125 '^board: --rom needs a value: FILE$' --rom
expect 125 '^board: --rom needs a value \(FILE\) before the program .*UNMIRROR.COM$' --rom "$com"
expect 125 '^board: --ctrlc takes a count of int 21h calls from 1, or none, not x$' --ctrlc=x "$com"
expect 125 '^board: --ctrlc= needs a count after the =, or give --ctrlc alone$' --ctrlc= "$com"
# An optional value is given after =: a word after --ctrlc is the program.
expect 125 '^board: cannot read 5: ' --ctrlc 5
expect 0 'errorlevel 0' --ctrlc "$com"
expect 1 "^board: --rom after the program is its argument; put the board's options before UNMIRROR.SYS$" "$sys" --rom MYROM.BIN
expect 1 "^board: -h after the program is its argument" "$com" -h
printf 'MZ\220\220\315\040' >"$dir/TOOL.EXE"
expect 125 '^board: .*/TOOL.EXE is an .EXE \(MZ header\); the board runs .COM programs and .SYS drivers$' "$dir/TOOL.EXE"
printf '\177ELF\001\001\001' >"$dir/TOOL.COM"
expect 125 "^board: .*/TOOL.COM is an ELF file \\(7Fh 'ELF'\\), a program for Linux; the board runs .COM programs and .SYS drivers$" "$dir/TOOL.COM"
"$board" --version >"$dir/out" 2>&1 && grep -qE '^board [0-9]+\.[0-9]+, the emulated PS/2 Model 25' "$dir/out" ||
    { echo "--version:"; cat "$dir/out"; fail=1; }

# A driver stopped inside INIT gave DOS nothing: no status, units, break or size.
expect 124 '^board: driver did not return from INIT, stack 0 bytes of DOS.s, 0 of its own, E000-EFFF mirrored, register 11h 00h, 1 instruction$' --limit 1 "$sys"
# --line is taken as given, with a word, where it holds what DOS would not hand a driver.
expect 1 '^board: --line without a line end: driver status 0100h' --line 'C:\UNMIRROR.SYS' "$sys"
grep -qx 'board: --line has no line end (\\r or \\n), which DOS always hands a driver: taken as given' "$dir/err" ||
    { echo "--line without a line end: no warning"; cat "$dir/err"; fail=1; }
expect 0 '^board: --line with DEVICE=: driver status 0100h' --line 'device=C:\UNMIRROR.SYS\r\n' "$sys"
grep -qx 'board: --line starts with DEVICE=, which DOS does not hand a driver: taken as given' "$dir/err" ||
    { echo "--line with DEVICE=: no warning"; cat "$dir/err"; fail=1; }
# JMP FFFF:0000, as a program that restarts the machine does.
printf '\352\000\000\377\377' >"$dir/RESET.COM"
expect 126 '^board: the program restarted the machine: its code reached FFFF:0000, where a reset starts the CPU$' "$dir/RESET.COM"

# What the board sees in a ROM file: where the name lies, in any case, or that it is not there;
# a size that is no whole number of 64 KiB, and which 64 KiB it maps.
head -c 65536 /dev/zero >"$dir/none.rom"
expect 1 '^board: ROM: no "QUADTEL", in any letter case, in F000:0000-1000$' --rom "$dir/none.rom" "$com"
cp "$dir/none.rom" "$dir/at100.rom"
printf 'QuadTel' | dd of="$dir/at100.rom" bs=1 seek=256 conv=notrunc status=none
expect 0 '^board: ROM: "QUADTEL" at F000:0100: the tool finds it$' --rom "$dir/at100.rom" "$com"
# What the tool makes of a name after the start of one: it does not try that byte again.
for before in Q QUADT; do
    cp "$dir/none.rom" "$dir/after.rom"
    printf '%sQUADTEL' "$before" | dd of="$dir/after.rom" bs=1 seek=256 conv=notrunc status=none
    at=$(printf '%04X' $((256 + ${#before})))
    expect 1 "^board: ROM: \"QUADTEL\" at F000:$at: the tool misses it: its \"Q\" breaks off the match the tool began at F000:0100, and the tool goes on after that byte\$" --rom "$dir/after.rom" "$com"
done
{ cat "$dir/at100.rom"; printf x; } >"$dir/trailing.rom"
expect 0 '^board: .*trailing.rom is 65537 bytes, not a whole number of 64 KiB: the board maps its last 64 KiB, from byte 1 on, at F0000h; the file may carry a header or a trailing byte$' --rom "$dir/trailing.rom" "$com"
grep -q '"QUADTEL" at F000:00FF: the tool finds it$' "$dir/err" || { echo "trailing.rom: the name not at F000:00FF"; cat "$dir/err"; fail=1; }
cp "$dir/none.rom" "$dir/edge.rom"
printf 'quadtel' | dd of="$dir/edge.rom" bs=1 seek=4090 conv=notrunc status=none
expect 0 '"QUADTEL" at F000:0FFA: the tool finds it$' --rom "$dir/edge.rom" "$com"
cp "$dir/none.rom" "$dir/past.rom"
printf 'QUADTEL' | dd of="$dir/past.rom" bs=1 seek=4091 conv=notrunc status=none
expect 1 '"QUADTEL" at F000:0FFB: the tool misses it: it reaches past F000:1000, the last byte the tool reads$' --rom "$dir/past.rom" "$com"
# MOV AH,40h; MOV BX,2; MOV CX,3; MOV DX,010Fh; INT 21h; INT 20h; "abc"
printf '\264\100\273\002\000\271\003\000\272\017\001\315\041\315\040abc' >"$dir/ERR.COM"
expect 0 '^board: errorlevel 0' "$dir/ERR.COM"
[ "$(head -n 1 "$dir/err")" = abc ] || { echo "ERR.COM: the summary glued to the program's stderr:"; cat "$dir/err"; fail=1; }
# Standard output and error to one pipe or file: the explanation's last line is ended before
# the summary; to two places, standard output is the program's own, byte for byte.
"$board" "$com" /? 2>&1 | tail -n 2 | head -n 1 | grep -qx 'System not updated.' ||
    { echo "one pipe: the summary glued to the program's output"; fail=1; }
"$board" "$com" /? >"$dir/both" 2>&1
grep -qx 'System not updated.' "$dir/both" || { echo "one file: the summary glued to the program's output"; fail=1; }
"$board" "$com" /? >"$dir/out" 2>"$dir/err"
[ "$(tail -c 19 "$dir/out")" = 'System not updated.' ] ||
    { echo "two places: standard output is not the program's own"; fail=1; }
head -c 14 "$sys" >"$dir/SHORT.SYS"
expect 125 '^board: .*/SHORT.SYS is 14 bytes; a driver is a device header of 18 bytes and its code, within 64 KiB$' "$dir/SHORT.SYS"
# Messages that say what was wrong with the value, and where an option does not apply.
expect 125 '^board: --dos takes freedos, edrdos, msdos2, msdos4 or msdos5, not an empty value$' --dos '' "$com"
expect 125 '^board: --rom needs a file name$' --rom= "$com"
expect 125 '^board: --endmem is for a driver \(a .SYS file\)$' --endmem 9FC0:0000 "$com"
expect 125 '^board: --ticks takes a count of instructions from 0 \(no ticks\) to 1000000, not 1000001$' --ticks 1000001 "$com"
# A write to E000-EFFF with the mirror off: MOV AX,E000h; MOV ES,AX; MOV ES:[0],AX; INT 20h.
printf '\270\000\340\216\300\046\243\000\000\315\040' >"$dir/E000.COM"
expect 0 ', 1 write to E000-EFFF, where nothing answers$' --reg11 40 "$dir/E000.COM"
expect 0 ', 1 write to ROM ignored$' "$dir/E000.COM"

# Every errorlevel is the board's exit status, the board's own 123-127 among them, which the
# summary tells apart: MOV AX,4Cxxh; INT 21h.
n=0
while [ $n -le 255 ]; do
    printf "\270\\$(printf %03o $n)\114\315\041" >"$dir/CODE.COM"
    "$board" "$dir/CODE.COM" 2>"$dir/err"
    got=$?
    [ $got -eq $n ] && grep -q "^board: errorlevel $n," "$dir/err" || { echo "errorlevel $n: status $got"; cat "$dir/err"; fail=1; }
    n=$((n + 1))
done
# A ^C that never came, one that ended the program: MOV AH,02h; MOV DL,41h; INT 21h, three
# times; MOV AX,4C00h; INT 21h.
printf '\264\002\262\101\315\041\315\041\315\041\270\000\114\315\041' >"$dir/THREE.COM"
expect 0 '^board: errorlevel 0, no \^C: the program ended after 4 calls, before call 500, E000' --ctrlc=500 "$dir/THREE.COM"
expect 0 '^board: errorlevel 0, ended by \^C at call 2 through DOS.s INT 23h handler, E000' --ctrlc=2 "$dir/THREE.COM"
expect 0 '^board: errorlevel 0, ended by \^C at call 1 through DOS.s INT 23h handler, E000' --ctrlc --break "$dir/THREE.COM"
# Why a ^C never came, and what took one: with BREAK off DOS looks only at console calls, which
# UNMIRROR.COM does not make; with BREAK on its own INT 23h takes the ^C at its exit.
expect 0 '^board: errorlevel 0, no \^C: BREAK is off, so DOS looks for one only at console calls, and the program made none from call 1 on, E000' --ctrlc "$com"
expect 0 '^board: errorlevel 0, \^C at call 1 taken by the program.s own INT 23h handler, E000' --ctrlc --break "$com"
expect 0 '^board: driver status 0100h, .*, \^C at call 1 ignored by the IRET at INT 23h during CONFIG.SYS, E000' --ctrlc --break "$sys"
# -- ends the board's options; a value that starts with - is the option's to refuse.
expect 0 '^board: errorlevel 0, E000' -- "$dir/THREE.COM"
expect 0 '^board: errorlevel 0, E000' --trace -- "$dir/THREE.COM"
expect 125 '^board: --ctrlc takes a count of int 21h calls from 1, or none, not -1$' --ctrlc=-1 "$dir/THREE.COM"
expect 125 '^board: --ticks takes a count of instructions' --ticks -3 "$dir/THREE.COM"
# STI; HLT; MOV AX,4C05h; INT 21h: the next tick wakes the CPU; with no ticks nothing does.
printf '\373\364\270\005\114\315\041' >"$dir/HLT.COM"
expect 5 '^board: errorlevel 5, E000-EFFF mirrored, register 11h 00h, 4 instructions$' "$dir/HLT.COM"
expect 126 '^board: crash: HLT at 1000:0101, with no timer ticks: nothing wakes the CPU$' --ticks 0 "$dir/HLT.COM"

# A signal that ends the board ends its run's child with it: SIGTERM says so and leaves 143;
# SIGKILL, which the board cannot answer, leaves no child running either. JMP $ for ever.
printf '\353\376' >"$dir/SPIN.COM"
for sig in TERM KILL; do
    "$board" --limit 4000000000 "$dir/SPIN.COM" 2>"$dir/err" &
    pid=$!
    # Until the child runs: the board's parent has forked it.
    for _ in $(seq 100); do pgrep -P $pid >/dev/null && break; sleep 0.05; done
    kill -$sig $pid
    wait $pid
    status=$?
    for _ in $(seq 100); do pgrep -f "$dir/SPIN.COM" >/dev/null || break; sleep 0.05; done
    pgrep -f "$dir/SPIN.COM" >/dev/null && { echo "SIG$sig: the board's child outlived it"; pkill -KILL -f "$dir/SPIN.COM"; fail=1; }
    if [ $sig = TERM ]; then
        [ $status -eq 143 ] && grep -qx 'board: ended by SIGTERM, the run cut short' "$dir/err" ||
            { echo "SIGTERM: status $status:"; cat "$dir/err"; fail=1; }
    fi
done
exit $fail
