#!/bin/sh
# Runs the built UNMIRROR.COM in DOSBox and shows what it printed and its errorlevel.
set -eu
build=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$build/dos/UNMIRROR.COM" "$dir/"
printf '%s\r\n' '@echo off' 'UNMIRROR.COM > OUT.TXT' 'if errorlevel 1 goto one' 'echo 0>EL.TXT' 'goto end' \
    ':one' 'echo 1>EL.TXT' ':end' >"$dir/RUN.BAT"
"$(dirname "$0")/../tests/dosbox/run.sh" "$dir"
echo "UNMIRROR.COM in DOSBox printed:"
tr -d '\r' <"$dir/OUT.TXT"
echo
echo "errorlevel: $(tr -d '\r\n ' <"$dir/EL.TXT")"
