// The board's words for numbers and addresses, which every layer's messages use.
#include <cstdio>

#include "format.h"

namespace board {

std::string farhex(std::uint16_t seg, std::uint16_t off)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", seg, off);
    return text;
}

std::string hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*Xh", digits, value);
    return text;
}

std::string counted(std::uint64_t n, const std::string &thing)
{
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

const char *cpuname(cpu type)
{
    return type == cpu::i8086 ? "8086" : type == cpu::i286 ? "286" : "386";
}

} // namespace board
