// The text screen's bytes, code page 437, as a UTF-8 terminal shows them.
#pragma once

#include <string>

namespace board {

// Each byte as its code page 437 character in UTF-8, but LF, which ends a line of the screen.
std::string cp437utf8(const std::string &text);

} // namespace board
