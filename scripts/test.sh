#!/bin/sh
# Every test, then one line for each group of tests that were skipped, with why: a test skips
# with status 77 after a first line "skipped: WHY", and tests that skip for the same reason are
# told together. The names come from ctest's list of tests that did not run, the reasons from
# its log of each test's output. The status is ctest's own exit status.
# usage: test.sh BUILD JOBS
set -u
build=$1 jobs=$2
out=$(mktemp)
code=$(mktemp)
trap 'rm -f "$out" "$code"' EXIT
# ctest's status, past the pipe into tee, whose status the pipe's would be.
{ ctest --test-dir "$build" --output-on-failure -j "$jobs"; echo $? >"$code"; } | tee "$out"
status=$(cat "$code")
log=$build/Testing/Temporary/LastTest.log
[ -r "$log" ] && sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$out" | awk -v file="$log" '
    BEGIN {
        # The log: "N/M Test: NAME", then its output after a line of dashes below "Output:".
        while ((getline line < file) > 0) {
            if (line ~ /^[0-9]+\/[0-9]+ Test: /) { name = line; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); state = 0 }
            else if (line == "Output:") state = 1
            else if (state == 1) state = 2 # the dashes
            else if (state == 2) { first[name] = line; state = 3 }
        }
    }
    {
        why = first[$0]
        if (why !~ /^skipped: /) why = "skipped: it said not why"
        why = substr(why, 10)
        if (!(why in count)) order[++n] = why
        names[why] = names[why] (count[why]++ ? ", " : "") $0
    }
    END {
        for (i = 1; i <= n; i++) {
            w = order[i]
            printf "%d %s skipped (%s): %s\n", count[w], count[w] == 1 ? "test" : "tests", names[w], w
        }
    }'
exit $status
