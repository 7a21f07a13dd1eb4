#!/bin/sh
# The READMEs' DOS examples work as printed: README.md and the floppies' README.TXT show the same
# CONFIG.SYS lines and the same AUTOEXEC.BAT lines, and those lines, run in DOSBox (a BIOS
# without the vendor name) from C:\UTIL\UNMIRROR.COM after @ECHO OFF, end the screen with the
# lines the READMEs say they do.
# usage: readme.sh README.md README.TXT UNMIRROR.COM
set -u
md=$1 txt=$2 com=$3
. "$(dirname "$0")/../lib.sh"

# block FILE PATTERN: the first block of lines indented by four blanks that holds a line
# matching PATTERN, without the indent.
block() {
    awk -v pattern="$2" '
        /^    / { b = b substr($0, 5) "\n"; if ($0 ~ pattern) hit = 1; next }
        { if (hit) { printf "%s", b; exit } b = ""; hit = 0 }
        END { if (hit) printf "%s", b }' "$1"
}
# shown FILE: the indented block after the line that ends "the screen then ends:".
shown() {
    awk '/the screen then ends:$/ { on = 1; next } on && /^    / { print substr($0, 5); got = 1; next } got { exit }' "$1"
}

for what in 'DEVICE=.*HIMEM' 'IF ERRORLEVEL'; do
    block "$md" "$what" >"$dir/md"
    block "$txt" "$what" >"$dir/txt"
    [ -s "$dir/md" ] || bad "README.md: no example with $what"
    cmp -s "$dir/md" "$dir/txt" || { bad "the READMEs' examples with $what differ:"; diff "$dir/md" "$dir/txt"; }
done
shown "$md" >"$dir/md.screen"
shown "$txt" >"$dir/txt.screen"
[ -s "$dir/md.screen" ] || bad "README.md: no lines after \"the screen then ends:\""
cmp -s "$dir/md.screen" "$dir/txt.screen" || { bad "the READMEs show different screens:"; diff "$dir/md.screen" "$dir/txt.screen"; }

# The AUTOEXEC.BAT lines as printed, in DOSBox, their screen into a file.
mkdir -p "$dir/dos/UTIL"
cp "$com" "$dir/dos/UTIL/UNMIRROR.COM"
{ echo '@ECHO OFF'; block "$md" 'IF ERRORLEVEL'; } | sed 's/$/\r/' >"$dir/dos/EXAMPLE.BAT"
printf '%s\r\n' '@ECHO OFF' 'COMMAND /C EXAMPLE.BAT > SCREEN.TXT' >"$dir/dos/RUN.BAT"
"$(dirname "$0")/run.sh" "$dir/dos" || bad "DOSBox did not run the example"
n=$(wc -l <"$dir/md.screen")
tr -d '\r' <"$dir/dos/SCREEN.TXT" | tail -n "$n" >"$dir/screen"
cmp -s "$dir/screen" "$dir/md.screen" ||
    { bad "the example's screen ends otherwise than the READMEs say (< README, > DOSBox):"; diff "$dir/md.screen" "$dir/screen"; }
[ $fail -eq 0 ] && echo "the READMEs' CONFIG.SYS and AUTOEXEC.BAT examples agree, and the batch lines end the screen as they say"
exit $fail
