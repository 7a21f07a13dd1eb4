// The 8086's and the 286's own ways, where Unicorn's 386 runs an instruction otherwise.
#include "cpu/older.h"

#include <vector>

#include "cpu/unicorn.h"
#include "format.h"

namespace board {

namespace {

// The 8086's shift or rotate of CL, or CX, by CL itself, bit by bit: the result, with CF and OF
// as its last step leaves them, and for a shift SF, ZF and PF of the result.
void shiftcount8086(processor &p, const insn &d, int op, std::uint32_t count)
{
    const bool word = d.op == 0xd3;
    const std::uint32_t bits = word ? 16 : 8, top = 1U << (bits - 1), mask = (top << 1) - 1;
    std::uint32_t v = reg16(p.uc, UC_X86_REG_CX) & mask, cf = reg32(p.uc, UC_X86_REG_EFLAGS) & 1, of = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t was = v, out = op == 0 || op == 2 || op == 4 ? (v & top) != 0 : v & 1;
        switch (op) {
        case 0: v = ((v << 1) | out) & mask; break;               // ROL
        case 1: v = (v >> 1) | (out ? top : 0); break;            // ROR
        case 2: v = ((v << 1) | cf) & mask; break;                // RCL
        case 3: v = (v >> 1) | (cf ? top : 0); break;             // RCR
        case 4: v = (v << 1) & mask; break;                       // SHL
        case 5: v >>= 1; break;                                   // SHR
        default: v = (v >> 1) | (v & top); break;                 // SAR
        }
        cf = out;
        of = ((was ^ v) & top) != 0;
    }
    std::uint32_t flags = cf | (of ? flagof : 0), which = flagof | flagcf;
    if (op >= 4) {
        const std::uint8_t low = static_cast<std::uint8_t>(v);
        const bool even = (__builtin_popcount(low) & 1) == 0;
        flags |= (v & top ? flagsf : 0) | (v == 0 ? flagzf : 0) | (even ? flagpf : 0);
        which |= flagsf | flagzf | flagpf;
    }
    if (word)
        setreg16(p.uc, UC_X86_REG_CX, static_cast<std::uint16_t>(v));
    else {
        const auto cl = static_cast<std::uint8_t>(v);
        uc_reg_write(p.uc, UC_X86_REG_CL, &cl);
    }
    setflagsafter(p, which, flags);
    jump(p, p.cpu.cs, static_cast<std::uint16_t>(p.cpu.ip + p.cpu.now->size));
}

// A byte the instruction running now stores at t, as the CPU's own stores go: through the
// machine's verdict. False where the run ends there.
bool storeas(processor &p, std::uint32_t t, std::uint8_t byte)
{
    const landing l = p.memory->store(t, storer{});
    const std::string access = "the write at " + hex(t, 5) + " by the instruction at " + where(p);
    if (l.what == landing::refused) {
        stop(p, ending::crashed, "broke the driver contract: " + access + " reaches " + hex(t, 5) + ", " + l.why);
        return false;
    }
    if (l.what != landing::memory)
        countnowhere(p, l.what == landing::rom, l.what == landing::unanswered, l.what == landing::open);
    else
        p.memory->write(t, &byte, 1);
    return true;
}

} // namespace

// DAA and DAS on the 8086, which the board runs itself: AL's low digit adjusted by 6 where it is
// above 9 or AF is set, with no carry or borrow of that into CF; then its high digit by 60h
// where CF was set or AL was above 99h (9Fh where AF was set). True where it ran one.
bool decimal8086(processor &p, const insn &d)
{
    if (d.op != 0x27 && d.op != 0x2f)
        return false;
    const std::uint32_t flags = reg32(p.uc, UC_X86_REG_EFLAGS);
    const std::uint8_t old = reg16(p.uc, UC_X86_REG_AX) & 0xff;
    const bool af = flags & flagaf, cf = flags & flagcf;
    const int sign = d.op == 0x27 ? 1 : -1;
    std::uint8_t al = old;
    const bool low = (old & 0x0f) > 9 || af;
    if (low)
        al = static_cast<std::uint8_t>(al + sign * 6);
    const bool high = cf || old > (af ? 0x9f : 0x99);
    if (high)
        al = static_cast<std::uint8_t>(al + sign * 0x60);
    uc_reg_write(p.uc, UC_X86_REG_AL, &al);
    const bool even = (__builtin_popcount(al) & 1) == 0;
    setflagsafter(p, flagcf | flagpf | flagaf | flagzf | flagsf,
                  (high ? flagcf : 0) | (even ? flagpf : 0) | (low ? flagaf : 0) | (al == 0 ? flagzf : 0) | (al & 0x80 ? flagsf : 0));
    jump(p, p.cpu.cs, static_cast<std::uint16_t>(p.cpu.ip + p.cpu.now->size));
    return true;
}

// AAA and AAS on the 8086 adjust AL alone and then AH by one, where the 386 adds 106h to AX
// (or takes 6 from it) and carries into AH.
void adjust8086(processor &p, const insn &d)
{
    if (d.op != 0x37 && d.op != 0x3f)
        return;
    const std::uint16_t ax = reg16(p.uc, UC_X86_REG_AX);
    const bool adjusts = (ax & 0x0f) > 9 || (reg32(p.uc, UC_X86_REG_EFLAGS) & flagaf);
    if (!adjusts)
        return;
    p.cpu.after.reg = UC_X86_REG_AH;
    p.cpu.after.value = static_cast<std::uint8_t>((ax >> 8) + (d.op == 0x37 ? 1 : -1));
}

// The 8086 shifts and rotates by CL without masking it to 5 bits, where Unicorn's 386 takes CL
// mod 32. For a count of 32 or more the instruction runs with CL holding a count with the same
// effect (a rotate's count modulo its period, a shift's 31, which leaves no bit), and CL is put
// back after; where CL or CX is the operand the board runs it itself. SETMOC (/6) is not among
// them. True where the board ran it.
bool shift8086(processor &p, const insn &d)
{
    if (d.op != 0xd2 && d.op != 0xd3)
        return false;
    const int op = regfield(d); // ROL ROR RCL RCR SHL SHR - SAR
    const std::uint8_t count = reg16(p.uc, UC_X86_REG_CX) & 0xff;
    if (count < 32 || op == 6)
        return false;
    if ((d.second & 0xc7) == 0xc1) { // CL, or CX, is the operand
        shiftcount8086(p, d, op, count);
        return true;
    }
    const int bits = d.op == 0xd3 ? 16 : 8;
    const int period = op <= 1 ? bits : bits + 1;
    int same = 31;
    if (op <= 3)
        same = count % period == 0 ? period : count % period;
    const auto cl = static_cast<std::uint8_t>(same);
    uc_reg_write(p.uc, UC_X86_REG_CL, &cl);
    p.cpu.after.reg = UC_X86_REG_CL;
    p.cpu.after.value = count;
    return false;
}

// The offset of the 16-bit ModRM memory operand of the decoded instruction.
std::uint16_t operandoffset(processor &p, const decoded &e)
{
    const std::uint8_t *c = e.code + e.form.at + 1;
    const int mod = c[0] >> 6, rm = c[0] & 7;
    if (mod == 0 && rm == 6)
        return static_cast<std::uint16_t>(c[1] | c[2] << 8);
    const auto r = [&p](uc_x86_reg reg) { return reg16(p.uc, reg); };
    static const uc_x86_reg base[8][2] = {{UC_X86_REG_BX, UC_X86_REG_SI}, {UC_X86_REG_BX, UC_X86_REG_DI},
                                          {UC_X86_REG_BP, UC_X86_REG_SI}, {UC_X86_REG_BP, UC_X86_REG_DI},
                                          {UC_X86_REG_SI, UC_X86_REG_INVALID}, {UC_X86_REG_DI, UC_X86_REG_INVALID},
                                          {UC_X86_REG_BP, UC_X86_REG_INVALID}, {UC_X86_REG_BX, UC_X86_REG_INVALID}};
    std::uint32_t off = r(base[rm][0]) + (base[rm][1] != UC_X86_REG_INVALID ? r(base[rm][1]) : 0);
    if (mod == 1)
        off += static_cast<std::uint32_t>(static_cast<std::int8_t>(c[1]));
    else if (mod == 2)
        off += static_cast<std::uint32_t>(c[1] | c[2] << 8);
    return static_cast<std::uint16_t>(off);
}

// SETMO and SETMOC, the 8086's D0h-D3h /6: the operand set to all ones (by SETMOC only where CL
// is not 0), with the flags of an OR with all ones: SF and PF set, CF, OF, ZF and AF clear. The
// board runs them itself; true where it did.
bool setmo8086(processor &p, const decoded &e)
{
    const insn &d = e.form;
    if (d.op < 0xd0 || d.op > 0xd3 || regfield(d) != 6)
        return false;
    const auto next = static_cast<std::uint16_t>(p.cpu.ip + e.size);
    if (d.op >= 0xd2 && (reg16(p.uc, UC_X86_REG_CX) & 0xff) == 0) {
        jump(p, p.cpu.cs, next);
        return true;
    }
    const bool word = d.op & 1;
    const int rm = d.second & 7;
    if ((d.second >> 6) == 3) {
        const std::uint16_t ones = word ? 0xffff : 0xff;
        uc_reg_write(p.uc, word ? wordregs[rm] : byteregs[rm], &ones);
    } else {
        int seg = 1; // DS, or the one the instruction addresses
        for (int i = 0; i < 6; ++i)
            if (e.segments & (1 << i))
                seg = i;
        const std::uint32_t base = std::uint32_t{reg16(p.uc, segregs[seg])} << 4;
        const std::uint16_t off = operandoffset(p, e);
        for (std::uint16_t i = 0; i < (word ? 2 : 1); ++i)
            if (!storeas(p, p.memory->physical(base + static_cast<std::uint16_t>(off + i)), 0xff))
                return true;
    }
    setflagsafter(p, flagof | flagsf | flagzf | flagaf | flagpf | flagcf, flagsf | flagpf);
    jump(p, p.cpu.cs, next);
    return true;
}

// The 286 moves SI and DI of a string instruction's word across offset FFFFh before it raises
// #GP: each, in the order the instruction takes them (CMPS DI first), up to the one that faults;
// under REP it counts CX down too, by what its recorded states show (MOVS and OUTS once, INS
// twice, CMPS not; the others as the iteration found it).
void stringfault286(processor &p, const insn &d)
{
    const std::uint8_t op = d.op;
    if (p.type != cpu::i286 || !(op & 1))
        return;
    std::vector<uc_x86_reg> order;
    if (op == 0xa5)
        order = {UC_X86_REG_SI, UC_X86_REG_DI};
    else if (op == 0xa7)
        order = {UC_X86_REG_DI, UC_X86_REG_SI};
    else if (op == 0xad || op == 0x6f)
        order = {UC_X86_REG_SI};
    else if (op == 0xab || op == 0xaf || op == 0x6d)
        order = {UC_X86_REG_DI};
    const auto step = static_cast<std::uint16_t>(reg32(p.uc, UC_X86_REG_EFLAGS) & flagdf ? -2 : 2);
    for (const uc_x86_reg r : order) {
        const std::uint16_t v = reg16(p.uc, r);
        setreg16(p.uc, r, static_cast<std::uint16_t>(v + step));
        if (v == 0xffff)
            break;
    }
    const int counted = op == 0xa5 || op == 0x6f ? 1 : op == 0x6d ? 2 : 0;
    if (d.rep != 0 && counted != 0)
        setreg16(p.uc, UC_X86_REG_CX, static_cast<std::uint16_t>(reg16(p.uc, UC_X86_REG_CX) - counted));
}

} // namespace board
