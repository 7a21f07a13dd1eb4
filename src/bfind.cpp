#include "unmirror.h"

std::uint16_t bfind(farptr window, const char *sig, std::uint16_t limit)
{
    std::uint16_t count = 0;
    std::uint16_t pos = 0;
    // sig[count] is NUL exactly when count has reached the length of sig.
    while (sig[count] != '\0') {
        // Fold every byte, letter or not. A byte that breaks a match is not tried again as
        // the start of a new one, so QQUADTEL is missed.
        const std::uint8_t b = rdfar8({window.seg, static_cast<std::uint16_t>(window.off + pos)}) & 0xdf;
        count = b == static_cast<std::uint8_t>(sig[count]) ? count + 1 : 0;
        // The limit is the last offset read; testing it after the read, not pos > limit
        // before it, also ends the scan for limit FFFFh.
        if (pos == limit)
            break;
        ++pos;
    }
    return count;
}
