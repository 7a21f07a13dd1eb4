// What a run leaves as every layer sees it, the CPU's among them: how it ended and why, what it
// wrote, what it counted, and where it stands while it goes on. The layers above add their own
// (board.h's run: a driver's INIT, DOS's ^C, a booted machine's screen and disk).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct uc_struct; // Unicorn's engine, uc_engine

namespace board {

enum class cpu { i8086, i286, i386 };

struct portaccess {
    bool out;
    std::uint16_t port;
    std::uint32_t value;
    int size; // bytes
    bool operator==(const portaccess &) const = default;
};

// Where a run stands, which the CPU keeps at every instruction for whoever watches the run from
// outside: the host's parent process, and its handler of the emulator's abort.
struct progress {
    std::uint64_t instructions = 0;
    std::uint16_t cs = 0, ip = 0;
    ::uc_struct *engine = nullptr; // the CPU emulator, in the process that runs it
    cpu type = cpu::i386;
};

// How a run ended. Only exited is the program's own doing; for a driver it means INIT
// returned and kept its contract with DOS. refused: the board would not run the input;
// failed: the CPU emulator itself died.
enum class ending { exited, crashed, unprovided, limit, refused, failed };

struct outcome {
    ending how = ending::crashed;
    int errorlevel = 0;
    std::string message; // why it did not exit, or broke the driver contract
    std::string out;     // written to standard output
    std::string err;     // written to handle 2
    std::vector<portaccess> trace; // the accesses to the ports a part traces (the chipset's), in order
    std::map<std::uint16_t, std::array<std::uint32_t, 2>> portuse; // every other port's reads and writes
    std::uint64_t instructions = 0;
    bool freed = false;  // register 11h was written and E000-EFFF is free
    std::uint32_t romwrites = 0;  // writes to the ROM or its mirror, which go nowhere
    std::uint32_t freewrites = 0; // writes to E0000h-EFFFFh with the mirror off: nothing answers there
    std::uint32_t openreads = 0;  // reads where nothing answers on the bus, which give FFh
    std::uint32_t openwrites = 0; // and writes there, which go nowhere
    std::uint32_t otherports = 0; // accesses to ports the board does not model
    std::uint32_t untraced = 0;   // traced ports' accesses past the trace's cap
    bool operator==(const outcome &) const = default;
};

} // namespace board
