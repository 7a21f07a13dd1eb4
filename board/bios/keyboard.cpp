// INT 16h: the keyboard, its keys the input's bytes; and the rule by which a machine that polls
// it in vain after the input ended waits for a key, which ends the run.
#include <cctype>
#include <cstring>
#include <string>

#include "bios/bios.h"
#include "format.h"

namespace board {

namespace {

// After the input ended, a machine that polls the keyboard in vain, showing nothing and reading
// no disk, waits for a key: DOS's prompt, which calls INT 28h between its polls, after 16 such
// polls; any other loop after 5 s of the machine's own time (91 ticks, more than a boot menu's
// countdown), or after 10,000,000 polls where no tick comes.
constexpr std::uint32_t idleprompt = 16;
constexpr std::uint32_t idleticks = 91;
constexpr std::uint32_t idlepolls = 10'000'000;

// Keys with no byte of their own, as a terminal sends them: the sequence after ESC, and the
// key's scan code (its character 00h).
struct sequence {
    const char *after;
    std::uint8_t scan;
};
const sequence sequences[] = {
    {"[A", 0x48}, {"[B", 0x50}, {"[C", 0x4d}, {"[D", 0x4b},                   // the arrows
    {"OA", 0x48}, {"OB", 0x50}, {"OC", 0x4d}, {"OD", 0x4b},
    {"[H", 0x47}, {"OH", 0x47}, {"[1~", 0x47}, {"[F", 0x4f}, {"OF", 0x4f}, {"[4~", 0x4f}, // Home, End
    {"[2~", 0x52}, {"[3~", 0x53}, {"[5~", 0x49}, {"[6~", 0x51},               // Ins, Del, PgUp, PgDn
    {"OP", 0x3b}, {"OQ", 0x3c}, {"OR", 0x3d}, {"OS", 0x3e},                   // F1-F4
    {"[11~", 0x3b}, {"[12~", 0x3c}, {"[13~", 0x3d}, {"[14~", 0x3e},
    {"[15~", 0x3f}, {"[17~", 0x40}, {"[18~", 0x41}, {"[19~", 0x42},           // F5-F8
    {"[20~", 0x43}, {"[21~", 0x44}, {"[23~", 0x85}, {"[24~", 0x86},           // F9-F12
};

// The key the input's next bytes make, as a US keyboard gives it: its scan code and character.
// CR LF, CR and LF are one Enter; ESC and a sequence a terminal sends is a key with no byte (an
// arrow, a function key...), ESC and a letter Alt with it, ESC alone Esc; a byte past 7Fh the
// character Alt and the keypad's digits type. Returns the bytes it takes, 0 at the input's end;
// unknown: an escape sequence the board does not know.
std::size_t keyat(const std::string &keys, std::size_t at, std::uint16_t &key, bool &unknown)
{
    unknown = false;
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
    if (c == 0x1b && at + 1 < keys.size()) {
        const char next = keys[at + 1];
        if (next == '[' || next == 'O') {
            for (const sequence &q : sequences)
                if (keys.compare(at + 1, std::strlen(q.after), q.after) == 0) {
                    key = static_cast<std::uint16_t>(q.scan << 8);
                    return 1 + std::strlen(q.after);
                }
            unknown = true;
            return 0;
        }
        if (std::isalpha(static_cast<unsigned char>(next))) { // Alt and the letter
            key = static_cast<std::uint16_t>(printable[std::tolower(static_cast<unsigned char>(next)) - 0x20] << 8);
            return 2;
        }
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
    else if (c == 0x00)
        scan = 0x03; // Ctrl-2
    else if (c >= 0x1c && c <= 0x1f)
        scan = "\x2b\x1b\x07\x0c"[c - 0x1c]; // Ctrl with \, ], 6 and -
    else if (c == 0x7f)
        scan = 0x0e; // Ctrl-Backspace
    key = static_cast<std::uint16_t>(scan << 8 | c); // past 7Fh: Alt and the keypad, scan code 0
    return 1;
}

// Ends the run at an escape sequence the board does not know, named with its place.
void unknownkey(call &c)
{
    const std::string &keys = c.s.keys;
    std::string bytes;
    for (std::size_t i = c.s.next; i < keys.size() && i < c.s.next + 6; ++i)
        bytes += (bytes.empty() ? "" : " ") + hex(static_cast<std::uint8_t>(keys[i]), 2);
    stop(c.s, ending::refused, "the input's bytes " + bytes + " at " + std::to_string(c.s.next) +
                                   " are an escape sequence the board does not know (the README's table has those it does)");
}

// An empty poll of the keyboard: whether the machine now waits for a key.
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

// The next key of the input pressed, as the machine waits for one, as a typist who watches the
// screen types: what it showed handed on first, and more of the input read where what is left
// may not make the whole key (a key not yet written is a key not yet typed). False where the run
// ends: the input ended, or holds an escape sequence the board does not know.
bool press(call &c)
{
    biosrun &s = c.s;
    handon(s);
    for (;;) {
        std::uint16_t key = 0;
        bool unknown = false;
        const std::size_t n = keyat(s.keys, s.next, key, unknown);
        // ESC, CR or an unfinished sequence at the end of what was read may begin a longer key.
        const bool last = n != 0 && s.next + n == s.keys.size() && (s.keys[s.next] == '\x1b' || s.keys[s.next] == '\r');
        if (!s.ended && (n == 0 || unknown || last)) {
            s.ended = !s.typist(s.keys);
            continue;
        }
        if (unknown) {
            unknownkey(c);
            return false;
        }
        if (n == 0) {
            waitforever(c);
            return false;
        }
        s.pressed = true;
        s.pressedkey = key;
        s.pressedbytes = n;
        s.idle = false;
        return true;
    }
}

// Read a key, waiting for it.
void readkey(call &c)
{
    if (!c.s.pressed && !press(c))
        return;
    c.s.next += c.s.pressedbytes;
    c.s.pressed = false;
    c.r.ax = c.s.pressedkey;
}

// Is there a key? ZF clear with it in AX, set without; the next is pressed once the machine waits.
void peekkey(call &c)
{
    handon(c.s); // a poll shows what the machine has shown so far
    if (!c.s.pressed) {
        if (!idling(c)) {
            c.zero = true;
            return;
        }
        if (!press(c))
            return;
    }
    c.r.ax = c.s.pressedkey;
    c.zero = false;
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
