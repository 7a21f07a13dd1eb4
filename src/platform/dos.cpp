// DOS: a .COM in real mode on a 386, after crt0.S. Console and exit through int 21h.
#include <cstddef>

#include "platform.h"

int main(int argc, char **argv);

extern "C" char psp[256]; // offset 0 of a .COM's own segment

namespace {

constexpr std::uint16_t stdouthandle = 1;

void write(const char *data, std::uint16_t size)
{
    std::uint16_t ax = 0x4000;
    asm volatile("int $0x21" : "+a"(ax) : "b"(stdouthandle), "c"(size), "d"(data) : "memory", "cc");
}

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

std::uint8_t rdfar8(farptr p)
{
    // The address register is 32 bits wide: its high half must be zero in real mode.
    std::uint8_t v;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(v) : "r"(p.seg), "r"(std::uint32_t{p.off}));
    return v;
}

std::uint8_t inb(std::uint16_t port)
{
    std::uint8_t v;
    asm volatile("inb %w1, %0" : "=a"(v) : "Nd"(port));
    return v;
}

void outb(std::uint8_t value, std::uint16_t port)
{
    asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}

void print(const char *text)
{
    for (;;) {
        const char *end = text;
        while (*end != '\0' && *end != '\n')
            ++end;
        // A zero-length write would truncate a redirected file.
        if (end != text)
            write(text, static_cast<std::uint16_t>(end - text));
        if (*end == '\0')
            return;
        write("\r\n", 2);
        text = end + 1;
    }
}

void quit(int status)
{
    asm volatile("int $0x21" : : "a"(0x4c00 | (status & 0xff)));
    __builtin_unreachable();
}

// Splits the command tail (PSP 80h: its length, then the text) into words at blanks and tabs.
extern "C" [[noreturn]] void dosmain()
{
    constexpr int tailsize = 126; // 126 and the CR fill the PSP
    static char name[] = "UNMIRROR";
    // The name, at most one word for every two bytes of the tail, and the null pointer.
    static char *argv[1 + (tailsize + 1) / 2 + 1];
    int argc = 0;
    argv[argc++] = name;

    const std::uint8_t length = static_cast<std::uint8_t>(psp[0x80]);
    char *p = psp + 0x81;
    char *const end = p + (length < tailsize ? length : tailsize);
    bool inword = false;
    for (; p < end && *p != '\r'; ++p) {
        if (blank(*p)) {
            *p = '\0';
            inword = false;
        } else if (!inword) {
            argv[argc++] = p;
            inword = true;
        }
    }
    *p = '\0';
    argv[argc] = nullptr;
    quit(main(argc, argv));
}

// The C library functions the compiled code calls.
extern "C" {

char *strcpy(char *dst, const char *src)
{
    char *d = dst;
    while ((*d++ = *src++) != '\0') {
    }
    return dst;
}

std::size_t strlen(const char *s)
{
    const char *e = s;
    while (*e != '\0')
        ++e;
    return static_cast<std::size_t>(e - s);
}

void *memcpy(void *dst, const void *src, std::size_t n)
{
    auto *d = static_cast<char *>(dst);
    const auto *s = static_cast<const char *>(src);
    while (n--)
        *d++ = *s++;
    return dst;
}

void *memset(void *dst, int c, std::size_t n)
{
    auto *d = static_cast<char *>(dst);
    while (n--)
        *d++ = static_cast<char>(c);
    return dst;
}

} // extern "C"
