// Pictures as PNG files, through libpng (Debian's libpng-dev).
#pragma once

#include <string>

#include "board.h"

namespace board {

// Writes p to path as an 8-bit RGB PNG; returns why it could not, or empty.
std::string writepng(const std::string &path, const picture &p);

} // namespace board
