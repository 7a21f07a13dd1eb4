/*
 * Selects the register again before each data access and ORs in one bit, leaving the other seven
 * as read.
 */
#include "unmirror.h"

namespace {
constexpr std::uint16_t indexport = 0x22;
constexpr std::uint16_t dataport = 0x24;
constexpr std::uint8_t mirrorreg = 0x11;
constexpr std::uint8_t mirroroff = 0x40;
}

void unmirror()
{
    outb(mirrorreg, indexport);
    const std::uint8_t value = inb(dataport) | mirroroff;
    outb(mirrorreg, indexport);
    outb(value, dataport);
}
