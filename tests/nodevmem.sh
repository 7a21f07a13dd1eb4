#!/bin/sh
# The Linux build where the ROM cannot be read: the explanation on stdout, the cause on stderr,
# status 1. (It never reaches the ports: it stops at the first ROM read.)
set -u
tool=$1 expected=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$tool" >"$dir/out" 2>"$dir/err"
status=$?
tr -d '\r' <"$expected" >"$dir/want"
fail=0
[ "$status" -eq 1 ] || { echo "status $status, want 1"; fail=1; }
cmp -s "$dir/out" "$dir/want" || { echo "stdout is not the explanation:"; cat "$dir/out"; fail=1; }
want="unmirror: cannot read the system ROM: /nonexistent/mem: No such file or directory"
[ "$(cat "$dir/err")" = "$want" ] || { echo "stderr: $(cat "$dir/err")"; fail=1; }
exit $fail
