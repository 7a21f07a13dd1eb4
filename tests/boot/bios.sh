#!/bin/sh
# The board's BIOS on boot sectors of the project's own (tests/boot/sectors.asm), each on a
# 720 KB floppy: what each shows and how its run ends, the refusals of what is no floppy, the
# disk written in memory and saved, never in its file.
# usage: bios.sh BOARD SECTORS
set -u
board=$1 sectors=$2
. "$(dirname "$0")/../lib.sh"

# floppy NAME: the boot sector NAME on a 720 KB disk of zeros, as $dir/NAME.img.
floppy() {
    { cat "$sectors/$1.bin"; head -c $((737280 - 512)) /dev/zero; } >"$dir/$1.img"
}
# expect STATUS STDOUT STDERR-PATTERN KEYS ARGS...: the status, all of standard output, and a
# line of standard error matching the pattern.
expect() {
    want=$1 out=$2 pattern=$3 keys=$4
    shift 4
    printf "$keys" | "$board" "$@" >"$dir/out" 2>"$dir/err"
    got=$?
    if [ "$got" -ne "$want" ] || [ "$(cat "$dir/out")" != "$out" ] || ! grep -qE -e "$pattern" "$dir/err"; then
        echo "board $*: status $got (want $want), output '$(cat "$dir/out")' (want '$out'), stderr:"
        cat "$dir/err"
        fail=1
    fi
}

for s in hello loop offdisk int66 graphics tick hook screen write cursor clock poll scan box irq1 fonts nomode port60; do
    floppy $s
done
waits=', waiting for a key after the input ended, E000-EFFF mirrored, register 11h 00h, [0-9]+ instructions$'

# The keys are standard input's bytes; CR LF is one Enter; reading a key after the last ends the run.
expect 0 "helloab$(printf '\r')x" "^board: booted hello.img$waits" 'ab\r\nx' --boot "$dir/hello.img"
expect 0 'hello' "^board: booted hello.img$waits" '' --boot "$dir/hello.img"
expect 124 '' '^board: stopped after 5000 instructions$' '' --limit 5000 --boot "$dir/loop.img"
# A sector off the track: 04h; a drive with no disk: 80h; both with CF.
expect 0 'E04E80' "$waits" '' --boot "$dir/offdisk.img"
expect 127 '' '^board: int 66h function 12h at 0000:7C08 is not provided$' '' --boot "$dir/int66.img"
expect 0 '' "$waits" '' --boot "$dir/graphics.img"
# The timer counts at 0040:006Ch.
expect 0 'T' "$waits" '' --ticks 1000 --boot "$dir/tick.img"
# A tick due while a program polls the keyboard with IF clear is taken at the BIOS's STI: INT 1Ch runs
# (a tick every 20 instructions, before the 16 polls in a row after which the machine waits).
expect 0 'H' "$waits" '' --ticks 20 --boot "$dir/hook.img"
# The data area after INT 10h's cursor functions: each page's word its own, the shape untouched.
expect 0 '0503 0B0A 1716 0607 1716 ' "$waits" '' --boot "$dir/cursor.img"
# Keys with no byte, as a terminal sends them: Up, Left, Home, Del, PgDn, F1, F5, F12, Alt-Q, then
# Esc alone, Ctrl-\ and a byte past 7Fh; an escape sequence the board does not know ends the run.
expect 0 '4800 4B00 4700 5300 5100 3B00 3F00 8600 1000 011B 2B1C 0082 ' "$waits" \
    '\033[A\033[D\033[H\033[3~\033[6~\033OP\033[15~\033[24~\033q\033\034\202' --boot "$dir/scan.img"
expect 125 '1E61 ' '^board: the input.s bytes 1Bh 5Bh 39h 71h at 1 are an escape sequence the board does not know' \
    'a\033[9q' --boot "$dir/scan.img"
# Keys as a keyboard gives them, one at a time: each a make and a break code (Shift's around B,
# Ctrl's around Ctrl-Break's E0h 46h E0h C6h) through IRQ1, which a program's INT 09h sees
# before the BIOS's; Ctrl-Break's key 0000h, and its INT 1Bh.
expect 0 '1E61 3042 0000 1C0D 001E 009E 002A 0030 00B0 00AA 001D 00E0 0046 00E0 00C6 009D 001C 009C K' "$waits" \
    'aB\033[P\r' --boot "$dir/irq1.img"
# A program that masks IRQ1 and polls the keyboard's ports itself gets each code there, a key
# typed as it polls; the BIOS's read after it waits for a key it can never take, and the run ends.
expect 0 '001E 009E 0030 00B0 001C 009C ' "$waits" 'ab\r' --boot "$dir/port60.img"
# The ROM's fonts where INT 10h AX=1130h says they are, with IBM's glyphs: the 8x8's lower half
# at F000:FA6Eh ('A' 30 78 CC CC FC CC CC 00), its upper half where INT 1Fh points (80h, C with a
# cedilla), the 8x16 ('A' from its third line), 16 lines a character in the text mode.
expect 0 'F000 FA6E 0010 3078 CCCC FCCC CC00 F000 D000 0010 78CC C0CC 7818 0C78 F000 C000 0010 0000 1038 6CC6 C6FE C6C6 C6C6 0000 0000 F000 D000 ' \
    "$waits" '' --boot "$dir/fonts.img"
# A mode the MCGA has not (the VGA's 12h, the EGA's 0Dh) is ignored, and the mode stays 03h.
expect 0 '5003 5003 ' "$waits" '' --boot "$dir/nomode.img"
# --screenshot's path is checked before the run.
expect 125 '' '^board: --screenshot /nonexistent/s.png: cannot be written: No such file or directory$' '' \
    --screenshot /nonexistent/s.png --boot "$dir/nomode.img"
# The clock: none without --clock; with it, its date and time in BCD, a date set read back, and
# the tick count at its time of day (09:30:00 is 622,661 ticks, 0009:8045h).
expect 0 'EEE0000 ' "$waits" '' --boot "$dir/clock.img"
expect 0 '2027 0104 0930 0000 1999 1231 0009 ' "$waits" '' --clock 2027-01-04T09:30:00 --boot "$dir/clock.img"
expect 125 '' '^board: --clock takes a date and time from 1980-01-01T00:00:00 to 2099-12-31T23:59:59, such as 2027-01-04T09:30:00, or now, not 2027-02-29T00:00:00$' '' \
    --clock 2027-02-29T00:00:00 --boot "$dir/clock.img"
expect 125 '' '^board: --clock is for a booted run: give --boot IMAGE$' '' --clock now
# What the machine shows reaches standard output as it waits, while the run goes on: the reader
# of the pipe finds "A" while the board still works and polls the keyboard (to the limit).
"$board" --limit 300000000 --boot "$dir/poll.img" </dev/null 2>/dev/null | {
    head -c 1 >"$dir/first"
    pgrep -f "board --limit 300000000 --boot $dir/poll.img" >/dev/null && echo running >"$dir/still"
    pkill -f "board --limit 300000000 --boot $dir/poll.img"
    cat >/dev/null
}
[ "$(cat "$dir/first")" = A ] && [ -s "$dir/still" ] || bad "the text shown did not reach the pipe while the run went on"
# What a program writes into the screen's memory shows in --screen's 25 lines.
expect 0 "$(printf 'Y\n-- the screen as it ended --\nY\nX')" "$waits" '' --screen --boot "$dir/screen.img"
[ "$(wc -l <"$dir/out")" -eq 27 ] || bad "--screen: not the text shown, a line, and then 25 lines"
expect 0 "$(printf 'Y\nX')" "$waits" '' --screen-only --boot "$dir/screen.img"
[ "$(wc -l <"$dir/out")" -eq 25 ] || bad "--screen-only: not the screen's 25 lines alone"
# Code page 437 as UTF-8 where the locale is UTF-8, its bytes otherwise.
if [ "$(LC_ALL=C.UTF-8 locale charmap 2>/dev/null)" = UTF-8 ]; then # glibc's own UTF-8 locale
    LC_ALL=C.UTF-8 "$board" --screen-only --boot "$dir/box.img" </dev/null 2>/dev/null | head -n 1 >"$dir/utf8"
    [ "$(cat "$dir/utf8")" = "$(printf '\342\225\224Z')" ] || bad "--screen in a UTF-8 locale: $(od -c "$dir/utf8" | head -n 2)"
fi
LC_ALL=C "$board" --screen-only --boot "$dir/box.img" </dev/null 2>/dev/null | head -n 1 >"$dir/bytes"
[ "$(cat "$dir/bytes")" = "$(printf '\311Z')" ] || bad "--screen in the C locale: $(od -c "$dir/bytes" | head -n 2)"

# Writes change the disk in memory; --save keeps it; the image itself stays as it was.
cp "$dir/write.img" "$dir/write.before"
expect 0 '' "$waits" '' --save "$dir/saved.img" --boot "$dir/write.img"
cmp -s "$dir/write.img" "$dir/write.before" || bad "the image file was written"
cmp -s "$sectors/write.bin" "$(dd if="$dir/saved.img" bs=512 skip=1 count=1 status=none of="$dir/sector2"; echo "$dir/sector2")" ||
    bad "--save: sector 2 is not what the boot sector wrote there"
expect 125 '' '^board: --save .*write.img is an image the run reads: the board never writes its input$' '' \
    --save "$dir/write.img" --boot "$dir/write.img"
# Where a disk cannot be kept is said before the run; keys that cannot be read are refused.
expect 125 '' '^board: --save /nonexistent/saved.img: cannot be written: No such file or directory$' '' \
    --save /nonexistent/saved.img --boot "$dir/write.img"
"$board" --boot "$dir/hello.img" <"$dir" >/dev/null 2>"$dir/err"
[ $? -eq 125 ] && grep -qx 'board: cannot read the keys from standard input: Is a directory' "$dir/err" ||
    bad "a directory as standard input: $(cat "$dir/err")"

# What is no floppy: another size, no 55AAh; options that need --boot, or a program, refused.
head -c 1000 /dev/zero >"$dir/small.img"
head -c 737280 /dev/zero >"$dir/blank.img"
expect 125 '' '^board: .*/small.img is 1000 bytes, no floppy image: the board.s drives take a 360 KB \(368640 bytes\), a 720 KB \(737280 bytes\), a 1.2 MB \(1228800 bytes\) or a 1.44 MB \(1474560 bytes\) disk$' '' --boot "$dir/small.img"
expect 125 '' '^board: .*/small.img is 1000 bytes, no floppy image: ' '' --boot "$dir/hello.img" --floppy "$dir/small.img"
# Drive B: needs no boot sector; each kind of disk boots, and its drive is of its kind.
expect 0 'hello' "$waits" '' --boot "$dir/hello.img" --floppy "$dir/blank.img"
for size in 368640 1228800 1474560; do
    { cat "$sectors/hello.bin"; head -c $((size - 512)) /dev/zero; } >"$dir/hello$size.img"
    expect 0 'hello' "$waits" '' --boot "$dir/hello$size.img"
done
expect 125 '' '^board: --save-floppy keeps drive B:.s disk: give --floppy IMAGE$' '' --save-floppy "$dir/b.img" --boot "$dir/hello.img"
expect 125 '' '^board: --save-floppy .*blank.img is an image the run reads: the board never writes its input$' '' \
    --save-floppy "$dir/blank.img" --floppy "$dir/blank.img" --boot "$dir/hello.img"
expect 125 '' '^board: --save-floppy is for a booted run: give --boot IMAGE$' '' --save-floppy "$dir/b.img"
expect 125 '' '^board: .*/blank.img does not boot: its first sector does not end in 55AAh$' '' --boot "$dir/blank.img"
expect 125 '' '^board: --screen is for a booted run: give --boot IMAGE$' '' --screen
expect 125 '' '^board: --boot runs the floppy.s system, no program: nothing may follow the options$' '' \
    --boot "$dir/hello.img" X.COM
expect 125 '' '^board: --line is for a program or a driver, not a booted run$' '' --line 'X\r\n' --boot "$dir/hello.img"
[ $fail -eq 0 ] && echo "the BIOS: keys, the disk's errors, the timer, the screen, the disk saved, and what is no floppy"
exit $fail
