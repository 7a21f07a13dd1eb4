// The CPU: a 386 on Unicorn, or an 8086 or 286 as far as a program can tell them apart.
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

std::string where(uc_engine *uc, std::uint16_t back)
{
    return farhex(reg16(uc, UC_X86_REG_CS), static_cast<std::uint16_t>(reg16(uc, UC_X86_REG_IP) - back));
}

std::string hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*Xh", digits, value);
    return text;
}

namespace {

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

// PUSHF stores FLAGS bits 12-15 always set on an 8086 and always clear on a 286 in real mode.
void fixpushedflags(session &s)
{
    const std::uint32_t top = linear(s.uc, UC_X86_REG_SS, reg16(s.uc, UC_X86_REG_SP));
    std::uint16_t flags = 0;
    uc_mem_read(s.uc, top, &flags, 2);
    flags = s.m.type == cpu::i8086 ? flags | 0xf000 : flags & 0x0fff;
    uc_mem_write(s.uc, top, &flags, 2);
}

void oncode(uc_engine *uc, std::uint64_t address, std::uint32_t size, void *user)
{
    auto &s = *static_cast<session *>(user);
    if (s.pushed) {
        fixpushedflags(s);
        s.pushed = false;
    }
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
    if (s.m.type != cpu::i386)
        s.pushed = op < size && code[op] == 0x9c;
    if (op < size && code[op] == 0xf4)
        stop(s, ending::crashed, "crash: HLT at " + where(uc) + ", with nothing to wake the CPU");
}

void onint(uc_engine *, std::uint32_t number, void *user)
{
    auto &s = *static_cast<session *>(user);
    if (number == 0x20 || number == 0x21)
        dosinterrupt(s, number);
    else
        stop(s, ending::unprovided, "int " + hex(number, 2) + " at " + where(s.uc, 2) + " is not provided");
}

} // namespace

bool startcpu(session &s)
{
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &s.uc) != UC_ERR_OK)
        return false;
    uc_hook code, interrupt;
    uc_hook_add(s.uc, &code, UC_HOOK_CODE, reinterpret_cast<void *>(oncode), &s, 1, 0);
    uc_hook_add(s.uc, &interrupt, UC_HOOK_INTR, reinterpret_cast<void *>(onint), &s, 1, 0);
    return true;
}

} // namespace board
