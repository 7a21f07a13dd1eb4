#!/bin/sh
# make fuzz refuses a SECONDS (or FUZZ_SECONDS, its old name) that is no whole number of seconds
# from 1 (libFuzzer would take 0 as "run for ever"), before it installs or builds anything.
set -u
fuzz=$1
. "$(dirname "$0")/../lib.sh"
for seconds in abc 1.5 0 00 -3 ' 5' 1e3; do
    FUZZ_SECONDS=$seconds "$fuzz" "$dir" >"$dir/out" 2>"$dir/err"
    status=$?
    [ $status -eq 2 ] || bad "FUZZ_SECONDS='$seconds': status $status, want 2"
    [ "$(cat "$dir/err")" = "fuzz: FUZZ_SECONDS must be a whole number of seconds from 1, not '$seconds'" ] ||
        bad "FUZZ_SECONDS='$seconds': $(cat "$dir/err")"
    [ -s "$dir/out" ] && bad "FUZZ_SECONDS='$seconds': printed $(cat "$dir/out")"
    SECONDS_=$seconds "$fuzz" "$dir" >"$dir/out" 2>"$dir/err"
    status=$?
    [ $status -eq 2 ] && [ "$(cat "$dir/err")" = "fuzz: SECONDS must be a whole number of seconds from 1, not '$seconds'" ] ||
        bad "SECONDS='$seconds': status $status, $(cat "$dir/err")"
done
exit $fail
