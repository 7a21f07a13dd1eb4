#!/bin/sh
# Every test, then one line for each group of tests that were skipped, with why: a test skips
# with status 77 after a first line "skipped: WHY", and tests that skip for the same reason are
# told together. The status is ctest's.
# usage: test.sh BUILD JOBS
set -u
build=$1 jobs=$2
junit=$(realpath -m "$build")/Testing/last.xml
rm -f "$junit"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --output-junit "$junit"
status=$?
[ -r "$junit" ] && awk '
    function unxml(s) {
        gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
        gsub(/&amp;/, "\\&", s)
        return s
    }
    /<testcase / {
        name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
        notrun = /status="notrun"/
    }
    notrun && /<system-out>/ {
        why = $0; sub(/.*<system-out>/, "", why)
        if (why !~ /^skipped: /) why = "skipped: it said not why"
        why = unxml(substr(why, 10))
        if (!(why in count)) order[++n] = why
        names[why] = names[why] (count[why]++ ? ", " : "") name
        notrun = 0
    }
    END {
        for (i = 1; i <= n; i++) {
            w = order[i]
            printf "%d %s skipped (%s): %s\n", count[w], count[w] == 1 ? "test" : "tests", names[w], w
        }
    }' "$junit"
exit $status
