/*
 * Runs one DOS .COM program on a fresh Unicorn engine and reports how it ended, what it printed
 * and which ports it touched. execute maps the memory, copies in the PSP and the program, sets the
 * registers and adds the hooks; from then on control returns through the hooks, which share one
 * session. They answer DOS calls and port accesses and refuse instructions the chosen CPU lacks.
 * Once started, a run ends through stop, whose first call settles the result. The chipset
 * registers live in machine and carry over to the next run; the engine and its RAM do not.
 */
#include "board.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>

#include <unicorn/unicorn.h>

namespace board {

namespace {

constexpr std::uint32_t ramsize = 0xa0000; // 640 KiB
constexpr std::uint32_t mirrorbase = 0xe0000;
constexpr std::uint32_t rombase = 0xf0000;
constexpr std::uint32_t pspbase = std::uint32_t{pspsegment} << 4;

std::string hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*Xh", digits, value);
    return text;
}

// One run of one program: the engine and what the hooks need.
struct session {
    machine &m;
    run &r;
    uc_engine *uc;
    bool stopped = false;
    bool pushed = false; // the last instruction was PUSHF
};

// Records the ending and asks the engine to halt. Later calls change nothing, so a hook that still
// fires after the first stop cannot overwrite its message.
void stop(session &s, ending how, const std::string &message, int errorlevel = 0)
{
    if (s.stopped)
        return;
    s.stopped = true;
    s.r.how = how;
    s.r.message = message;
    s.r.errorlevel = errorlevel;
    uc_emu_stop(s.uc);
}

std::uint16_t reg16(uc_engine *uc, uc_x86_reg reg)
{
    std::uint16_t value = 0;
    uc_reg_read(uc, reg, &value);
    return value;
}

void setreg16(uc_engine *uc, uc_x86_reg reg, std::uint16_t value)
{
    uc_reg_write(uc, reg, &value);
}

std::uint32_t linear(uc_engine *uc, uc_x86_reg seg, std::uint16_t off)
{
    return (std::uint32_t{reg16(uc, seg)} << 4) + off;
}

// CS:IP, less back bytes (the INT hook sees IP past the INT instruction).
std::string where(uc_engine *uc, std::uint16_t back = 0)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", reg16(uc, UC_X86_REG_CS),
                  static_cast<std::uint16_t>(reg16(uc, UC_X86_REG_IP) - back));
    return text;
}

// E000-EFFF shows the ROM while the mirror is on; once it is off nothing answers there.
void showmirror(session &s)
{
    if (mirrored(s.m)) {
        uc_mem_write(s.uc, mirrorbase, s.m.rom.data(), romsize);
    } else {
        const std::vector<std::uint8_t> open(romsize, 0xff);
        uc_mem_write(s.uc, mirrorbase, open.data(), romsize);
    }
}

// Where the opcode starts, past the prefixes every x86 has (segments, LOCK, REP).
std::uint32_t opcodeat(const std::uint8_t *code, std::uint32_t size)
{
    // The result equals size when the bytes are all prefixes, so callers compare against size
    // before they read the opcode. 66h is not skipped: lacking has to find it.
    std::uint32_t i = 0;
    while (i < size && (code[i] == 0x26 || code[i] == 0x2e || code[i] == 0x36 || code[i] == 0x3e ||
                        code[i] == 0xf0 || code[i] == 0xf2 || code[i] == 0xf3))
        ++i;
    return i;
}

// What the chosen CPU lacks in this instruction, or nullptr when it can run it. The real
// 8086 or 286 would hang or fault there.
const char *lacking(cpu type, const std::uint8_t *code, std::uint32_t size)
{
    const std::uint32_t i = opcodeat(code, size);
    if (type == cpu::i386 || i >= size)
        return nullptr;
    const std::uint8_t op = code[i];
    // opcodeat stops at these, so 2E 66 90 gives i = 1 and op = 66h.
    if (op == 0x64 || op == 0x65 || op == 0x66 || op == 0x67)
        return "a 386 prefix";
    if (op == 0x0f) {
        // A 286 gets 0F 00 to 0F 03, 0F 05 and 0F 06; 0F 84, a near conditional jump, is refused
        // on both older CPUs.
        const bool system286 = i + 1 < size && code[i + 1] <= 0x06 && code[i + 1] != 0x04;
        return type == cpu::i286 && system286 ? nullptr : "a 0Fh opcode";
    }
    if (type == cpu::i8086 && ((op >= 0x60 && op <= 0x6f) || op == 0xc0 || op == 0xc1 || op == 0xc8 || op == 0xc9))
        return "an opcode the 8086 lacks";
    return nullptr;
}

// PUSHF stores FLAGS bits 12-15 always set on an 8086 and always clear on a 286 in real mode.
void fixpushedflags(session &s)
{
    // SP already points at the pushed word, because oncode calls this ahead of the instruction
    // that follows PUSHF. FLAGS 0202h becomes F202h on an 8086, and 7202h becomes 0202h on a 286.
    const std::uint32_t top = linear(s.uc, UC_X86_REG_SS, reg16(s.uc, UC_X86_REG_SP));
    std::uint16_t flags = 0;
    uc_mem_read(s.uc, top, &flags, 2);
    flags = s.m.type == cpu::i8086 ? flags | 0xf000 : flags & 0x0fff;
    uc_mem_write(s.uc, top, &flags, 2);
}

// Called ahead of the instruction at address. The PUSHF fix-up belongs to the previous
// instruction, so it comes first, before a stop can return early.
void oncode(uc_engine *uc, std::uint64_t address, std::uint32_t size, void *user)
{
    auto &s = *static_cast<session *>(user);
    if (s.pushed) {
        fixpushedflags(s);
        s.pushed = false;
    }
    // The instruction that passes the limit is counted too, so a run cut here reports
    // instructionlimit + 1.
    if (++s.r.instructions > instructionlimit) {
        stop(s, ending::limit, "stopped after " + std::to_string(instructionlimit) + " instructions");
        return;
    }
    std::uint8_t code[16] = {};
    size = std::min<std::uint32_t>(size, sizeof code);
    uc_mem_read(uc, address, code, size);
    if (const char *why = lacking(s.m.type, code, size)) {
        const char *name = s.m.type == cpu::i8086 ? "8086" : "286";
        stop(s, ending::crashed, std::string("crash: the ") + name + " cannot run the instruction at " + where(uc) +
                                     " (" + why + ")");
        return;
    }
    const std::uint32_t op = opcodeat(code, size);
    // pushed is raised here and acted on at the next call; a 386 keeps the word the engine pushed.
    if (s.m.type != cpu::i386)
        s.pushed = op < size && code[op] == 0x9c;
    if (op < size && code[op] == 0xf4)
        stop(s, ending::crashed, "crash: HLT at " + where(uc) + ", with nothing to wake the CPU");
}

// Serves int 21h by changing registers directly. With the interrupt hook in place Unicorn does not
// push FLAGS, CS and IP or enter a handler, so the program goes on after the INT with what is set
// here. A case that returns has answered the call; one that breaks, or an unknown function, ends
// the run as unprovided.
void dosfunction(session &s)
{
    uc_engine *uc = s.uc;
    const std::uint16_t ax = reg16(uc, UC_X86_REG_AX);
    const std::uint8_t function = ax >> 8;
    switch (function) {
    case 0x02: { // character output
        const char c = static_cast<char>(reg16(uc, UC_X86_REG_DX) & 0xff);
        s.r.out += c;
        setreg16(uc, UC_X86_REG_AX, (ax & 0xff00) | static_cast<std::uint8_t>(c));
        return;
    }
    case 0x09: { // string output, up to '$'
        std::uint16_t dx = reg16(uc, UC_X86_REG_DX);
        // dx is 16 bits and wraps from FFFFh to 0, and the count stops after 64 KiB, so a string
        // without a '$' still ends.
        for (int n = 0; n < 0x10000; ++n, ++dx) {
            char c = 0;
            uc_mem_read(uc, linear(uc, UC_X86_REG_DS, dx), &c, 1);
            if (c == '$')
                break;
            s.r.out += c;
        }
        setreg16(uc, UC_X86_REG_AX, (ax & 0xff00) | '$');
        return;
    }
    case 0x30: // version: DOS 5.0
        setreg16(uc, UC_X86_REG_AX, 0x0005);
        setreg16(uc, UC_X86_REG_BX, 0);
        setreg16(uc, UC_X86_REG_CX, 0);
        return;
    case 0x40: { // write to a handle
        const std::uint16_t handle = reg16(uc, UC_X86_REG_BX);
        if (handle != 1 && handle != 2)
            break;
        const std::uint16_t count = reg16(uc, UC_X86_REG_CX);
        std::string data(count, '\0');
        uc_mem_read(uc, linear(uc, UC_X86_REG_DS, reg16(uc, UC_X86_REG_DX)), data.data(), count);
        (handle == 1 ? s.r.out : s.r.err) += data;
        setreg16(uc, UC_X86_REG_AX, count);
        std::uint32_t flags = 0;
        uc_reg_read(uc, UC_X86_REG_EFLAGS, &flags);
        flags &= ~1u; // CF clear: no error
        uc_reg_write(uc, UC_X86_REG_EFLAGS, &flags);
        return;
    }
    case 0x4c:
        stop(s, ending::exited, "", ax & 0xff);
        return;
    default:
        break;
    }
    std::string what = "int 21h function " + hex(function, 2);
    if (function == 0x40)
        what += " on handle " + std::to_string(reg16(uc, UC_X86_REG_BX));
    stop(s, ending::unprovided, what + " at " + where(uc, 2) + " is not provided");
}

void onint(uc_engine *, std::uint32_t number, void *user)
{
    auto &s = *static_cast<session *>(user);
    if (number == 0x21)
        dosfunction(s);
    else if (number == 0x20)
        stop(s, ending::exited, "", 0);
    else
        stop(s, ending::unprovided, "int " + hex(number, 2) + " at " + where(s.uc, 2) + " is not provided");
}

std::uint32_t onin(uc_engine *, std::uint32_t port, int size, void *user)
{
    auto &s = *static_cast<session *>(user);
    // No port but the data port answers: the others read as all ones, as wide as the access. A
    // word read of the data port gets FFFFh too.
    std::uint32_t value = size == 1 ? 0xff : size == 2 ? 0xffff : 0xffffffff;
    if (port == dataport && size == 1)
        value = s.m.registers[s.m.index];
    s.r.trace.push_back({false, static_cast<std::uint16_t>(port), value, size});
    return value;
}

void onout(uc_engine *, std::uint32_t port, int size, std::uint32_t value, void *user)
{
    auto &s = *static_cast<session *>(user);
    s.r.trace.push_back({true, static_cast<std::uint16_t>(port), value, size});
    if (size != 1)
        return;
    if (port == indexport) {
        s.m.index = static_cast<std::uint8_t>(value);
    } else if (port == dataport) {
        s.m.registers[s.m.index] = static_cast<std::uint8_t>(value);
        // Writing 11h to port 22h and then 40h to port 24h turns the mirror off; the region is
        // filled anew at once, so the program's next read there sees FFh.
        if (s.m.index == mirrorreg)
            showmirror(s);
    }
}

// The PSP as DOS leaves it for a .COM: INT 20h at 0, the top of memory, the command tail.
std::vector<std::uint8_t> psp(const std::vector<std::string> &args)
{
    std::vector<std::uint8_t> p(0x100, 0);
    p[0x00] = 0xcd;
    p[0x01] = 0x20;
    p[0x02] = 0x00; // first segment past the program's memory: A000h
    p[0x03] = 0xa0;
    p[0x50] = 0xcd; // INT 21h, RETF
    p[0x51] = 0x21;
    p[0x52] = 0xcb;
    std::fill(p.begin() + 0x5d, p.begin() + 0x68, ' '); // two empty FCBs
    std::fill(p.begin() + 0x6d, p.begin() + 0x78, ' ');
    const std::vector<std::uint8_t> tail = commandtail(args);
    std::copy(tail.begin(), tail.end(), p.begin() + 0x80);
    return p;
}

// Registers as DOS leaves them for a .COM, with the high halves of the 32-bit ones not zero.
void dosregisters(uc_engine *uc)
{
    const std::pair<uc_x86_reg, std::uint32_t> values[] = {
        {UC_X86_REG_EAX, 0x12340000}, {UC_X86_REG_EBX, 0x56780000},    {UC_X86_REG_ECX, 0x9abc00ff},
        {UC_X86_REG_EDX, 0xdef00000 | pspsegment}, {UC_X86_REG_ESI, 0x13570100}, {UC_X86_REG_EDI, 0x2468fffe},
        {UC_X86_REG_EBP, 0x1122091c}, {UC_X86_REG_ESP, 0x5a5afffe},    {UC_X86_REG_EFLAGS, 0x00000202},
    };
    for (const auto &[reg, value] : values)
        uc_reg_write(uc, reg, &value);
    for (const uc_x86_reg seg : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS})
        setreg16(uc, seg, pspsegment);
    setreg16(uc, UC_X86_REG_FS, 0);
    setreg16(uc, UC_X86_REG_GS, 0);
}

} // namespace

bool mirrored(const machine &m)
{
    return (m.registers[mirrorreg] & mirroroff) == 0;
}

// Each argument gets a leading space: "a" and "bc" give a text of 5 characters and a tail of 7
// bytes. The length byte counts neither itself nor the CR. Text past 126 characters is cut, which
// keeps the result within the PSP's last 128 bytes.
std::vector<std::uint8_t> commandtail(const std::vector<std::string> &args)
{
    std::string text;
    for (const std::string &a : args)
        text += " " + a;
    if (text.size() > 126)
        text.resize(126);
    std::vector<std::uint8_t> tail(text.size() + 2);
    tail[0] = static_cast<std::uint8_t>(text.size());
    std::copy(text.begin(), text.end(), tail.begin() + 1);
    tail.back() = '\r';
    return tail;
}

// The early returns leave how at its default, crashed, and add a message. The hooks hold the
// address of s, which refers to m and r, so s must outlive the engine; m.rom must hold romsize
// bytes.
run execute(machine &m, const std::vector<std::uint8_t> &program, const std::vector<std::string> &args)
{
    run r;
    if (program.size() > 0xfe00) {
        r.message = "the program is larger than a .COM can be";
        return r;
    }
    uc_engine *uc = nullptr;
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) {
        r.message = "cannot start the CPU emulator";
        return r;
    }
    session s{m, r, uc};
    // Regions have to be mapped before uc_mem_write can fill them. A0000h to DFFFFh stays
    // unmapped, so an access there makes the engine stop with an error.
    uc_mem_map(uc, 0, ramsize, UC_PROT_ALL);
    uc_mem_map(uc, mirrorbase, 0x10000, UC_PROT_READ | UC_PROT_EXEC);
    uc_mem_map(uc, rombase, romsize, UC_PROT_READ | UC_PROT_EXEC);
    uc_mem_write(uc, rombase, m.rom.data(), romsize);
    showmirror(s);

    const std::vector<std::uint8_t> header = psp(args);
    uc_mem_write(uc, pspbase, header.data(), header.size());
    uc_mem_write(uc, pspbase + 0x100, program.data(), program.size());
    const std::uint16_t returnaddress = 0; // RET from the program lands on INT 20h
    uc_mem_write(uc, pspbase + 0xfffe, &returnaddress, 2);
    dosregisters(uc);

    uc_hook hooks[4];
    // A begin of 1 above an end of 0 makes a hook cover all addresses.
    uc_hook_add(uc, &hooks[0], UC_HOOK_CODE, reinterpret_cast<void *>(oncode), &s, 1, 0);
    uc_hook_add(uc, &hooks[1], UC_HOOK_INTR, reinterpret_cast<void *>(onint), &s, 1, 0);
    uc_hook_add(uc, &hooks[2], UC_HOOK_INSN, reinterpret_cast<void *>(onin), &s, 1, 0, UC_X86_INS_IN);
    uc_hook_add(uc, &hooks[3], UC_HOOK_INSN, reinterpret_cast<void *>(onout), &s, 1, 0, UC_X86_INS_OUT);

    // The end address lies beyond real-mode reach, and a time and count of 0 mean no limit, so
    // ending the run is left to the hooks; the instruction limit is oncode's.
    const uc_err err = uc_emu_start(uc, pspbase + 0x100, 0x100000000ULL, 0, 0);
    if (!s.stopped) {
        std::string message = "crash: ";
        message += err != UC_ERR_OK ? uc_strerror(err) : "the program ran off without exiting";
        stop(s, ending::crashed, message + " at " + where(uc));
    }
    uc_close(uc);
    return r;
}

// On success rom is replaced by the last 64 KiB: for a full 1 MiB dump, byte F0000h on. On failure
// rom keeps its content and error says why.
bool loadrom(const std::string &path, std::vector<std::uint8_t> &rom, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the ROM file " + path;
        return false;
    }
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < romsize || data.size() > 0x100000) {
        error = path + " is " + std::to_string(data.size()) +
                " bytes; a ROM file is 64 KiB, or a dump of up to 1 MiB whose last 64 KiB are the system ROM";
        return false;
    }
    rom.assign(data.end() - romsize, data.end());
    return true;
}

std::vector<std::uint8_t> samplerom()
{
    std::vector<std::uint8_t> rom(romsize, 0xff);
    const auto put = [&rom](std::size_t at, std::string_view bytes) { std::copy(bytes.begin(), bytes.end(), rom.begin() + at); };
    using namespace std::string_view_literals;
    put(0x0010, "386SLC Power Booster BIOS V1.0\r\n"sv);
    put(0x0040, "Copyright (C) 1990 Quadtel Corp. / Phoenix Technologies Ltd.\r\n"sv);
    // The sv suffix keeps the 00h inside the jump; a plain literal would end there and lose the
    // F0h. The five bytes run up to FFF4h, right before the date.
    put(0xfff0, "\xea\x5b\xe0\x00\xf0"sv); // reset: JMP F000:E05B
    put(0xfff5, "03/15/90"sv);
    put(0xfffe, "\xfa"sv); // model byte of the PS/2 Model 25
    return rom;
}

} // namespace board
