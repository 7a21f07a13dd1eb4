// Reading the board's input files: regular files only, and never more than it can use.
#pragma once

#include <string>

#include "board.h"

namespace board {

// Reads the regular file at path, of at most limit bytes. Returns false with a message for any
// other file: a directory, a device, a FIFO, one too large, or one that cannot be read.
bool readfile(const std::string &path, std::size_t limit, bytes &data, std::string &error);

} // namespace board
