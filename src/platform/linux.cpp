// Linux on the board, i386 and later, with no C library: the ROM through /dev/mem, the ports
// through ioperm, each system call through int 80h. Needs root, except to explain: given an
// argument the tool only prints, so its scan reads zeros, not /dev/mem, and a user who asked for
// the text gets no error about memory it did not need.
#include "platform.h"

#ifndef UNMIRROR_DEVMEM
#define UNMIRROR_DEVMEM "/dev/mem"
#endif

extern "C" const char explanation[];
int main(int argc, char **argv);

namespace {

constexpr const char *devmem = UNMIRROR_DEVMEM;

// The i386 system calls, as old as Linux 1.0: numbers, and a negative result is -errno.
enum : long { sysexit = 1, sysread = 3, syswrite = 4, sysopen = 5, sysclose = 6, syslseek = 19, sysioperm = 101 };
constexpr long eintr = 4;

long syscall3(long number, long a, long b, long c)
{
    long result;
    asm volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c) : "memory");
    return result;
}

// What strerror would say, for the errors these calls can meet.
const char *cause(long error)
{
    switch (error) {
    case 1: return "Operation not permitted";
    case 2: return "No such file or directory";
    case 5: return "Input/output error";
    case 6: return "No such device or address";
    case 12: return "Cannot allocate memory";
    case 13: return "Permission denied";
    case 19: return "No such device";
    case 20: return "Not a directory";
    case 21: return "Is a directory";
    case 22: return "Invalid argument";
    case 23: return "Too many open files in system";
    case 24: return "Too many open files";
    case 38: return "Function not implemented";
    case 40: return "Too many levels of symbolic links";
    default: return "Unknown error";
    }
}

unsigned length(const char *text)
{
    unsigned n = 0;
    while (text[n] != '\0')
        ++n;
    return n;
}

// Writes all of text to fd; false when it cannot.
bool put(int fd, const char *text)
{
    for (unsigned n = length(text); n > 0;) {
        const long done = syscall3(syswrite, fd, reinterpret_cast<long>(text), n);
        if (done == -eintr)
            continue;
        if (done <= 0)
            return false;
        text += done;
        n -= static_cast<unsigned>(done);
    }
    return true;
}

// Nothing was touched: say why on stderr, then end as the tool does when it changes nothing.
[[noreturn]] void fail(const char *what, const char *path, const char *why)
{
    const char *const parts[] = {"unmirror: ", what, ": ", path, path[0] ? ": " : "", why, "\n"};
    for (const char *part : parts)
        put(2, part);
    print(explanation);
    quit(1);
}

// The whole 64 KiB segment the window lies in, read once.
unsigned char segment[0x10000];
int loaded = -1;
bool explaining = false;

void load(std::uint16_t seg)
{
    if (explaining) {
        loaded = seg;
        return;
    }
    const char *what = "cannot read the system ROM";
    const long fd = syscall3(sysopen, reinterpret_cast<long>(devmem), 0, 0); // O_RDONLY
    if (fd < 0)
        fail(what, devmem, cause(-fd));
    long got = syscall3(syslseek, fd, long{seg} * 16, 0); // SEEK_SET
    unsigned total = 0;
    while (got >= 0 && total < sizeof segment) {
        got = syscall3(sysread, fd, reinterpret_cast<long>(segment + total), sizeof segment - total);
        if (got == -eintr) {
            got = 0;
            continue;
        }
        if (got == 0)
            break;
        if (got > 0)
            total += static_cast<unsigned>(got);
    }
    syscall3(sysclose, fd, 0, 0);
    if (got < 0)
        fail(what, devmem, cause(-got));
    if (total != sizeof segment)
        fail(what, devmem, "short read");
    loaded = seg;
}

// Ports 22h-24h, asked for before the first access to any of them.
void ports()
{
    static bool granted = false;
    if (granted)
        return;
    const long result = syscall3(sysioperm, 0x22, 3, 1);
    if (result != 0)
        fail("cannot reach ports 22h-24h", "", cause(-result));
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

// A Unix text's last line ends in a line feed: the explanation, which the DOS forms leave open
// after "updated.", gets one here.
void print(const char *text)
{
    const unsigned n = length(text);
    put(1, text);
    if (n == 0 || text[n - 1] != '\n')
        put(1, "\n");
}

void quit(int status)
{
    for (;;)
        syscall3(sysexit, status, 0, 0);
}

extern "C" [[noreturn]] void linuxmain(int argc, char **argv)
{
    explaining = argc > 1;
    quit(main(argc, argv));
}
