// The CPU: a 386 on Unicorn, or an 8086 or 286 as far as a program can tell them apart, with
// the real-mode rules of each: 64 KiB segments, and the exceptions a program can raise.
#include <algorithm>
#include <cstdio>

#include "emulator.h"

namespace board {

void stop(session &s, ending how, const std::string &message, int errorlevel)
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

std::string farhex(std::uint16_t seg, std::uint16_t off)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", seg, off);
    return text;
}

std::string where(const session &s)
{
    return farhex(s.cs, s.ip);
}

std::string hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*Xh", digits, value);
    return text;
}

namespace {

constexpr std::uint32_t segsize = 0x10000;
const uc_x86_reg segments[] = {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES,
                               UC_X86_REG_SS, UC_X86_REG_FS, UC_X86_REG_GS};

const char *cpuname(cpu type)
{
    return type == cpu::i8086 ? "8086" : type == cpu::i286 ? "286" : "386";
}

// Where the opcode starts, past the prefixes every x86 has (segments, LOCK, REP).
std::uint32_t opcodeat(const std::uint8_t *code, std::uint32_t size)
{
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
    if (op == 0x64 || op == 0x65 || op == 0x66 || op == 0x67)
        return "a 386 prefix";
    if (op == 0x0f) {
        const bool system286 = i + 1 < size && code[i + 1] <= 0x06 && code[i + 1] != 0x04;
        return type == cpu::i286 && system286 ? nullptr : "a 0Fh opcode";
    }
    if (type == cpu::i8086 && ((op >= 0x60 && op <= 0x6f) || op == 0xc0 || op == 0xc1 || op == 0xc8 || op == 0xc9))
        return "an opcode the 8086 lacks";
    return nullptr;
}

// The 8086 shifts by CL without masking it to 5 bits: by 32 or more, SHL and SHR leave 0 and
// SAR the sign, where the 286 and 386 shift by CL mod 32. Register operands only.
void shiftby8086cl(session &s)
{
    const std::uint8_t *code = s.code;
    const std::uint32_t i = opcodeat(code, s.size);
    if (i + 1 >= s.size || (code[i] != 0xd2 && code[i] != 0xd3) || (code[i + 1] & 0xc0) != 0xc0)
        return;
    const int op = (code[i + 1] >> 3) & 7; // 4 SHL, 5 SHR, 6 SAL, 7 SAR
    const std::uint8_t count = reg16(s.uc, UC_X86_REG_CX) & 0xff;
    if (op < 4 || count < 32)
        return;
    const bool word = code[i] == 0xd3;
    const int r = code[i + 1] & 7;
    static const uc_x86_reg bytes[] = {UC_X86_REG_AL, UC_X86_REG_CL, UC_X86_REG_DL, UC_X86_REG_BL,
                                       UC_X86_REG_AH, UC_X86_REG_CH, UC_X86_REG_DH, UC_X86_REG_BH};
    static const uc_x86_reg words[] = {UC_X86_REG_AX, UC_X86_REG_CX, UC_X86_REG_DX, UC_X86_REG_BX,
                                       UC_X86_REG_SP, UC_X86_REG_BP, UC_X86_REG_SI, UC_X86_REG_DI};
    const uc_x86_reg reg = word ? words[r] : bytes[r];
    std::uint32_t value = 0;
    uc_reg_read(s.uc, reg, &value);
    const std::uint32_t sign = word ? 0x8000 : 0x80;
    s.after.reg = reg;
    s.after.value = op == 7 && (value & sign) ? (word ? 0xffff : 0xff) : 0;
}

// Puts right what the last instruction did differently from the chosen CPU, and the bytes of
// ROM it may have written.
void putright(session &s)
{
    fixup &f = s.after;
    uc_engine *uc = s.uc;
    const std::uint32_t top = linear(uc, UC_X86_REG_SS, reg16(uc, UC_X86_REG_SP));
    if (f.pushedflags) {
        std::uint16_t flags = 0;
        uc_mem_read(uc, top, &flags, 2);
        flags = s.m.type == cpu::i8086 ? flags | 0xf000 : flags & 0x0fff;
        uc_mem_write(uc, top, &flags, 2);
    }
    if (f.pushedsp) {
        const std::uint16_t sp = reg16(uc, UC_X86_REG_SP);
        uc_mem_write(uc, top, &sp, 2);
    }
    if (f.reg != UC_X86_REG_INVALID)
        uc_reg_write(uc, f.reg, &f.value);
    if (f.table) {
        const std::uint8_t ff = 0xff;
        uc_mem_write(uc, f.tablestore + 5, &ff, 1);
    }
    for (const auto &[from, to] : f.moves) {
        std::uint8_t b = 0;
        uc_mem_read(uc, from, &b, 1);
        uc_mem_write(uc, to, &b, 1);
    }
    for (const auto &[address, value] : f.restores)
        uc_mem_write(uc, address, &value, 1);
    s.after = fixup{};
}

void oncode(uc_engine *uc, std::uint64_t address, std::uint32_t size, void *user)
{
    auto &s = *static_cast<session *>(user);
    putright(s);
    // address is linear: CS's base and the offset, which Unicorn lets run on past FFFFh.
    const std::uint16_t cs = reg16(uc, UC_X86_REG_CS);
    const std::uint32_t off = static_cast<std::uint32_t>(address) - (std::uint32_t{cs} << 4);
    if (off >= segsize) { // IP ran past FFFFh
        if (s.m.type == cpu::i8086) {
            s.restart = true;
            s.restartseg = cs;
            s.restartoff = static_cast<std::uint16_t>(off);
            uc_emu_stop(uc);
        } else {
            stop(s, ending::crashed, "crash: #GP: the code ran past " + farhex(cs, 0xffff) + ", the end of its segment");
        }
        return;
    }
    if (s.r.instructions == instructionlimit) {
        stop(s, ending::limit, "stopped after " + std::to_string(instructionlimit) + " instructions");
        return;
    }
    ++s.r.instructions;
    s.cs = cs;
    s.ip = static_cast<std::uint16_t>(off);
    if (size > 15) { // Unicorn's mark for bytes it cannot decode: over 15 bytes long, or no opcode
        s.size = 0;
        stop(s, ending::crashed, "crash: #UD or #GP: no instruction the CPU can run at " + where(s));
        return;
    }
    s.size = std::min<std::uint32_t>(size, sizeof s.code);
    std::fill(std::begin(s.code), std::end(s.code), 0);
    uc_mem_read(uc, address, s.code, s.size);
    if (off + size > segsize) {
        stop(s, ending::crashed,
             s.m.type == cpu::i8086 ? "crash: the instruction at " + where(s) + " wraps round its segment, which the board does not model"
                                    : "crash: #GP: the instruction at " + where(s) + " runs past the end of its segment");
        return;
    }
    if (const char *why = lacking(s.m.type, s.code, s.size)) {
        stop(s, ending::crashed, std::string("crash: the ") + cpuname(s.m.type) + " cannot run the instruction at " +
                                     where(s) + " (" + why + ")");
        return;
    }
    const std::uint32_t i = opcodeat(s.code, s.size);
    const std::uint8_t op = i < s.size ? s.code[i] : 0;
    if (op == 0xf4) {
        stop(s, ending::crashed, "crash: HLT at " + where(s) + ", with nothing to wake the CPU");
        return;
    }
    if (s.m.type != cpu::i386 && op == 0x9c)
        s.after.pushedflags = true;
    if (s.m.type == cpu::i8086) {
        s.after.pushedsp = op == 0x54;
        shiftby8086cl(s);
    }
}

// Every access must lie in the 64 KiB of a segment. A 386 or a 286 raises #GP or #SS where one
// does not; an 8086 wraps it round the segment's start, which the board models for writes.
void onmemory(uc_engine *uc, uc_mem_type type, std::uint64_t address, int size, std::int64_t, void *user)
{
    auto &s = *static_cast<session *>(user);
    const auto a = static_cast<std::uint32_t>(address);
    const auto n = static_cast<std::uint32_t>(size);
    const bool write = type == UC_MEM_WRITE;
    std::uint32_t start = 0; // of a segment the access starts in, past whose end it runs
    bool fits = false;
    bool starts = false;
    for (const uc_x86_reg seg : segments) {
        const std::uint32_t base = std::uint32_t{reg16(uc, seg)} << 4;
        if (a >= base && a + n <= base + segsize)
            fits = true;
        else if (a >= base && a < base + segsize && !starts) {
            starts = true;
            start = base;
        }
    }
    if (!fits) {
        const std::string access = "the " + std::to_string(n) + "-byte " + (write ? "write" : "read") + " at " +
                                   hex(a, 5) + " by the instruction at " + where(s);
        if (s.m.type != cpu::i8086 || !starts) {
            stop(s, ending::crashed, "crash: #GP: " + access + " runs past the end of its segment");
            return;
        }
        if (!write) {
            stop(s, ending::crashed, "crash: " + access + " wraps round its segment, which the board models for writes only");
            return;
        }
        for (std::uint32_t b = start + segsize; b < a + n; ++b) {
            std::uint8_t past = 0;
            uc_mem_read(uc, b, &past, 1);
            s.after.moves.emplace_back(b, b - segsize);
            s.after.restores.emplace_back(b, past);
        }
    }
    if (!write)
        return;
    if (a + n > mirrorbase) { // the ROM and its mirror: the write goes nowhere
        ++s.r.romwrites;
        for (std::uint32_t b = std::max(a, mirrorbase); b < a + n; ++b)
            s.after.restores.emplace_back(b, rombyte(s.m, b));
    }
    const std::uint32_t i = opcodeat(s.code, s.size);
    const bool table = i + 2 < s.size && s.code[i] == 0x0f && s.code[i + 1] == 0x01 && ((s.code[i + 2] >> 3) & 7) <= 1;
    if (s.m.type == cpu::i286 && table && (!s.after.table || a < s.after.tablestore)) {
        s.after.table = true; // the 286 stores FFh as the sixth byte of SGDT and SIDT
        s.after.tablestore = a;
    }
}

const char *exception(std::uint32_t number)
{
    switch (number) {
    case 0: return "#DE, divide error";
    case 1: return "#DB, debug";
    case 3: return "#BP, breakpoint";
    case 4: return "#OF, overflow";
    case 5: return "#BR, bound range";
    case 6: return "#UD, invalid opcode";
    case 7: return "#NM, no coprocessor";
    case 8: return "#DF, double fault";
    case 12: return "#SS, stack fault";
    case 13: return "#GP, general protection";
    default: return "an exception";
    }
}

// A software interrupt is INT n (CD nn), INT3 (CC) or INTO (CE); anything else raised here is
// an exception of the instruction that ran.
void onint(uc_engine *, std::uint32_t number, void *user)
{
    auto &s = *static_cast<session *>(user);
    const std::uint32_t i = opcodeat(s.code, s.size);
    const std::uint8_t op = i < s.size ? s.code[i] : 0;
    const bool software = (op == 0xcd && i + 1 < s.size && s.code[i + 1] == number) || (op == 0xcc && number == 3) ||
                          (op == 0xce && number == 4);
    if (!software)
        stop(s, ending::crashed, "crash: CPU exception " + std::to_string(number) + " (" + exception(number) +
                                     ") at " + where(s));
    else if (number == 0x20 || number == 0x21)
        dosinterrupt(s, number);
    else
        stop(s, ending::unprovided, "int " + hex(number, 2) + " at " + where(s) + " is not provided");
}

} // namespace

bool startcpu(session &s)
{
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &s.uc) != UC_ERR_OK)
        return false;
    uc_hook code, interrupt, memory;
    uc_hook_add(s.uc, &code, UC_HOOK_CODE, reinterpret_cast<void *>(oncode), &s, 1, 0);
    uc_hook_add(s.uc, &interrupt, UC_HOOK_INTR, reinterpret_cast<void *>(onint), &s, 1, 0);
    // Reads are seen after they happened: a hook before them breaks far returns in Unicorn.
    uc_hook_add(s.uc, &memory, UC_HOOK_MEM_READ_AFTER | UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(onmemory), &s, 1, 0);
    return true;
}

uc_err runfrom(session &s, std::uint16_t seg, std::uint16_t off, std::uint64_t until)
{
    uc_err err = UC_ERR_OK;
    for (;;) {
        setreg16(s.uc, UC_X86_REG_CS, seg);
        s.restart = false;
        err = uc_emu_start(s.uc, (std::uint32_t{seg} << 4) + off, until != 0 ? until : 0x100000000ULL, 0, 0);
        if (s.stopped || !s.restart)
            break;
        seg = s.restartseg;
        off = s.restartoff;
    }
    putright(s);
    return err;
}

} // namespace board
