// The tool's two pieces of work: finding the board's BIOS and switching off its ROM mirror.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Matches sig against the bytes at window + 0 .. window + limit (limit inclusive, offsets wrap
// within the window's segment), each byte folded to uppercase. Returns how many bytes of sig
// matched: its length on a whole match, otherwise the partial match left at the limit.
std::uint16_t bfind(farptr window, const char *sig, std::uint16_t limit);

// Sets bit 6 of the board's register 11h, which frees E000-EFFF until the next restart.
void unmirror();
