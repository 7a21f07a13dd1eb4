#!/bin/sh
# The Linux form's instructions, read back with objdump: none that a 386 lacks (the 486's and
# later ones, MMX and SSE), and none of the x87's, since the 386SLC has no FPU. Names the first.
set -u
binary=$1
objdump -d --no-show-raw-insn "$binary" | awk '
    /^ *[0-9a-f]+:\t/ {
        line = $0
        sub(/^ *[0-9a-f]+:\t/, "", line)
        split(line, word, /[ \t]+/)
        m = word[1]
        if (m ~ /^(rep|repz|repnz|repe|repne|lock|data16|addr16|addr32|cs|ds|es|ss|fs|gs)$/) m = word[2]
        why = ""
        if (m ~ /^f/) why = "an x87 instruction"
        else if (m ~ /^(cmpxchg|cmpxchg8b|xadd|bswap|invd|wbinvd|invlpg|cpuid|rdtsc|rdtscp|rdmsr|wrmsr|rdpmc|rsm|ud2|ud0|ud1|cmov|endbr|sysenter|sysexit|syscall|sysret|emms|femms|lfence|mfence|sfence|clflush|prefetch|movnti|pause|popcnt|lzcnt|tzcnt|movbe|crc32|nopl|nopw|monitor|mwait|xgetbv|xsave|xrstor|rdrand|rdseed|rdpid|ptwrite|pdep|pext|andn|bextr|blsi|blsr|shlx|shrx|sarx|rorx|mulx|adcx|adox)/) why = "an instruction of the 486 or later"
        else if (line ~ /%(x|y|z)?mm[0-9]/ || m ~ /^(p|v)/ && m !~ /^(push|pop|pusha|popa|pushf|popf|pushl|popl|pushw|popw|pushal|popal|pushfl|popfl|verr|verw)$/) why = "an MMX, SSE or AVX instruction"
        if (why != "") {
            printf "%s: %s at %s\n", why, m, $1
            bad = 1
            exit
        }
        n++
    }
    END {
        if (bad) exit 1
        if (n == 0) { print "no instructions read"; exit 1 }
        printf "%d instructions, all of the 386, none of the x87\n", n
    }'
