// DOS: UNMIRROR.SYS, after sys.S. The arguments come from the CONFIG.SYS line; there is no
// process to end, so quit, like main's return, goes back to sys.S, which restores and returns.
#include "realmode.h"

extern "C" farptr initline;      // the line after DEVICE=, from the INIT request
extern "C" std::uint16_t mainsp; // SP at sys.S's call of sysinit

namespace {

// Longer than any line a kernel hands over: a DOS path is at most 67 characters.
constexpr std::uint16_t linesize = 128;

bool lineend(char c)
{
    return c == '\r' || c == '\n' || c == '\0';
}

} // namespace

void quit(int)
{
    asm volatile("movzwl mainsp, %%esp\n\tjmp initdone" : : : "memory");
    __builtin_unreachable();
}

// The line: the driver's file name, then its arguments, ended by a CR, an LF or a NUL. The name
// ends at a blank, a tab or the switch character.
extern "C" void sysinit()
{
    static char name[] = "UNMIRROR";
    char line[linesize + 1];
    // The name, one word for every two bytes of the line, its unread rest, the null pointer.
    char *argv[1 + linesize / 2 + 1 + 1];

    farseg(initline.seg);
    std::uint16_t n = 0;
    for (char c; n < linesize && !lineend(c = static_cast<char>(rdfar8(initline.off + n))); ++n)
        line[n] = c;
    line[n] = '\0';
    char *rest = line;
    while (*rest != '\0' && !blank(*rest) && *rest != '/')
        ++rest;
    argv[0] = name;
    int argc = split(rest, argv, 1);
    // A line that does not end within linesize bytes is none a kernel hands over: its unread
    // rest counts as an argument, so nothing is touched.
    if (n == linesize) {
        argv[argc++] = line + n;
        argv[argc] = nullptr;
    }
    main(argc, argv);
}
