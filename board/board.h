// A PS/2 Model 25 with the 386SLC upgrade board, as far as a DOS .COM program can tell: the CPU
// (on Unicorn), 640 KiB of RAM, the system ROM and its mirror at E0000h, the board's chipset
// behind ports 22h/24h, and the few DOS services a small tool calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace board {

enum class cpu { i8086, i286, i386 };

constexpr std::size_t romsize = 0x10000;
constexpr std::uint16_t indexport = 0x22;
constexpr std::uint16_t dataport = 0x24;
constexpr std::uint8_t mirrorreg = 0x11;
constexpr std::uint8_t mirroroff = 0x40;      // bit 6 of register 11h set: E000-EFFF is free
constexpr std::uint16_t pspsegment = 0x1000;  // where the program is loaded
constexpr std::uint64_t instructionlimit = 10'000'000;

struct portaccess {
    bool out;
    std::uint16_t port;
    std::uint32_t value;
    int size; // bytes
    bool operator==(const portaccess &) const = default;
};

// What stays from one run to the next: the hardware.
struct machine {
    std::vector<std::uint8_t> rom = std::vector<std::uint8_t>(romsize, 0xff); // F0000h-FFFFFh
    cpu type = cpu::i386;
    std::array<std::uint8_t, 256> registers{}; // the chipset's register file
    std::uint8_t index = 0;                    // latched by a write to port 22h
};

// How a run ended. Only exited is the program's own doing.
enum class ending { exited, crashed, unprovided, limit };

struct run {
    ending how = ending::crashed;
    int errorlevel = 0;
    std::string message; // why it did not exit
    std::string out;     // written to handle 1
    std::string err;     // written to handle 2
    std::vector<portaccess> trace;
    std::uint64_t instructions = 0;
};

// Loads program at the PSP's segment, offset 100h, with the command tail built from args, and
// runs it to its end.
run execute(machine &m, const std::vector<std::uint8_t> &program, const std::vector<std::string> &args);

bool mirrored(const machine &m);

// The PSP's command tail as COMMAND.COM builds it: length, text, CR.
std::vector<std::uint8_t> commandtail(const std::vector<std::string> &args);

// A ROM file: 64 KiB, or a larger dump (up to 1 MiB) whose last 64 KiB are the system ROM.
// Returns false with a message for any other file.
bool loadrom(const std::string &path, std::vector<std::uint8_t> &rom, std::string &error);

// The built-in ROM: a BIOS banner with the vendor name in mixed case near its start.
std::vector<std::uint8_t> samplerom();

} // namespace board
