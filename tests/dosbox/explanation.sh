#!/bin/sh
# UNMIRROR.COM under DOS, output redirected to a file, without and with an argument. DOSBox's
# ROM has no vendor name: both runs must print the explanation and leave errorlevel 1.
# With IMAGE, the program is A:\UNMIRROR.COM on that floppy image, as a user would run it.
# usage: explanation.sh UNMIRROR.COM EXPECTED [IMAGE]
set -eu
com=$1 expected=$2 image=${3:-}
here=$(dirname "$0")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

if [ -n "$image" ]; then
    program='A:\UNMIRROR.COM'
    set -- "imgmount a \"$image\" -t floppy"
else
    program=UNMIRROR.COM
    cp "$com" "$dir/UNMIRROR.COM"
    set --
fi
# Each run's errorlevel goes to a file of its own: ELn.TXT holds zero, one or many.
printf '%s\r\n' '@echo off' \
    "$program > OUT1.TXT" 'call EL.BAT 1' \
    "$program /x file.txt > OUT2.TXT" 'call EL.BAT 2' >"$dir/RUN.BAT"
printf '%s\r\n' 'if errorlevel 2 goto many' 'if errorlevel 1 goto one' 'echo zero>EL%1.TXT' 'goto end' \
    ':one' 'echo one>EL%1.TXT' 'goto end' ':many' 'echo many>EL%1.TXT' ':end' >"$dir/EL.BAT"

"$here/run.sh" "$dir" "$@"

fail=0
for n in 1 2; do
    if ! cmp -s "$dir/OUT$n.TXT" "$expected"; then
        echo "run $n: output differs from the explanation:"
        od -c "$dir/OUT$n.TXT" | head -20
        fail=1
    fi
    level=$(tr -d '\r\n ' <"$dir/EL$n.TXT")
    [ "$level" = one ] || { echo "run $n: errorlevel $level, want one"; fail=1; }
done
exit $fail
