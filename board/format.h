// The board's words for numbers and addresses, which every layer's messages use.
#pragma once

#include <cstdint>
#include <string>

#include "board.h"

namespace board {

// SEG:OFF in hex, as DEBUG shows an address.
std::string farhex(std::uint16_t seg, std::uint16_t off);
// A number in hex with its h: hex(0x1f, 2) is "1Fh".
std::string hex(unsigned value, int digits);
const char *cpuname(cpu type); // "386"

} // namespace board
