// All the machine the tool sees: far memory, I/O ports, standard output and the end of the run.
// Each platform implements these in a file of its own.
#pragma once

#include <cstdint>

// A real-mode address: the byte lies at seg * 16 + off.
struct farptr {
    std::uint16_t seg;
    std::uint16_t off;
};

// Far reads: farseg selects the segment, rdfar8 reads the byte at an offset within it.
void farseg(std::uint16_t seg);
std::uint8_t rdfar8(std::uint16_t off);

std::uint8_t inb(std::uint16_t port);
void outb(std::uint8_t value, std::uint16_t port);

// Writes text to standard output in text mode.
void print(const char *text);
[[noreturn]] void quit(int status);
