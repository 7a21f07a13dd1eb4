// Reading the board's input files: regular files only, and never more than it can use; what
// the board sees in a ROM file.
#pragma once

#include <optional>
#include <string>

#include "board.h"

namespace board {

// Reads the regular file at path, of at most limit bytes. Returns false with a message for any
// other file: a directory, a device, a FIFO, one too large, or one that cannot be read.
bool readfile(const std::string &path, std::size_t limit, bytes &data, std::string &error);

// A ROM file: 64 KiB, or a larger dump (up to 1 MiB) whose last 64 KiB are the system ROM.
// Returns false with a message for any other file; note says what was taken of a file whose
// size is not a whole number of 64 KiB.
bool loadrom(const std::string &path, bytes &rom, std::string &error, std::string &note);

// Where the vendor name QUADTEL, in any letter case, first starts in F000:0000-F000:1000: the
// board's own search, apart from the tool's. It may reach past F000:1000.
std::optional<std::uint16_t> vendorat(const bytes &rom);
// Where the tool finds the name by its own rule: it reads F000:0000 to F000:1000, and a byte
// that breaks a match is not tried again as the start of the next, so QQUADTEL is missed.
std::optional<std::uint16_t> toolfinds(const bytes &rom);
// Where the match began that the tool has under way when it reaches at, by the same rule: the
// byte at at then breaks it off, and is not tried again. Empty where none is under way there.
std::optional<std::uint16_t> matchbefore(const bytes &rom, std::uint16_t at);

} // namespace board
