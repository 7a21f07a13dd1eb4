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

# The board against its engine: nanoseconds an instruction, the board's over 10 runs of one
# invocation (2 of the rewriting loop, which is slow in the engine itself) with its start-up
# taken off (a 2-byte program's as many runs), beside the engine's own with the board's hooks
# installed and empty (tests/bench/engine.cpp), and their ratio.
printf '\315\040' >"$build/bench/INT20.COM"
seconds() { # seconds COMMAND...: the wall time it takes
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
echo "board against its engine (Unicorn with the board's hooks, empty), ns an instruction:"
for loop in registers variable rep rewrite; do
    runs=10
    [ $loop = rewrite ] && runs=2
    empty=$(seconds "$board" --ticks 0 --runs $runs "$build/bench/INT20.COM")
    count=$("$board" --ticks 0 "$build/bench/$loop.COM" 2>&1 >/dev/null | sed -n 's/.* \([0-9]*\) instructions$/\1/p')
    total=$(seconds "$board" --ticks 0 --runs $runs "$build/bench/$loop.COM")
    engine=$("$build/bench/engine" "$build/bench/$loop.COM" $runs)
    awk -v loop="$loop" -v n="$count" -v t="$total" -v e="$empty" -v r="$runs" -v g="$engine" 'BEGIN {
        board = (t - e) / r / n * 1e9; own = g / n * 1e9
        printf "  %-10s board %7.1f  engine %6.1f  ratio %.3f (goal 0.333)\n", loop, board, own, own / board }'
done
