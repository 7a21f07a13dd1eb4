// The keyboard's BIOS: INT 09h, IRQ1's handler, which reads each scan code from port 60h and
// keeps the shift keys' state (0040:0017h-0018h) and the keys typed (the buffer at 0040:001Eh)
// as IBM's BIOS does; and INT 16h, which reads that buffer. A read or a poll that finds it empty
// is the machine waiting for a key, as the machine layer's rule judges it.
#include <cstring>

#include "bios/bios.h"

namespace board {

namespace {

// 0040:0017h's bits, 0040:0018h's, 0040:0096h's.
constexpr std::uint8_t rshift = 0x01, lshift = 0x02, ctrl = 0x04, alt = 0x08, scroll = 0x10, num = 0x20, caps = 0x40, insert = 0x80;
constexpr std::uint8_t lctrl = 0x01, lalt = 0x02;
constexpr std::uint8_t lastextend = 0x02;
constexpr std::uint16_t nokey = 0xffff;

// The characters of scan codes 01h-39h, alone and with Shift (00h: the key's scan code alone).
const char plain[] = "\x1b" "1234567890-=\x08\x09" "qwertyuiop[]\r\0" "asdfghjkl;'`\0\\" "zxcvbnm,./\0*\0 ";
const char upper[] = "\x1b" "!@#$%^&*()_+\x08\0" "QWERTYUIOP{}\r\0" "ASDFGHJKL:\"~\0|" "ZXCVBNM<>?\0*\0 ";
static_assert(sizeof plain == 0x3a && sizeof upper == 0x3a);

// The keypad's keys 47h-53h: their digits with Num Lock, and their scan codes with Ctrl.
const char paddigits[] = "789-456+1230.";
const std::uint8_t padctrl[] = {0x77, 0x8d, 0x84, 0x8e, 0x73, 0x8f, 0x74, 0x90, 0x75, 0x91, 0x76, 0x92, 0x93};

std::uint16_t word(std::uint8_t scan, std::uint8_t ch)
{
    return static_cast<std::uint16_t>(scan << 8 | ch);
}

// The word a key's scan code gives, with the shift keys as they are held; nokey where it gives
// none.
std::uint16_t translate(std::uint8_t scan, std::uint8_t flags)
{
    const bool shift = flags & (lshift | rshift);
    if (scan >= 0x3b && scan <= 0x44) // F1-F10
        return word(static_cast<std::uint8_t>(scan + (flags & alt ? 0x2d : flags & ctrl ? 0x23 : shift ? 0x19 : 0)), 0);
    if (scan == 0x57 || scan == 0x58) // F11, F12
        return word(static_cast<std::uint8_t>(scan + 0x2e + (flags & alt ? 6 : flags & ctrl ? 4 : shift ? 2 : 0)), 0);
    if (scan >= 0x47 && scan <= 0x53) { // the keypad
        const char digit = paddigits[scan - 0x47];
        if (flags & ctrl)
            return word(padctrl[scan - 0x47], 0);
        if (digit == '-' || digit == '+')
            return word(scan, static_cast<std::uint8_t>(digit));
        if (!(flags & num) != !shift)
            return word(scan, static_cast<std::uint8_t>(digit));
        return word(scan, 0);
    }
    if (scan == 0 || scan > 0x39)
        return nokey;
    const auto ch = static_cast<std::uint8_t>(plain[scan - 1]);
    const bool letter = ch >= 'a' && ch <= 'z';
    if (flags & alt) {
        if (scan >= 0x02 && scan <= 0x0d)
            return word(static_cast<std::uint8_t>(scan + 0x76), 0); // Alt with 1-0, - and =
        return letter ? word(scan, 0) : scan == 0x39 ? word(scan, ' ') : nokey;
    }
    if (flags & ctrl) {
        if (letter)
            return word(scan, static_cast<std::uint8_t>(ch - 'a' + 1));
        switch (scan) {
        case 0x01: return word(scan, 0x1b);
        case 0x03: return word(scan, 0x00); // Ctrl-2
        case 0x07: return word(scan, 0x1e);
        case 0x0c: return word(scan, 0x1f);
        case 0x0e: return word(scan, 0x7f);
        case 0x0f: return word(0x94, 0);
        case 0x1a: return word(scan, 0x1b);
        case 0x1b: return word(scan, 0x1d);
        case 0x1c: return word(scan, 0x0a);
        case 0x2b: return word(scan, 0x1c);
        case 0x39: return word(scan, ' ');
        default: return nokey;
        }
    }
    const bool up = letter && (flags & caps) ? !shift : shift;
    const auto c = static_cast<std::uint8_t>((up ? upper : plain)[scan - 1]);
    if (c == 0 && !(scan == 0x0f && up))
        return nokey; // a shift key
    return word(scan, c);
}

// A key put at the buffer's tail, where there is room.
bool putkey(dataarea &d, std::uint16_t key)
{
    std::uint16_t next = static_cast<std::uint16_t>(d.kbdtail + 2);
    if (next >= d.kbdend)
        next = d.kbdstart;
    if (next == d.kbdhead)
        return false;
    std::memcpy(reinterpret_cast<std::uint8_t *>(&d) + d.kbdtail, &key, 2);
    d.kbdtail = next;
    return true;
}

bool haskey(const dataarea &d)
{
    return d.kbdhead != d.kbdtail;
}

std::uint16_t headkey(const dataarea &d)
{
    std::uint16_t key = 0;
    std::memcpy(&key, reinterpret_cast<const std::uint8_t *>(&d) + d.kbdhead, 2);
    return key;
}

// IRQ1: the code at port 60h taken into the shift keys' state or the buffer. Ctrl-Break empties
// the buffer, puts 0000h there, marks 0040:0071h and calls INT 1Bh; then the EOI and the IRET.
void keycode(call &c)
{
    dataarea &d = c.data;
    const auto code = static_cast<std::uint8_t>(portin(c.s, 0x60));
    const bool extended = d.kbdstatus3 & lastextend;
    d.kbdstatus3 = static_cast<std::uint8_t>(d.kbdstatus3 & ~lastextend);
    const auto scan = static_cast<std::uint8_t>(code & 0x7f);
    const bool up = code & 0x80;
    const auto hold = [&](std::uint8_t bit, std::uint8_t left) {
        d.shiftflags = static_cast<std::uint8_t>(up ? d.shiftflags & ~bit : d.shiftflags | bit);
        if (!extended && left != 0)
            d.shiftflags2 = static_cast<std::uint8_t>(up ? d.shiftflags2 & ~left : d.shiftflags2 | left);
    };
    bool breaks = false;
    if (code == 0xe0) {
        d.kbdstatus3 |= lastextend;
    } else if (scan == 0x2a || scan == 0x36) {
        if (!extended) // E0h 2Ah: a shift the keyboard makes up around a grey key
            hold(scan == 0x2a ? lshift : rshift, 0);
    } else if (scan == 0x1d) {
        hold(ctrl, lctrl);
    } else if (scan == 0x38) {
        hold(alt, lalt);
        if (up && d.altkeypad != 0) { // Alt let go after the keypad's digits: that character
            putkey(d, d.altkeypad);
            d.altkeypad = 0;
        }
    } else if (up || code == 0xfa || code == 0xaa || code == 0xee) {
        // a key let go, or the keyboard's answer to a command
    } else if (scan == 0x46 && (d.shiftflags & ctrl)) {
        d.kbdhead = d.kbdtail = d.kbdstart;
        d.ctrlbreak |= 0x80;
        putkey(d, 0);
        breaks = true;
    } else if (scan == 0x3a || scan == 0x45 || scan == 0x46) {
        d.shiftflags ^= scan == 0x3a ? caps : scan == 0x45 ? num : scroll;
    } else if ((d.shiftflags & alt) && !extended && scan >= 0x47 && scan <= 0x52 && paddigits[scan - 0x47] >= '0' &&
               paddigits[scan - 0x47] <= '9') {
        d.altkeypad = static_cast<std::uint8_t>(d.altkeypad * 10 + (paddigits[scan - 0x47] - '0'));
    } else {
        if (scan == 0x52 && !(d.shiftflags & (ctrl | alt)))
            d.shiftflags ^= insert;
        // A grey key is not the keypad's: Num Lock and Shift make no digit of it, and E0h is its
        // character.
        std::uint16_t key = translate(scan, extended ? d.shiftflags & ~(num | lshift | rshift) : d.shiftflags);
        if (key != nokey && extended && (key & 0xff) == 0 && scan >= 0x47 && scan <= 0x53)
            key |= 0xe0;
        if (key != nokey)
            putkey(d, key);
    }
    c.instead = breaks ? resume{true, biossegment, static_cast<std::uint16_t>(rom::int09 + 1)} : endofinterrupt(c.s);
}

// A key as the functions of the PC's first keyboard give it (00h, 01h): a grey key's E0h is 00h.
std::uint16_t plainkey(std::uint16_t key)
{
    return (key & 0xff) == 0xe0 && (key >> 8) != 0 ? static_cast<std::uint16_t>(key & 0xff00) : key;
}

// Read a key, waiting for it: where the buffer is empty, the machine waits, and the BIOS takes
// the call again once the keyboard's IRQ1 has come.
template <bool enhanced>
void readkey(call &c)
{
    if (!haskey(c.data)) {
        polled(c.s, poll::blocking);
        c.instead = resume{true, biossegment, rom::int16};
        return;
    }
    c.r.ax = enhanced ? headkey(c.data) : plainkey(headkey(c.data));
    c.data.kbdhead = static_cast<std::uint16_t>(c.data.kbdhead + 2 >= c.data.kbdend ? c.data.kbdstart : c.data.kbdhead + 2);
}

// Is there a key? ZF clear with it in AX, set without: a poll, to the rule for a machine that
// waits.
template <bool enhanced>
void peekkey(call &c)
{
    handon(c.s); // a poll shows what the machine has shown so far
    c.zero = !haskey(c.data);
    if (*c.zero)
        polled(c.s, poll::keyboard);
    else
        c.r.ax = enhanced ? headkey(c.data) : plainkey(headkey(c.data));
}

// A key put in the buffer as if typed: AL 0, or 1 where the buffer is full.
void storekey(call &c)
{
    c.r.setal(putkey(c.data, c.r.cx) ? 0 : 1);
}

void shiftkeys(call &c)
{
    c.r.setal(c.data.shiftflags);
}

// The enhanced keyboard's: AL as 02h has it, AH the left Ctrl and Alt and the locks held.
void extendedshiftkeys(call &c)
{
    const dataarea &d = c.data;
    c.r.ax = static_cast<std::uint16_t>((d.shiftflags2 & 0x03) << 8 | (d.shiftflags & ctrl ? 0x04 : 0) << 8 |
                                        (d.shiftflags & alt ? 0x08 : 0) << 8 | d.shiftflags);
}

// The keyboard's entry enables interrupts first (sti), as the BIOS's does.
const function functions[] = {
    {0x09, nofunction, "a key's scan code", keycode},
    {0x16, 0x00, "read a key", readkey<false>, true},
    {0x16, 0x01, "is there a key", peekkey<false>, true},
    {0x16, 0x02, "the shift keys", shiftkeys, true},
    {0x16, 0x05, "put a key in the buffer", storekey, true},
    {0x16, 0x10, "read an enhanced key", readkey<true>, true},
    {0x16, 0x11, "is there an enhanced key", peekkey<true>, true},
    {0x16, 0x12, "the enhanced shift keys", extendedshiftkeys, true},
};

} // namespace

std::span<const function> keyboardfunctions()
{
    return functions;
}

} // namespace board
