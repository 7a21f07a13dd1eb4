// DOS: UNMIRROR.SYS, after sys.S. The arguments come from the CONFIG.SYS line; there is no
// process to end, so quit, like main's return, goes back to sys.S, which restores and returns.
#include "realmode.h"

#include "sys.h"

extern "C" char line[];          // the CONFIG.SYS line, copied by sys.S
extern "C" std::uint16_t mainsp; // SP at sys.S's call of sysinit

void quit(int)
{
    asm volatile("movzwl mainsp, %%esp\n\tjmp initdone" : : : "memory");
    __builtin_unreachable();
}

// The line: the driver's file name as written after DEVICE=, then its arguments. The name ends
// at a blank, a tab or the switch character.
extern "C" void sysinit()
{
    static char name[] = "UNMIRROR";
    // The name, one word for every two bytes of the rest, and the null pointer.
    char *argv[1 + LINESIZE / 2 + 1];

    char *rest = line;
    while (*rest != '\0' && !blank(*rest) && *rest != '/')
        ++rest;
    argv[0] = name;
    main(split(rest, argv, 1), argv);
}
