// The keyboard and its controller at ports 60h (data) and 64h (status and commands), as a PS/2's
// keyboard port has them: a key typed is its scan codes (set 1, as the controller translates
// them) queued, handed to the machine one at a time as DOSBox's KEYBOARD_AddKey does: a code in
// the output buffer raises IRQ1, a read of port 60h takes it, and the next comes once the
// buffer is empty and IRQ1 is out of service. The keys are the typist's input bytes, a terminal's
// (CR an Enter, ESC [ A an arrow, a byte past 7Fh Alt and the keypad's digits).
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "machine/machine.h"
#include "format.h"

namespace board {

namespace {

constexpr std::uint8_t lshift = 0x2a, ctrl = 0x1d, alt = 0x38, extend = 0xe0, released = 0x80;
constexpr std::uint8_t obf = 0x01, sysflag = 0x04, unlocked = 0x10; // port 64h's status bits

// A key as a keyboard gives it: its scan code (E0h before it where extended), and the shift
// keys held with it; or Alt held while the keypad's digits type a character's number.
struct keystroke {
    std::uint8_t scan = 0;
    bool extended = false, shift = false, control = false, alternate = false;
    int number = -1; // Alt and the keypad: the character's number; -1 none
};

// Keys with no byte of their own, as a terminal sends them: the bytes after ESC, the key.
struct sequence {
    const char *after;
    keystroke key;
};
// The arrows and the six keys above them are the grey ones, E0h before their codes, as an
// enhanced keyboard's and a terminal's are; Ctrl-Break is Ctrl with Pause.
constexpr keystroke grey(std::uint8_t scan, bool control = false)
{
    return {scan, true, false, control};
}
const sequence sequences[] = {
    {"[A", grey(0x48)}, {"[B", grey(0x50)}, {"[C", grey(0x4d)}, {"[D", grey(0x4b)}, // the arrows
    {"OA", grey(0x48)}, {"OB", grey(0x50)}, {"OC", grey(0x4d)}, {"OD", grey(0x4b)},
    {"[H", grey(0x47)}, {"OH", grey(0x47)}, {"[1~", grey(0x47)}, {"[F", grey(0x4f)}, {"OF", grey(0x4f)}, {"[4~", grey(0x4f)}, // Home, End
    {"[2~", grey(0x52)}, {"[3~", grey(0x53)}, {"[5~", grey(0x49)}, {"[6~", grey(0x51)}, // Ins, Del, PgUp, PgDn
    {"OP", {0x3b}}, {"OQ", {0x3c}}, {"OR", {0x3d}}, {"OS", {0x3e}},                     // F1-F4
    {"[11~", {0x3b}}, {"[12~", {0x3c}}, {"[13~", {0x3d}}, {"[14~", {0x3e}},
    {"[15~", {0x3f}}, {"[17~", {0x40}}, {"[18~", {0x41}}, {"[19~", {0x42}}, // F5-F8
    {"[20~", {0x43}}, {"[21~", {0x44}}, {"[23~", {0x57}}, {"[24~", {0x58}}, // F9-F12
    {"[Z", {0x0f, false, true}},                                            // Shift-Tab
    {"[P", grey(0x46, true)},                                               // Ctrl-Break
};

// The scan codes of the characters from blank to '~' on a US keyboard, and those typed with
// Shift.
const std::uint8_t printable[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0a, 0x0b, 0x09, 0x0d, 0x33, 0x0c, 0x34, 0x35, // ' '-'/'
    0x0b, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x27, 0x27, 0x33, 0x0d, 0x34, 0x35, // '0'-'?'
    0x03, 0x1e, 0x30, 0x2e, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, // '@'-'O'
    0x19, 0x10, 0x13, 0x1f, 0x14, 0x16, 0x2f, 0x11, 0x2d, 0x15, 0x2c, 0x1a, 0x2b, 0x1b, 0x07, 0x0c, // 'P'-'_'
    0x29, 0x1e, 0x30, 0x2e, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, // '`'-'o'
    0x19, 0x10, 0x13, 0x1f, 0x14, 0x16, 0x2f, 0x11, 0x2d, 0x15, 0x2c, 0x1a, 0x2b, 0x1b, 0x29,       // 'p'-'~'
};
// A key with Shift, Alt or Ctrl as xterm writes it: ESC [ 1 ; m and the final byte of the key's
// own sequence (ESC [ A, or ESC O P for F1), or ESC [ n ; m ~ for ESC [ n ~; m - 1 holds Shift
// (1), Alt (2) and Ctrl (4). Returns the bytes it takes, 0 where it is no such sequence.
std::size_t modified(const std::string &keys, std::size_t at, keystroke &key)
{
    std::size_t i = at + 2, semicolon = 0;
    while (i < keys.size() && (std::isdigit(static_cast<unsigned char>(keys[i])) || keys[i] == ';')) {
        if (keys[i] == ';' && semicolon == 0)
            semicolon = i;
        ++i;
    }
    if (semicolon == 0 || i >= keys.size() || i == semicolon + 1)
        return 0;
    const std::string first = keys.substr(at + 2, semicolon - at - 2);
    const int m = std::atoi(keys.substr(semicolon + 1, i - semicolon - 1).c_str()) - 1;
    const char final = keys[i];
    if (m < 0 || m > 7)
        return 0;
    const std::string plain = final == '~' ? "[" + first + "~" : first == "1" && std::strchr("PQRS", final) ? std::string("O") + final
                                                                  : first == "1" ? std::string("[") + final : "";
    for (const sequence &q : sequences)
        if (!plain.empty() && plain == q.after) {
            key = q.key;
            key.shift = key.shift || (m & 1);
            key.alternate = m & 2;
            key.control = key.control || (m & 4);
            return i + 1 - at;
        }
    return 0;
}

bool shifted(std::uint8_t c)
{
    return std::isupper(c) || std::strchr("!@#$%^&*()_+{}|:\"<>?~", c) != nullptr;
}

// The key the input's next bytes make. CR LF, CR and LF are one Enter; ESC and a sequence a
// terminal sends a key with no byte; ESC and a letter Alt with it; ESC alone Esc; DEL (7Fh) and
// BS Backspace; a control byte Ctrl with its key (03h Ctrl-C); a byte past 7Fh Alt and the
// keypad's digits. Returns the bytes it takes, 0 at the input's end; unknown: an escape
// sequence the board does not know.
std::size_t keyat(const std::string &keys, std::size_t at, keystroke &key, bool &unknown)
{
    unknown = false;
    key = {};
    if (at >= keys.size())
        return 0;
    const auto c = static_cast<std::uint8_t>(keys[at]);
    if (c == '\r' || c == '\n') {
        key.scan = 0x1c;
        return c == '\r' && at + 1 < keys.size() && keys[at + 1] == '\n' ? 2 : 1;
    }
    if (c == 0x1b && at + 1 < keys.size()) {
        const char next = keys[at + 1];
        if (next == '[' || next == 'O') {
            for (const sequence &q : sequences)
                if (keys.compare(at + 1, std::strlen(q.after), q.after) == 0) {
                    key = q.key;
                    return 1 + std::strlen(q.after);
                }
            if (const std::size_t n = next == '[' ? modified(keys, at, key) : 0; n != 0)
                return n;
            unknown = true;
            return 0;
        }
        if (std::isalpha(static_cast<unsigned char>(next))) {
            key.scan = printable[std::tolower(static_cast<unsigned char>(next)) - 0x20];
            key.alternate = true;
            return 2;
        }
    }
    if (c >= 0x20 && c <= 0x7e) {
        key.scan = printable[c - 0x20];
        key.shift = shifted(c);
    } else if (c == 0x08 || c == 0x7f) {
        key.scan = 0x0e; // Backspace
    } else if (c == 0x09) {
        key.scan = 0x0f; // Tab
    } else if (c == 0x1b) {
        key.scan = 0x01; // Esc
    } else if (c < 0x20) {
        key.control = true; // Ctrl-2 (00h), a letter, \, ], 6 and -
        key.scan = c == 0 ? 0x03 : c <= 0x1a ? printable['a' - 0x20 + c - 1] : "\x2b\x1b\x07\x0c"[c - 0x1c];
    } else {
        key.number = c;
    }
    return 1;
}

// The scan codes a key makes: the shift keys held down, the key down and up, the shift keys up.
void queue(keyboardstate &k, const keystroke &key)
{
    const auto press = [&k](std::uint8_t code, bool e0) {
        if (e0)
            k.codes.push_back(extend);
        k.codes.push_back(code);
    };
    if (key.number >= 0) {
        static const std::uint8_t pad[10] = {0x52, 0x4f, 0x50, 0x51, 0x4b, 0x4c, 0x4d, 0x47, 0x48, 0x49};
        press(alt, false);
        for (const char d : std::to_string(key.number)) {
            press(pad[d - '0'], false);
            press(pad[d - '0'] | released, false);
        }
        press(alt | released, false);
        return;
    }
    if (key.control)
        press(ctrl, false);
    if (key.shift)
        press(lshift, false);
    if (key.alternate)
        press(alt, false);
    press(key.scan, key.extended);
    press(key.scan | released, key.extended);
    if (key.alternate)
        press(alt | released, false);
    if (key.shift)
        press(lshift | released, false);
    if (key.control)
        press(ctrl | released, false);
}

// The bytes of the escape sequence at the input's place, as a terminal ends one: ESC O and a
// byte, or ESC [, its parameters and intermediates, and a final byte; 0 where it is unfinished.
std::size_t sequencelength(const std::string &keys, std::size_t at)
{
    if (at + 2 >= keys.size())
        return 0;
    if (keys[at + 1] == 'O')
        return 3;
    std::size_t i = at + 2;
    while (i < keys.size() && static_cast<unsigned char>(keys[i]) >= 0x20 && static_cast<unsigned char>(keys[i]) <= 0x3f)
        ++i;
    return i < keys.size() ? i + 1 - at : 0;
}

// Ends the run at an escape sequence the board does not know, named with its place.
void unknownkey(session &s)
{
    const typing &t = s.typist;
    std::string bytes;
    for (std::size_t i = t.next; i < t.keys.size() && i < t.next + 6; ++i)
        bytes += (bytes.empty() ? "" : " ") + hex(static_cast<std::uint8_t>(t.keys[i]), 2);
    stop(s, ending::refused, "the input's bytes " + bytes + " at " + std::to_string(t.next) +
                                 " are an escape sequence the board does not know (the README's table has those it does)");
}

// Bytes the keyboard answers a byte sent to it through port 60h: FAh, its acknowledgement; after
// a reset AAh, its self-test passed; an echo EEh.
void tokeyboard(session &s, std::uint8_t b)
{
    keyboardstate &k = s.keyboard;
    if (b == 0xee) {
        k.codes.push_back(0xee);
    } else {
        k.codes.push_back(0xfa);
        if (b == 0xff)
            k.codes.push_back(0xaa);
    }
    feedkeyboard(s);
}

void answer(session &s, std::uint8_t b)
{
    s.keyboard.codes.push_front(b);
    feedkeyboard(s);
}

std::uint32_t indata(session &s, int size)
{
    keyboardstate &k = s.keyboard;
    if (!k.full)
        polled(s, poll::keyboard);
    const std::uint8_t b = k.out;
    k.full = false;
    feedkeyboard(s);
    return size == 1 ? b : allones(size);
}

void outdata(session &s, int size, std::uint32_t value)
{
    if (size != 1)
        return;
    keyboardstate &k = s.keyboard;
    if (k.awaiting == 0x60)
        k.command = static_cast<std::uint8_t>(value);
    else if (k.awaiting == 0)
        tokeyboard(s, static_cast<std::uint8_t>(value));
    k.awaiting = 0;
}

std::uint32_t instatus(session &s, int size)
{
    keyboardstate &k = s.keyboard;
    if (!k.full)
        polled(s, poll::keyboard);
    return size == 1 ? (k.full ? obf : 0) | sysflag | unlocked : allones(size);
}

// The controller's commands: its command byte read (20h) and written (60h, the byte next), its
// self-test (AAh: 55h), the keyboard's interface test (ABh: 00h); the rest change nothing here.
void outcommand(session &s, int size, std::uint32_t value)
{
    if (size != 1)
        return;
    keyboardstate &k = s.keyboard;
    switch (value) {
    case 0x20:
        answer(s, k.command);
        break;
    case 0x60:
    case 0xd1:
        k.awaiting = static_cast<std::uint8_t>(value);
        break;
    case 0xaa:
        answer(s, 0x55);
        break;
    case 0xab:
        answer(s, 0x00);
        break;
    default:
        break;
    }
}

} // namespace

void wirekeyboard(session &s)
{
    s.keyboard = keyboardstate{};
    claim(s, {0x60, indata, outdata, false, true});
    claim(s, {0x64, instatus, outcommand, false, true});
}

bool keyspending(const session &s)
{
    return s.keyboard.full || !s.keyboard.codes.empty();
}

void feedkeyboard(session &s)
{
    keyboardstate &k = s.keyboard;
    if (k.full || k.codes.empty() || inservice(s, 1))
        return;
    k.out = k.codes.front();
    k.codes.pop_front();
    k.full = true;
    if (k.command & 0x01)
        raiseirq(s, 1);
}

void handon(session &s)
{
    typing &t = s.typist;
    std::string &out = s.result.out;
    if (!t.shows || t.shown == out.size())
        return;
    t.shows(out.substr(t.shown));
    // What was handed on is not kept, but its last character (how it ends), so that a machine
    // that shows text for ever holds only what it showed since its last poll.
    out.erase(0, out.size() - 1);
    t.shown = out.size();
}

bool typekey(session &s)
{
    typing &t = s.typist;
    handon(s);
    if (t.watches)
        t.watches();
    if (s.stopped)
        return false;
    for (bool waiting = true;;) {
        keystroke key;
        bool unknown = false;
        const std::size_t n = keyat(t.keys, t.next, key, unknown);
        // ESC, CR or an unfinished sequence at the end of what was read may begin a longer key,
        // unless no more comes for now.
        const bool last = n != 0 && t.next + n == t.keys.size() && (t.keys[t.next] == '\x1b' || t.keys[t.next] == '\r');
        if (!t.ended && (n == 0 || ((unknown || last) && waiting))) {
            const std::size_t had = t.keys.size();
            t.ended = !t.more || !t.more(t.keys, n != 0 || unknown);
            waiting = t.keys.size() != had || n == 0;
            continue;
        }
        if (unknown && t.skipunknown) {
            const std::size_t skip = sequencelength(t.keys, t.next);
            t.next += skip != 0 ? skip : t.keys.size() - t.next;
            ++s.record.skippedkeys;
            waiting = true;
            continue;
        }
        if (unknown) {
            unknownkey(s);
            return false;
        }
        if (n == 0) {
            s.record.waited = true; // the machine waits for a key that will not come
            stop(s, ending::exited, "", 0);
            return false;
        }
        t.next += n;
        queue(s.keyboard, key);
        feedkeyboard(s);
        return true;
    }
}

} // namespace board
