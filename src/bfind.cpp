#include "unmirror.h"

std::uint16_t bfind(farptr window, const char *sig, std::uint16_t limit)
{
    if (sig[0] == '\0')
        return 0;
    farseg(window.seg);
    unsigned count = 0;
    for (std::uint16_t pos = 0;; ++pos) {
        // Fold every byte, letter or not. A byte that breaks a match is not tried again as
        // the start of a new one, so QQUADTEL is missed.
        const std::uint8_t b = rdfar8(static_cast<std::uint16_t>(window.off + pos)) & 0xdf;
        if (b != static_cast<std::uint8_t>(sig[count]))
            count = 0;
        else if (sig[++count] == '\0')
            break;
        // The limit is the last offset read; testing it after the read, not pos > limit
        // before it, also ends the scan for limit FFFFh.
        if (pos == limit)
            break;
    }
    return static_cast<std::uint16_t>(count);
}
