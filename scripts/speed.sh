#!/bin/sh
# make bench, second part: the board's speed on four loops against its engine's, Unicorn with
# the board's hooks installed and empty (tests/bench/engine.cpp). Each figure is the fastest of
# five rounds: on a machine shared with others, the one least disturbed. Both run each loop ten
# times (the rewriting loop twice). The board's start-up, measured on a 2-byte program's hundred
# runs, is taken off; the engine's fixed cost, some 50 microseconds, is under 1 % of a run.
set -eu
build=$1
board=$build/board
rounds=5
printf '\315\040' >"$build/bench/INT20.COM"
seconds() { # seconds COMMAND...: the wall time it takes
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
fastest() { sort -g | head -n 1; }
count() { "$board" --ticks 0 "$build/bench/$1.COM" 2>&1 >/dev/null | sed -n 's/.* \([0-9]*\) instructions$/\1/p'; }
startup=$(for r in $(seq $rounds); do
    awk -v t="$(seconds "$board" --ticks 0 --runs 100 "$build/bench/INT20.COM")" 'BEGIN { print t / 100 }'
done | fastest)

echo "The board's speed, nanoseconds an instruction (lower is better), the fastest of $rounds rounds:"
printf '  %-34s %8s %8s %8s %8s %8s\n' loop board engine ratio bare block
for loop in registers variable rep rewrite; do
    n=$(count $loop)
    runs=10
    [ $loop = rewrite ] && runs=2 # a second each already
    b=$(for r in $(seq $rounds); do
        total=$(seconds "$board" --ticks 0 --runs $runs "$build/bench/$loop.COM")
        awk -v t="$total" -v s="$startup" -v n="$n" -v r=$runs 'BEGIN { print (t / r - s) / n * 1e9 }'
    done | fastest)
    engine() { # engine HOOKS: its nanoseconds an instruction
        for r in $(seq $rounds); do
            awk -v t="$("$build/bench/engine" "$build/bench/$loop.COM" $runs "$1")" -v n="$n" 'BEGIN { print t / n * 1e9 }'
        done | fastest
    }
    e=$(engine board)
    bare=$(engine none)
    block=$(engine block)
    case $loop in
    registers) what="INC, DEC, LOOPD: registers only" ;;
    variable) what="a word variable in its paragraph" ;;
    rep) what="REP MOVSB" ;;
    rewrite) what="rewriting its next instruction" ;;
    esac
    awk -v w="$what" -v b="$b" -v e="$e" -v x="$bare" -v k="$block" 'BEGIN { printf "  %-34s %8.1f %8.1f %8.2f %8.2f %8.2f\n", w, b, e, b / e, x, k }'
    [ $loop = registers ] && registers=$b
done
echo "  ratio: the board's time over its engine's with the board's hooks, empty; 1.00 would be no cost of the"
echo "  board's own. bare: the engine with no hooks; block: with one empty block hook, the least an exact"
echo "  count per translated block would cost."

# A BIOS call on a booted board: 200,000 calls of INT 1Ah AH=00h from a boot sector, less the
# same boot with one call; each call with its MOV, DEC and JNZ, three instructions of the program's.
for n in s 1; do
    { cat "$build/bench/bioscall$n.bin"; head -c $((737280 - 512)) /dev/zero; } >"$build/bench/bioscall$n.img"
done
calls=$(for r in $(seq $rounds); do
    t=$(seconds "$board" --boot "$build/bench/bioscalls.img")
    t1=$(seconds "$board" --boot "$build/bench/bioscall1.img")
    awk -v t="$t" -v u="$t1" 'BEGIN { print (t - u) / 199999 * 1e9 }'
done | fastest)
awk -v c="$calls" -v r="$registers" 'BEGIN { printf "A BIOS call (INT 1Ah AH=00h, with its MOV, DEC and JNZ): %.0f ns, %.1f times the register loop'"'"'s %.1f ns an instruction.\n", c, c / r, r }'

# The rewriting loop's count is the same from run to run.
first=$(count rewrite) second=$(count rewrite)
[ "$first" = "$second" ] && echo "The rewriting loop: $first instructions in each of two runs." ||
    { echo "The rewriting loop: $first and $second instructions in two runs, which must agree." >&2; exit 1; }
