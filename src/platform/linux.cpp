// Linux on the board: the ROM through /dev/mem, the ports through ioperm. Needs root.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform.h"

#ifndef UNMIRROR_DEVMEM
#define UNMIRROR_DEVMEM "/dev/mem"
#endif

extern "C" const char explanation[];

namespace {

constexpr const char *devmem = UNMIRROR_DEVMEM;

// Nothing was touched: say why on stderr, then end as the tool does when it changes nothing.
[[noreturn]] void fail(const char *what, const char *cause)
{
    std::fprintf(stderr, "unmirror: %s: %s\n", what, cause);
    print(explanation);
    quit(1);
}

// The whole 64 KiB segment the window lies in, read once.
unsigned char segment[0x10000];
int loaded = -1;

void load(std::uint16_t seg)
{
    char cause[256];
    const int fd = open(devmem, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::snprintf(cause, sizeof cause, "%s: %s", devmem, std::strerror(errno));
        fail("cannot read the system ROM", cause);
    }
    const ssize_t got = pread(fd, segment, sizeof segment, off_t{seg} * 16);
    const int error = errno;
    close(fd);
    if (got != static_cast<ssize_t>(sizeof segment)) {
        std::snprintf(cause, sizeof cause, "%s: %s", devmem, got < 0 ? std::strerror(error) : "short read");
        fail("cannot read the system ROM", cause);
    }
    loaded = seg;
}

// Ports 22h-24h, asked for before the first access to any of them.
void ports()
{
    static bool granted = false;
    if (!granted && syscall(SYS_ioperm, 0x22UL, 3UL, 1) != 0)
        fail("cannot reach ports 22h-24h", std::strerror(errno));
    granted = true;
}

} // namespace

void farseg(std::uint16_t seg)
{
    if (loaded != seg)
        load(seg);
}

std::uint8_t rdfar8(std::uint16_t off)
{
    return segment[off];
}

std::uint8_t inb(std::uint16_t port)
{
    ports();
    std::uint8_t v;
    asm volatile("inb %w1, %0" : "=a"(v) : "Nd"(port));
    return v;
}

void outb(std::uint8_t value, std::uint16_t port)
{
    ports();
    asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}

void print(const char *text)
{
    std::fputs(text, stdout);
}

void quit(int status)
{
    std::exit(status);
}
