#!/bin/sh
# The Linux build where the ROM cannot be read: the explanation on stdout, ended by a line feed
# as a Unix text is, the cause on stderr, status 1 (it never reaches the ports: it stops at the
# first ROM read). Given an argument it only explains: no word about /dev/mem.
set -u
tool=$1 expected=$2
. "$(dirname "$0")/lib.sh"

{ tr -d '\r' <"$expected"; echo; } >"$dir/want"
while IFS='|' read -r args err; do
    # shellcheck disable=SC2086 # the arguments are words
    "$tool" $args >"$dir/out" 2>"$dir/err"
    status=$?
    [ "$status" -eq 1 ] || bad "'$args': status $status, want 1"
    cmp -s "$dir/out" "$dir/want" || { bad "'$args': stdout is not the explanation and a line feed:"; od -c "$dir/out" | tail -n 3; }
    [ "$(cat "$dir/err")" = "$err" ] || bad "'$args': stderr: $(cat "$dir/err")"
done <<'CASES'
|unmirror: cannot read the system ROM: /nonexistent/mem: No such file or directory
/?|
x y|
CASES
exit $fail
