// INT 16h: the keyboard, its keys the input's bytes; and the rule by which a machine that polls
// it in vain after the input ended waits for a key, which ends the run.
#include <string>

#include "bios/bios.h"

namespace board {

namespace {

// After the input ended, a machine that polls the keyboard in vain, showing nothing and reading
// no disk, waits for a key: DOS's prompt, which calls INT 28h between its polls, after 16 such
// polls; any other loop after 5 s of the machine's own time (91 ticks, more than a boot menu's
// countdown), or after 10,000,000 polls where no tick comes.
constexpr std::uint32_t idleprompt = 16;
constexpr std::uint32_t idleticks = 91;
constexpr std::uint32_t idlepolls = 10'000'000;

// The key the input's next bytes make, as a US keyboard gives it: its scan code and character.
// CR LF, CR and LF are one Enter. Returns the bytes it takes, 0 at the input's end.
std::size_t keyat(const std::string &keys, std::size_t at, std::uint16_t &key)
{
    if (at >= keys.size())
        return 0;
    // Scan codes of the printable characters from blank to '~', and of the control keys.
    static const std::uint8_t printable[95] = {
        0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0a, 0x0b, 0x09, 0x0d, 0x33, 0x0c, 0x34, 0x35, // ' '-'/'
        0x0b, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x27, 0x27, 0x33, 0x0d, 0x34, 0x35, // '0'-'?'
        0x03, 0x1e, 0x30, 0x2e, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, // '@'-'O'
        0x19, 0x10, 0x13, 0x1f, 0x14, 0x16, 0x2f, 0x11, 0x2d, 0x15, 0x2c, 0x1a, 0x2b, 0x1b, 0x07, 0x0c, // 'P'-'_'
        0x29, 0x1e, 0x30, 0x2e, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, // '`'-'o'
        0x19, 0x10, 0x13, 0x1f, 0x14, 0x16, 0x2f, 0x11, 0x2d, 0x15, 0x2c, 0x1a, 0x2b, 0x1b, 0x29,       // 'p'-'~'
    };
    const auto c = static_cast<std::uint8_t>(keys[at]);
    if (c == '\r' || c == '\n') {
        key = 0x1c0d;
        return c == '\r' && at + 1 < keys.size() && keys[at + 1] == '\n' ? 2 : 1;
    }
    std::uint8_t scan = 0;
    if (c >= 0x20 && c <= 0x7e)
        scan = printable[c - 0x20];
    else if (c == 0x08)
        scan = 0x0e; // Backspace
    else if (c == 0x09)
        scan = 0x0f; // Tab
    else if (c == 0x1b)
        scan = 0x01; // Esc
    else if (c >= 0x01 && c <= 0x1a)
        scan = printable['a' - 0x20 + c - 1]; // Ctrl and a letter: 03h is Ctrl-C
    key = static_cast<std::uint16_t>(scan << 8 | c);
    return 1;
}

// An empty poll of the keyboard after the input ended: whether the machine now waits for a key.
bool idling(call &c)
{
    biosrun &s = c.s;
    const std::uint32_t now = c.data.ticks;
    const std::uint32_t idles = s.idlecalls;
    if (!s.idle || now < s.idlesince) {
        s.idle = true;
        s.idlesince = now;
        s.polls = 0;
        s.prompt = 0;
        s.int28 = idles;
    }
    ++s.polls;
    if (idles != s.int28)
        ++s.prompt;
    s.int28 = idles;
    return s.prompt >= idleprompt || now - s.idlesince >= idleticks || s.polls >= idlepolls;
}

// The run ends: the machine waits for a key that will not come.
void waitforever(call &c)
{
    c.s.record.waited = true;
    stop(c.s, ending::exited, "", 0);
}

// Read a key, waiting for it.
void readkey(call &c)
{
    handon(c.s);
    std::uint16_t key = 0;
    const std::size_t n = keyat(c.s.keys, c.s.next, key);
    if (n == 0) {
        waitforever(c);
        return;
    }
    c.s.next += n;
    c.r.ax = key;
}

// Is there a key? ZF clear with it in AX, set without.
void peekkey(call &c)
{
    handon(c.s);
    std::uint16_t key = 0;
    if (keyat(c.s.keys, c.s.next, key) != 0) {
        c.r.ax = key;
        c.zero = false;
        return;
    }
    if (c.s.next >= c.s.keys.size() && idling(c)) {
        waitforever(c);
        return;
    }
    c.zero = true;
}

// The shift keys: none held.
void shiftkeys(call &c)
{
    c.r.setal(c.data.shiftflags);
}

void extendedshiftkeys(call &c)
{
    c.r.ax = 0;
}

// The keyboard's entry enables interrupts first (sti), as the BIOS's does.
const function functions[] = {
    {0x16, 0x00, "read a key", readkey, true},
    {0x16, 0x01, "is there a key", peekkey, true},
    {0x16, 0x02, "the shift keys", shiftkeys, true},
    {0x16, 0x10, "read an enhanced key", readkey, true},
    {0x16, 0x11, "is there an enhanced key", peekkey, true},
    {0x16, 0x12, "the enhanced shift keys", extendedshiftkeys, true},
};

} // namespace

std::span<const function> keyboardfunctions()
{
    return functions;
}

} // namespace board
