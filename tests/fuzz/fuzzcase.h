// What a fuzz input asks of the board, for the fuzz target and the test that runs its seeds.
// Byte 0: bits 0-1 the CPU, 2 BREAK=ON, 3-4 the ^C's call, 5 a timer tick every 16
// instructions, 6 a driver, 7 its end of memory just past the file. Byte 1: register 11h.
// Then the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board.h"

namespace fuzzcase {

struct input {
    board::machine m;
    board::setup config;
    board::bytes file;
    bool driver = false;
};

constexpr std::uint64_t limit = 20'000; // instructions a fuzz run may take
constexpr std::uint32_t ticks = 16;     // the most frequent timer ticks

inline bool decode(const std::uint8_t *data, std::size_t size, input &c)
{
    if (size < 3)
        return false;
    c.m.rom = board::samplerom();
    // FFh before the reset's JMP FAR (EAh) makes FF /5 with a register operand, which Unicorn
    // aborts on as it translates it (board_fuzz.cpp leaves such inputs out): a program that
    // jumps there, in the ROM or its mirror, would end the fuzzer.
    c.m.rom[0xffef] = 0x90;
    static const board::cpu cpus[] = {board::cpu::i386, board::cpu::i286, board::cpu::i8086, board::cpu::i386};
    c.m.type = cpus[data[0] & 3];
    c.m.registers[board::mirrorreg] = data[1];
    c.config.breakon = (data[0] & 0x04) != 0;
    c.config.ctrlc = (data[0] >> 3) & 3;
    c.config.ticks = (data[0] & 0x20) ? ticks : board::tickperiod;
    c.config.limit = limit;
    c.file.assign(data + 2, data + size);
    c.driver = (data[0] & 0x40) != 0;
    if (c.driver && (data[0] & 0x80))
        c.config.endmem = board::address{static_cast<std::uint16_t>(board::driversegment + (c.file.size() + 15) / 16), 0};
    return true;
}

inline board::run run(input &c)
{
    return c.driver ? board::calldriver(c.m, c.file, "C:\\FUZZ.SYS /X\r\n", c.config) : board::execute(c.m, c.file, {}, c.config);
}

} // namespace fuzzcase
