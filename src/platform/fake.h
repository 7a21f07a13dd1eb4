// The machine the unit tests run the tool on: real-mode memory, the board's chipset behind
// ports 22h/24h, and the process's output and exit.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace fake {

struct portaccess {
    bool out;
    std::uint16_t port;
    std::uint8_t value;
    bool operator==(const portaccess &) const = default;
};

// Thrown by quit(), so a test gets control back.
struct exitcall {
    int status;
};

extern std::vector<std::uint8_t> memory;        // 1 MiB, indexed by physical address
extern std::vector<std::uint32_t> reads;        // physical address of each byte read, in order
extern std::array<std::uint8_t, 256> registers; // the chipset's register file
extern std::vector<portaccess> trace;           // every port access, in order
extern std::string output;                      // all that was printed

// Clears everything: memory to zero, registers to zero, no reads, accesses or output.
void reset();

} // namespace fake
