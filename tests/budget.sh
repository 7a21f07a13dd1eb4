#!/bin/sh
# The figures make bench prints, held to their budgets: sizes and instruction counts on the
# board are the same on every run, so they may gate. No timing.
set -u
bench=$1 build=$2
out=$("$bench" "$build") || { echo "bench failed"; exit 1; }
echo "$out"
# Every "N bytes (budget B)" and "N (target T)" must have N <= B or T.
echo "$out" | awk '
    /\(budget [0-9]+\)/ || /\(target [0-9]+\)/ {
        n = $0; sub(/ *(bytes )?\((budget|target) [0-9]+\).*/, "", n); sub(/.* /, "", n)
        b = $0; sub(/.*\((budget|target) /, "", b); sub(/\).*/, "", b)
        checked++
        if (n + 0 > b + 0) { print "over: " $0; bad = 1 }
    }
    END { if (checked != 6) { print "expected six figures, read " checked; bad = 1 } exit bad }'
