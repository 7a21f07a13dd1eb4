// DOS: UNMIRROR.SYS, after sys.S. The arguments come from the CONFIG.SYS line; there is no
// process to end, so quit, like main's return, goes back to sys.S, which restores and returns.
#include "realmode.h"

#include "sys.h"

extern "C" char tail[]; // what follows the driver's name on its line, from sys.S

static_assert(LINESIZE + 2 <= textsize, "the tail's words must fit runmain's argv");

void quit(int)
{
    asm volatile("jmp quitdone");
    __builtin_unreachable();
}

extern "C" void sysinit()
{
    runmain(tail);
}
