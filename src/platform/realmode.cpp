// DOS in real mode on a 386, after the start-up code of either form: CS = DS = ES = SS, the
// high half of ESP zero, DF clear.
#include "realmode.h"

namespace {

// A blank or a tab: what separates words on a DOS command line.
bool blank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

void farseg(std::uint16_t seg)
{
    asm volatile("movw %0, %%fs" : : "rm"(seg));
}

std::uint8_t rdfar8(std::uint16_t off)
{
    std::uint8_t v;
    asm volatile("movb %%fs:(%w1), %0" : "=q"(v) : "b"(off));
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
    // dos86.S's printer, called as the 16-bit routine it is.
    asm volatile("callw print86" : "+S"(text) : : "eax", "edx", "memory", "cc");
}

int runmain(char *text)
{
    static char name[] = "UNMIRROR";
    // The name, one word for every two bytes of text, and the null pointer.
    char *argv[1 + textsize / 2 + 1];
    int argc = 0;
    argv[argc++] = name;
    bool inword = false;
    for (; *text != '\0'; ++text) {
        if (blank(*text)) {
            *text = '\0';
            inword = false;
        } else if (!inword) {
            argv[argc++] = text;
            inword = true;
        }
    }
    argv[argc] = nullptr;
    return main(argc, argv);
}
