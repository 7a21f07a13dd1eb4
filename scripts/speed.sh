#!/bin/sh
# make bench, second part: the board's instructions a second on four loops of just under a
# million instructions, each as a ratio to the registers-only loop of the same run. The loop
# that rewrites the instruction it runs next runs twice: its count must be the same.
set -eu
build=$1
board=$build/board
# run LOOP: "SECONDS INSTRUCTIONS" of one run, timer ticks off
run() {
    start=$(date +%s.%N)
    count=$("$board" --ticks 0 "$build/bench/$1.COM" 2>&1 >/dev/null | sed -n 's/.* \([0-9]*\) instructions$/\1/p')
    end=$(date +%s.%N)
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }') $count"
}
set -- $(run registers)
base=$(awk -v t="$1" -v n="$2" 'BEGIN { print n / t }')
echo "board speed, registers only:         $(awk -v s="$base" 'BEGIN { printf "%.2f M instructions/s", s / 1e6 }')"
for loop in variable rep rewrite; do
    set -- $(run $loop)
    speed=$(awk -v t="$1" -v n="$2" 'BEGIN { print n / t }')
    line=$(awk -v s="$speed" -v b="$base" 'BEGIN { printf "%.2f M instructions/s, ratio %.3f", s / 1e6, s / b }')
    case $loop in
    variable) echo "  a word variable in its paragraph:  $line (goal 0.5)" ;;
    rep) echo "  REP MOVSB:                         $line (goal 0.5)" ;;
    rewrite)
        first=$2
        set -- $(run rewrite)
        echo "  rewriting its next instruction:    $line; $first and $2 instructions in two runs" ;;
    esac
done
