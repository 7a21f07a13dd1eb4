/*
 * Stands in for the machine: far reads come from a 1 MiB array, and port 24h reaches whichever
 * register the last write to port 22h chose. Byte reads and port accesses are logged in order,
 * print appends to a string, and quit throws. All state is global and carries over from one run to
 * the next until reset is called.
 */
#include "fake.h"

#include "platform.h"

namespace fake {

std::vector<std::uint8_t> memory(0x100000);
std::vector<std::uint32_t> reads;
std::array<std::uint8_t, 256> registers;
std::vector<portaccess> trace;
std::string output;

namespace {
std::uint8_t index;    // latched by a write to port 22h
std::uint16_t segment; // chosen by farseg
}

void reset()
{
    memory.assign(0x100000, 0);
    reads.clear();
    registers.fill(0);
    trace.clear();
    output.clear();
    index = 0;
    segment = 0;
}

} // namespace fake

void farseg(std::uint16_t seg)
{
    fake::segment = seg;
}

std::uint8_t rdfar8(std::uint16_t off)
{
    // Wraps at 1 MiB: FFFF:0010 gives 100000h, which becomes 0.
    const std::uint32_t address = ((std::uint32_t{fake::segment} << 4) + off) & 0xfffff;
    fake::reads.push_back(address);
    return fake::memory[address];
}

std::uint8_t inb(std::uint16_t port)
{
    const std::uint8_t value = port == 0x24 ? fake::registers[fake::index] : 0xff;
    fake::trace.push_back({false, port, value});
    return value;
}

void outb(std::uint8_t value, std::uint16_t port)
{
    fake::trace.push_back({true, port, value});
    if (port == 0x22)
        fake::index = value;
    else if (port == 0x24)
        fake::registers[fake::index] = value;
}

void print(const char *text)
{
    fake::output += text;
}

void quit(int status)
{
    throw fake::exitcall{status};
}
