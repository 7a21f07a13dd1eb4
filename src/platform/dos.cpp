// DOS: UNMIRROR.COM, after crt0.S. The arguments come from the command tail, the end is int 21h
// function 4Ch.
#include "realmode.h"

extern "C" char psp[256]; // offset 0 of a .COM's own segment

void quit(int status)
{
    asm volatile("int $0x21" : : "a"(0x4c00 | (status & 0xff)));
    __builtin_unreachable();
}

// The command tail: its length at PSP 80h, then the text, ended by a CR.
extern "C" [[noreturn]] void dosmain()
{
    constexpr int tailsize = 126; // 126 and the CR fill the PSP
    const std::uint8_t length = static_cast<std::uint8_t>(psp[0x80]);
    char *tail = psp + 0x81;
    char *p = tail;
    char *const end = p + (length < tailsize ? length : tailsize);
    while (p < end && *p != '\r')
        ++p;
    *p = '\0';
    quit(runmain(tail));
}
