// Unicorn 2.0.1's own faults, and what the board does about each.
#include "cpu/unicorn.h"

#include <algorithm>

#include "cpu/cpu.h"
#include "cpu/decode.h"
#include "format.h"

namespace board {

namespace {

// Unicorn fills its cache of translated code (1 GiB) without end where code writes into
// translated code, then dies in its own flush of it: here after 3.2 to 3.4 million
// instructions translated (see it with `tests/bench/loops.asm`'s rewriting loop and
// --limit 5000000 with the flush taken out). The board empties it between two stretches of a
// run well before that. A restart after translated code was dropped translates a block the edge
// hook does not count; the board counts one of 16 instructions for it. A restart where nothing
// was dropped finds its block translated (a service's return, a jump through a vector), and
// counts nothing: flushing for those cost a BIOS call some 2 microseconds. (flushevery is in
// unicorn.h.)
constexpr std::uint32_t restartblock = 16;

// EFLAGS bits 18-21, AC, VIF, VIP and ID, which came with the 486 and the Pentium.
constexpr std::uint32_t notonthe386 = 0x3c0000;

// FLAGS bits to set outside the engine, whose translated code keeps the flags it computed.
void setflags(unicornstate &u, std::uint32_t mask, std::uint32_t value)
{
    u.flagvalue = (u.flagvalue & ~mask) | (value & mask);
    u.flagmask |= mask;
}

// Not FLAGS: the emulator brings them up to date only between instructions.
const uc_x86_reg snapshotregs[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX,
                                   UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP,
                                   UC_X86_REG_DS,  UC_X86_REG_ES,  UC_X86_REG_SS,  UC_X86_REG_FS,
                                   UC_X86_REG_GS};

registerfile snapshot(uc_engine *uc)
{
    static_assert(std::size(snapshotregs) == std::tuple_size_v<registerfile>);
    registerfile values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        uc_reg_read(uc, snapshotregs[i], &values[i]);
    return values;
}

// The bytes written were translated: the emulator drops the blocks that hold them, and
// translates them anew where they run again. Where that left their page without translated
// code, Unicorn marks its TLB entry dirty, and from then on stores into the page bypass the
// write hook until the entry is filled again: the board would miss them, their faults
// included, and count twice a store the emulator runs again (the rows storesItsOwnBytesBack
// and writeAfterStoresIntoItsCode show it without this). So the run restarts before the next
// instruction, with the TLB emptied.
void untranslate(processor &p, const std::vector<std::uint32_t> &written)
{
    for (const std::uint32_t b : written)
        p.unicorn.translated[b] = false;
    p.unicorn.lastblock = ~0ULL;
    p.unicorn.tlbstale = true;
    ++p.unicorn.generation; // what the CPU model decoded of them is gone too
}

// Empties the emulator's TLB, outside its run: Unicorn has no call for it (its uc_ctl_flush_tlb
// empties the cache of translated code), but the CPU empties it when CR0's WP bit changes,
// which nothing in real mode reads. CR0 is left as it was.
void refilltlb(processor &p)
{
    std::uint32_t cr0 = 0;
    uc_reg_read(p.uc, UC_X86_REG_CR0, &cr0);
    const std::uint32_t flipped = cr0 ^ 0x10000; // WP
    uc_reg_write(p.uc, UC_X86_REG_CR0, &flipped);
    uc_reg_write(p.uc, UC_X86_REG_CR0, &cr0);
    p.unicorn.tlbstale = false;
}

} // namespace

void marktranslated(processor &p, std::uint64_t address, std::uint32_t size)
{
    if (address == p.unicorn.lastblock) // a loop: marked already
        return;
    p.unicorn.lastblock = address;
    const std::uint64_t end = std::min<std::uint64_t>(address + size, p.unicorn.translated.size());
    p.unicorn.pastmegabyte = p.unicorn.pastmegabyte || end > megabyte;
    if (address < end)
        std::fill(p.unicorn.translated.begin() + static_cast<std::ptrdiff_t>(address),
                  p.unicorn.translated.begin() + static_cast<std::ptrdiff_t>(end), true);
}

namespace {

// A block the emulator translated, from another one: what it costs of its cache.
void ontranslated(uc_engine *, uc_tb *block, uc_tb *, void *user)
{
    static_cast<processor *>(user)->unicorn.translations += block->icount;
}

// ENTER with a nesting level of 2 or more copies the frame pointers below BP into the new frame,
// after it pushed BP. Unicorn does the accesses, so the board's rules see them, but under a
// memory hook it stores the instruction's own IP in place of each word it loaded (the row
// enterCopiesTheFrame, and board.arithmetic, show it). What each copy must store, read as the
// CPU reads it, from memory or from what the instruction wrote before, goes there after it.
void copyframe(processor &p, const insn &d)
{
    uc_engine *uc = p.uc;
    const int level = p.cpu.now->code[d.at + 3] & 31;
    const std::uint32_t n = d.data32 ? 4 : 2;
    const std::uint32_t base = std::uint32_t{reg16(uc, UC_X86_REG_SS)} << 4;
    const std::uint32_t bp = reg32(uc, UC_X86_REG_EBP);
    const std::uint32_t frame = reg32(uc, UC_X86_REG_ESP) - n; // where BP goes
    const auto at = [&](std::uint32_t off) { return base + (off & 0xffff); };
    std::vector<std::pair<std::uint32_t, std::uint8_t>> stored;
    const auto put = [&](std::uint32_t a, std::uint32_t value) {
        for (std::uint32_t i = 0; i < n; ++i)
            stored.emplace_back(a + i, static_cast<std::uint8_t>(value >> (8 * i)));
    };
    const auto get = [&](std::uint32_t a) {
        std::uint32_t value = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint8_t b = 0;
            uc_mem_read(uc, a + i, &b, 1);
            for (const auto &[where, byte] : stored)
                if (where == a + i)
                    b = byte;
            value |= std::uint32_t{b} << (8 * i);
        }
        return value;
    };
    put(at(frame), bp);
    for (int i = 1; i < level; ++i) {
        const std::size_t from = stored.size();
        put(at(frame - n * i), get(at(bp - n * i)));
        p.unicorn.framecopies.insert(p.unicorn.framecopies.end(), stored.begin() + static_cast<std::ptrdiff_t>(from),
                               stored.end());
    }
}

// REP (F3h) before BSF or BSR: the 386 ignores the prefix, where Unicorn runs TZCNT or LZCNT
// (`mov bx,8` and `rep bsr ax,bx` give 12; the rows repBsr and repBsfOfZero). The destination
// as it was, for a zero source; mendunicorn makes the 386's result of theirs.
void bitscan(processor &p, const insn &d)
{
    unicornstate &u = p.unicorn;
    u.bitscan = d.second;
    u.bitscanbits = d.data32 ? 32 : 16;
    u.bitscanreg = d.data32 ? doubleregs[regfield(d)] : wordregs[regfield(d)];
    u.bitscanwas = reg32(p.uc, u.bitscanreg);
}

// RETF whose selector lies past FFFFh: SP wraps within the stack segment, so the CPU takes it
// from the segment's start, where Unicorn reads on past the segment's end (the rows
// retfAcrossSpWrap and retfImmAcrossSpWrap). The board runs that RETF itself; true when it
// did, or stopped the run.
bool wrappingretf(processor &p, const insn &d)
{
    if (d.op != 0xca && d.op != 0xcb)
        return false;
    const std::uint32_t n = d.data32 ? 4 : 2; // the offset's bytes, and the selector's
    uc_engine *uc = p.uc;
    const std::uint16_t sp = reg16(uc, UC_X86_REG_SP);
    if (sp + n != segsize)
        return false;
    const std::uint16_t ss = reg16(uc, UC_X86_REG_SS);
    std::uint32_t words[2] = {0, 0}; // the offset at SP, the selector at 0
    for (std::uint32_t i = 0; i < 2 * n; ++i) {
        std::uint32_t at = 0;
        const std::uint8_t b = stackbyte(p, ss, static_cast<std::uint16_t>(i < n ? sp + i : i - n), at);
        words[i / n] |= std::uint32_t{b} << (8 * (i % n));
    }
    if (words[0] > 0xffff) {
        stop(p, ending::crashed, "crash: #GP: the RETF at " + where(p) + " returns past the end of a segment");
        return true;
    }
    const auto release = static_cast<std::uint16_t>(d.op == 0xca ? d.second | d.third << 8 : 0);
    setreg16(uc, UC_X86_REG_SP, static_cast<std::uint16_t>(sp + 2 * n + release));
    jump(p, static_cast<std::uint16_t>(words[1]), static_cast<std::uint16_t>(words[0]));
    return true;
}

// Puts a stand-in into the code, or the byte back, where the emulator translates it anew.
void patchbyte(processor &p)
{
    standin &u = p.unicorn.patch;
    if (u.state != standin::wanted && u.state != standin::done)
        return;
    p.memory->write(u.at, (u.state == standin::wanted ? u.with : u.was).data(), u.count);
    u.state = u.state == standin::wanted ? standin::patched : standin::none;
}

// The instruction at CS:IP runs again, count bytes from at standing for with.
void standfor(processor &p, std::uint32_t at, const std::uint8_t *with, std::uint32_t count)
{
    standin &u = p.unicorn.patch;
    u = {standin::wanted, at, count, {}, {}, p.cpu.cs, p.cpu.ip};
    std::copy(with, with + count, u.with.begin());
    uc_mem_read(p.uc, at, u.was.data(), count);
    jump(p, p.cpu.cs, p.cpu.ip);
}

void standfor(processor &p, std::uint32_t at, std::uint8_t with)
{
    standfor(p, at, &with, 1);
}

} // namespace

std::uint32_t codegeneration(const processor &p)
{
    return p.unicorn.generation;
}

void maptranslations(processor &p)
{
    uc_hook translation;
    uc_hook_add(p.uc, &translation, UC_HOOK_EDGE_GENERATED, reinterpret_cast<void *>(ontranslated), &p, 1, 0);
}

// A store into the block being run is run again by the emulator, which dropped the blocks
// holding the bytes written, before the store took effect: the same instruction at the same
// CS:IP, with the registers as they were when it wrote. It is not a new instruction. (No real
// one writes into translated code and runs itself next with the same registers: a REP string
// instruction moves CX.) What the first pass left the CPU model to put right stands: the second
// pass may not reach the write hook (its page may have lost its last translated block, see
// untranslate), and where it does, it asks for the same again.
bool isrerun(processor &p, std::uint16_t cs, std::uint32_t off)
{
    unicornstate &u = p.unicorn;
    if (u.rewritten.empty() || cs != p.cpu.cs || off != p.cpu.ip || u.registers != snapshot(p.uc))
        return false;
    untranslate(p, u.rewritten);
    u.rewritten.clear();
    return true;
}

void mendunicorn(processor &p)
{
    unicornstate &u = p.unicorn;
    if (!unicornmends(u))
        return;
    uc_engine *uc = p.uc;
    if (u.ebp) {
        uc_reg_write(uc, UC_X86_REG_EBP, &*u.ebp);
        u.ebp.reset();
    }
    if (u.popfd) {
        if (reg32(uc, UC_X86_REG_EFLAGS) & notonthe386)
            setflags(u, notonthe386, 0);
        u.popfd = false;
    }
    for (const auto &[address, value] : u.framecopies)
        p.memory->write(address, &value, 1);
    u.framecopies.clear();
    if (u.bitscan != 0) {
        // TZCNT and LZCNT set CF for a zero source, where BSF and BSR set ZF and leave the
        // destination; else TZCNT's count is BSF's, and BSR's index is the bits less one less
        // LZCNT's count.
        const bool zero = reg32(uc, UC_X86_REG_EFLAGS) & 1;
        std::uint32_t value = u.bitscanwas;
        if (!zero) {
            const std::uint32_t count = reg32(uc, u.bitscanreg) & (u.bitscanbits == 32 ? 0xffffffffU : 0xffffU);
            value = u.bitscan == 0xbc ? count : u.bitscanbits - 1 - count;
        }
        uc_reg_write(uc, u.bitscanreg, &value);
        setflags(u, flagzf, zero ? flagzf : 0);
        u.bitscan = 0;
    }
    if (!u.rewritten.empty())
        untranslate(p, u.rewritten);
    u.rewritten.clear();
    if (u.rotate.due) {
        const std::uint32_t result = u.rotate.reg != UC_X86_REG_INVALID ? reg32(uc, u.rotate.reg) : u.rotate.stored;
        const std::uint32_t msb = (result >> (u.rotate.bits - 1)) & 1;
        const std::uint32_t other = u.rotate.left ? reg32(uc, UC_X86_REG_EFLAGS) & 1 : (result >> (u.rotate.bits - 2)) & 1;
        setflags(u, flagof, (msb ^ other) != 0 ? flagof : 0);
        u.rotate.due = false;
    }
}

bool mustrestart(processor &p, std::uint16_t cs, std::uint32_t off)
{
    unicornstate &u = p.unicorn;
    if (u.patch.state == standin::patched && (cs != u.patch.cs || off != u.patch.ip))
        u.patch.state = standin::done;
    return u.tlbstale || u.flagmask != 0 || u.patch.state == standin::done || u.translations >= flushevery;
}

namespace {

// What the board runs itself, or sets up, before Unicorn runs an instruction: each fix the
// instructions it is for, told from their bytes alone (and so asked once for each decode), and
// what it does: whether it ran the instruction itself or ended the run. One table, so that a
// fix cannot be added to one list and missed in the other.
struct fix {
    bool (*appliesto)(const insn &d);
    fixed (*run)(processor &p, const insn &d, std::uint64_t address);
};

// LOCK before an instruction that cannot be locked: #UD on the 386; the 8086 and the 286
// ignore it, where Unicorn stops with UC_ERR_INSN_INVALID (the row lockCmp). The board runs
// it again, not yet counted, with the LOCK's byte patched, and puts it back after; on the 8086
// and the 286 any LOCK.
fixed unlock(processor &p, const insn &d, std::uint64_t address)
{
    // The 8086 and the 286 ignore it whatever follows: Unicorn's locked NEG sets SF and PF
    // from another value than the result (the 286's states show it).
    if (lockable(d) && p.type == cpu::i386)
        return fixed::no;
    if (p.type == cpu::i386) {
        cannotrun(p, "#UD: LOCK before an instruction that cannot be locked");
        return fixed::done;
    }
    standfor(p, static_cast<std::uint32_t>(address) + static_cast<std::uint32_t>(d.lock),
             sameprefix(d, p.cpu.now->code, p.cpu.now->size));
    return fixed::uncounted;
}

// IDIV of EDX:EAX = -2^63 overflows whatever the divisor: the CPU raises #DE, where Unicorn
// divides on the host, which dies of SIGFPE (the row idiv32OverflowBy1).
fixed idivoverflow(processor &p, const insn &d, std::uint64_t)
{
    if (!d.data32 || regfield(d) != 7 || reg32(p.uc, UC_X86_REG_EDX) != 0x80000000 || reg32(p.uc, UC_X86_REG_EAX) != 0)
        return fixed::no;
    cpuexception(p, 0);
    return fixed::done;
}

// RCL and RCR on the 286 set OF from the result as the chip's recorded states show: RCL the
// result's top bit against CF, RCR its two top bits against each other, for any count; Unicorn
// takes the 386's (the operand's top bit against the result's).
fixed rotate286(processor &p, const insn &d, std::uint64_t)
{
    if (p.type != cpu::i286)
        return fixed::no;
    const decoded &e = *p.cpu.now;
    const bool byone = d.op == 0xd0 || d.op == 0xd1, bycl = d.op == 0xd2 || d.op == 0xd3;
    const std::uint32_t count = (byone ? 1U : bycl ? reg16(p.uc, UC_X86_REG_CX) : e.code[e.size - 1]) & 31;
    if (count == 0)
        return fixed::no;
    const bool word = d.op & 1;
    auto &r = p.unicorn.rotate;
    r.due = true;
    r.left = regfield(d) == 2;
    r.bits = word ? 16 : 8;
    r.reg = (d.second >> 6) == 3 ? (word ? wordregs[d.second & 7] : byteregs[d.second & 7]) : UC_X86_REG_INVALID;
    return fixed::no;
}

fixed retf(processor &p, const insn &d, std::uint64_t)
{
    return wrappingretf(p, d) ? fixed::done : fixed::no;
}

// ENTER: the frame copies at a nesting level of 2 or more; with a 32-bit operand on real mode's
// 16-bit stack, EBP is ESP once EBP is pushed, its high half and all (the 386 manual's ENTER;
// board.native finds it), where Unicorn writes BP alone.
fixed enter(processor &p, const insn &d, std::uint64_t)
{
    if ((p.cpu.now->code[d.at + 3] & 31) >= 2)
        copyframe(p, d);
    if (d.data32)
        p.unicorn.ebp = (reg32(p.uc, UC_X86_REG_ESP) & 0xffff0000u) | static_cast<std::uint16_t>(reg16(p.uc, UC_X86_REG_SP) - 4);
    return fixed::no;
}

// POPFD and IRETD load EFLAGS bits 18-21 in Unicorn; the 386 has none of them, and a program
// that toggles AC to look for a 486 must find them 0 (the row popfdKeepsAcClear).
fixed popfd(processor &p, const insn &, std::uint64_t)
{
    p.unicorn.popfd = p.type == cpu::i386;
    return fixed::no;
}

fixed repbitscan(processor &p, const insn &d, std::uint64_t)
{
    bitscan(p, d);
    return fixed::no;
}

const fix fixes[] = {
    {[](const insn &d) { return d.lock >= 0; }, unlock},
    {[](const insn &d) { return d.op == 0xf7; }, idivoverflow},
    {[](const insn &d) { return d.op == 0xca || d.op == 0xcb; }, retf},
    {[](const insn &d) { return (d.op == 0xc0 || d.op == 0xc1 || (d.op >= 0xd0 && d.op <= 0xd3)) && (regfield(d) == 2 || regfield(d) == 3); }, rotate286},
    {[](const insn &d) { return d.op == 0xc8; }, enter},
    {[](const insn &d) { return d.data32 && (d.op == 0x9d || d.op == 0xcf); }, popfd},
    {[](const insn &d) { return d.op == 0x0f && d.rep == 0xf3 && (d.second == 0xbc || d.second == 0xbd); }, repbitscan},
};

} // namespace

namespace {

// Whether the condition of Jcc's low four bits holds in flags.
bool condition(int cc, std::uint32_t flags)
{
    const bool cf = flags & flagcf, pf = flags & flagpf, zf = flags & flagzf, sf = flags & flagsf, of = flags & flagof;
    bool holds = false;
    switch (cc >> 1) {
    case 0: holds = of; break;
    case 1: holds = cf; break;
    case 2: holds = zf; break;
    case 3: holds = cf || zf; break;
    case 4: holds = sf; break;
    case 5: holds = pf; break;
    case 6: holds = sf != of; break;
    default: holds = zf || sf != of; break;
    }
    return (cc & 1) ? !holds : holds;
}

// The 8086's 60h-6Fh, Jcc as 70h-7Fh, at byte i of the instruction: the board takes it itself.
// Unicorn keeps the flags of the block it runs in its own form: they are read where a stretch
// of the run starts, with the instruction run again for it.
fixed jcc8086(processor &p, std::uint32_t i)
{
    if (p.unicorn.jccat != p.cpu.now->address) {
        p.unicorn.jccat = p.cpu.now->address;
        jump(p, p.cpu.cs, p.cpu.ip);
        return fixed::uncounted;
    }
    p.unicorn.jccat = ~0U;
    // Unicorn's length for the bytes is its own instruction's: the displacement is read here.
    std::uint8_t code[2] = {};
    uc_mem_read(p.uc, p.cpu.now->address + i, code, 2);
    const auto next = static_cast<std::uint16_t>(p.cpu.ip + i + 2);
    const bool taken = condition(code[0] & 0x0f, reg32(p.uc, UC_X86_REG_EFLAGS));
    jump(p, p.cpu.cs, taken ? static_cast<std::uint16_t>(next + static_cast<std::int8_t>(code[1])) : next);
    return fixed::done;
}

} // namespace

fixed runsas(processor &p, const insn &d, std::uint64_t address)
{
    const std::uint8_t op = d.op, modrm = d.second;
    const int reg = regfield(d);
    int at = -1; // 0: the opcode, 1: ModRM
    std::uint8_t with = 0;
    if ((op == 0xf6 || op == 0xf7) && reg == 1 && p.type != cpu::i386) { // TEST
        at = 1;
        with = modrm & ~0x38;
    } else if (p.type != cpu::i8086) {
        return fixed::no;
    } else if (d.prefix386) { // 64h-67h, which the 8086 has as Jcc, not as prefixes
        for (std::uint32_t i = 0; i < d.at; ++i)
            if (p.cpu.now->code[i] >= 0x64 && p.cpu.now->code[i] <= 0x67)
                return jcc8086(p, i);
        return fixed::no;
    } else if (op >= 0x60 && op <= 0x6f) {
        return jcc8086(p, d.at);
    } else if (op == 0xc0 || op == 0xc1 || op == 0xc8 || op == 0xc9) { // RET and RETF, with or without a count
        at = 0;
        with = static_cast<std::uint8_t>(op + 2);
    } else if ((op == 0x8c && reg >= 4) || (op == 0x8e && reg >= 4 && reg != 5)) { // the reg field's low bits; not MOV CS
        at = 1;
        with = modrm & ~0x20;
    } else if ((op == 0xc6 || op == 0xc7) && reg != 0) { // MOV
        at = 1;
        with = modrm & ~0x38;
    } else if (op == 0xff && reg == 7) { // PUSH
        at = 1;
        with = modrm & ~0x08;
    }
    if (at < 0 || p.unicorn.patch.state != standin::none)
        return fixed::no;
    standfor(p, static_cast<std::uint32_t>(address) + d.at + static_cast<std::uint32_t>(at), with);
    return fixed::uncounted;
}

void setflagsafter(processor &p, std::uint32_t mask, std::uint32_t value)
{
    setflags(p.unicorn, mask, value);
}

void dropflagsafter(processor &p)
{
    p.unicorn.flagmask = p.unicorn.flagvalue = 0;
    p.unicorn.rotate.due = false;
}

bool wrapcode8086(processor &p, std::uint32_t address)
{
    standin &u = p.unicorn.patch;
    if (u.state == standin::patched && u.cs == p.cpu.cs && u.ip == p.cpu.ip)
        return false; // its bytes stand past the end already
    if (u.state != standin::none)
        return false;
    const std::uint32_t base = std::uint32_t{p.cpu.cs} << 4, past = segsize - p.cpu.ip;
    std::uint8_t code[16] = {};
    for (std::uint32_t i = 0; i < sizeof code; ++i)
        uc_mem_read(p.uc, p.memory->physical(base + ((p.cpu.ip + i) & 0xffff)), &code[i], 1);
    const std::uint32_t n = length(code, sizeof code);
    if (n <= past)
        return false;
    standfor(p, p.memory->physical(static_cast<std::uint32_t>(address) + past), code + past, n - past);
    return true;
}

bool mayrunitself(const insn &d)
{
    for (const fix &f : fixes)
        if (f.appliesto(d))
            return true;
    return false;
}

fixed takeover(processor &p, const insn &d, std::uint64_t address)
{
    for (const fix &f : fixes)
        if (f.appliesto(d))
            if (const fixed done = f.run(p, d, address); done != fixed::no)
                return done;
    return fixed::no;
}

namespace {

void drop(processor &p, std::uint32_t from, std::uint32_t to)
{
    unicornstate &u = p.unicorn;
    const std::uint32_t end = std::min<std::uint32_t>(to, static_cast<std::uint32_t>(u.translated.size()));
    std::vector<std::uint32_t> hit;
    for (std::uint32_t b = from; b < end; ++b)
        if (u.translated[b])
            hit.push_back(b);
    if (hit.empty())
        return;
    untranslate(p, hit);
    u.todrop.emplace_back(from, to);
}

} // namespace

// SHL, SHR, SAR by CL, SHLD and SHRD into memory: under a write hook Unicorn computes CF and
// OF from a value its call of the hook has lost, though the result it stores is right (the
// rows shlMemoryByCl and shldMemoryByCl; board.native finds them). From the operand before the
// store, the result and the count, they are made as Unicorn makes them for the register forms
// (QEMU's gen_shift_rm_T1 and gen_shiftd_rm_T1: the value shifted one bit less, and the result)
// and set before the next instruction.
bool shiftsintomemory(const insn &d)
{
    const bool shift = (d.op == 0xc0 || d.op == 0xc1 || (d.op >= 0xd0 && d.op <= 0xd3)) && regfield(d) >= 4;
    const bool twice = d.op == 0x0f && (d.second == 0xa4 || d.second == 0xa5 || d.second == 0xac || d.second == 0xad);
    return (shift || twice) && ((d.op == 0x0f ? d.third : d.second) >> 6) != 3;
}

void shiftflags(processor &p, std::uint32_t address, int size, std::uint64_t value)
{
    if (p.unicorn.rotate.due)
        p.unicorn.rotate.stored = static_cast<std::uint32_t>(value);
    const decoded &e = *p.cpu.now;
    const insn &d = e.form;
    if (!shiftsintomemory(d) || size > 4)
        return;
    const bool twice = d.op == 0x0f, shift = !twice;
    uc_engine *uc = p.uc;
    const bool bycl = d.op == 0xd2 || d.op == 0xd3 || (twice && (d.second & 1));
    const bool byone = d.op == 0xd0 || d.op == 0xd1;
    const std::uint32_t count = (byone ? 1 : bycl ? reg16(uc, UC_X86_REG_CX) : e.code[e.size - 1]) & 31;
    if (count == 0)
        return;
    const auto w = static_cast<std::uint32_t>(8 * size);
    const std::uint64_t mask = (std::uint64_t{1} << w) - 1;
    std::uint64_t old = 0;
    uc_mem_read(uc, address, &old, static_cast<std::size_t>(size));
    const std::uint64_t result = value & mask;
    const int op = regfield(d); // 4 SHL, 5 SHR, 6 SAL, 7 SAR
    bool right = op == 5 || op == 7;
    std::uint64_t before = 0; // the value shifted by count - 1
    if (shift && !right) {
        before = old << (count - 1);
    } else if (shift && op == 5) {
        before = old >> (count - 1);
    } else if (shift) {
        const std::uint64_t sign = std::uint64_t{1} << (w - 1);
        before = static_cast<std::uint64_t>(static_cast<std::int64_t>((old ^ sign) - sign) >> (count - 1));
    } else {
        right = d.second >= 0xac;
        const std::uint64_t source = reg32(uc, d.data32 ? doubleregs[regfield(d)] : wordregs[regfield(d)]) & mask;
        // 16 bits as the operand, the source and the operand again; 32 as the two
        const std::uint64_t both = w == 16 ? old | source << 16 | old << 32 : right ? old | source << 32 : source | old << 32;
        before = right ? both >> (count - 1) : (both << (count - 1)) >> 32;
    }
    const std::uint32_t carry = right ? before & 1 : (before >> (w - 1)) & 1;
    const std::uint32_t overflow = ((before ^ result) >> (w - 1)) & 1;
    setflags(p.unicorn, 0x801, (overflow ? 0x800 : 0) | carry);
}

namespace {

// Where the bus takes addresses round 1 MiB, RAM below 64 KiB shows past it too: the same bytes
// seen at the other address, whose translations Unicorn does not drop for a write through this one.
void dropother(processor &p, std::uint32_t from, std::uint32_t to)
{
    if ((from >= wrapsize && to <= megabyte) || p.memory->physical(megabyte) == megabyte) // the bus reaches past 1 MiB
        return;
    if (from < wrapsize && p.unicorn.pastmegabyte) // code was translated past 1 MiB
        drop(p, from + megabyte, std::min(to, wrapsize) + megabyte);
    if (to > megabyte)
        drop(p, std::max(from, megabyte) - megabyte, to - megabyte);
}

} // namespace

void instructionwrites(processor &p, std::uint32_t t)
{
    unicornstate &u = p.unicorn;
    dropother(p, t, t + 1);
    if (t >= u.translated.size() || !u.translated[t])
        return;
    if (u.rewritten.empty())
        u.registers = snapshot(p.uc);
    u.rewritten.push_back(t);
}

// Unicorn's uc_mem_write keeps the blocks translated from the bytes it changes, and the CPU
// would run the old code: a vector set through DOS over code run before, a ^C's frame or a
// fix-up over the next instruction, the mirror switched off under code in E000h (the rows of
// boardprograms, tests/programs/writes.asm). Their blocks are dropped outside the engine,
// before the next instruction.
void droptranslations(processor &p, std::uint32_t from, std::uint32_t to)
{
    drop(p, from, to);
    dropother(p, from, to);
}

bool betweenstretches(const processor &p)
{
    const unicornstate &u = p.unicorn;
    return u.patch.state != standin::none || !u.todrop.empty() || u.tlbstale || u.flagmask != 0 ||
           u.translations >= flushevery;
}

void beforerun(processor &p)
{
    unicornstate &u = p.unicorn;
    patchbyte(p);
    for (const auto &[from, to] : u.todrop)
        uc_ctl_remove_cache(p.uc, from, to);
    u.todrop.clear();
    if (u.tlbstale)
        refilltlb(p);
    if (u.flagmask != 0) {
        const std::uint32_t flags = (reg32(p.uc, UC_X86_REG_EFLAGS) & ~u.flagmask) | u.flagvalue;
        uc_reg_write(p.uc, UC_X86_REG_EFLAGS, &flags);
        u.flagmask = u.flagvalue = 0;
    }
}

namespace {

// Unicorn translates an instruction with a call of each code hook whose range holds it, and
// has no call to translate one block without a hook but deleting it; deleting a code hook
// empties the whole cache of translated code (a loop of 100 blocks translated again after
// uc_hook_del and uc_hook_add). What uc_hook_add returns is its record of the hook, in 2.0.1
// this layout (uc_priv.h's struct hook): its to_delete set makes the translator leave the
// hook out, as it leaves out one being deleted. The layout is checked against what the hook
// was added with before the board relies on it; where it differs, no block is translated
// without the code hook.
struct hookrecord {
    int type, insn, refs, op, opflags;
    bool todelete;
    std::uint64_t begin, end;
    void *callback, *user;
};

} // namespace

bool canhide(processor &p, uc_hook code, void *callback, void *user)
{
    const auto *h = reinterpret_cast<const hookrecord *>(code);
    const bool same = h->type == UC_HOOK_CODE && !h->todelete && h->begin == 1 && h->end == 0 &&
                      h->callback == callback && h->user == user;
    p.unicorn.code = same ? code : 0;
    return same;
}

void hidecode(processor &p, bool hidden)
{
    if (p.unicorn.code != 0)
        reinterpret_cast<hookrecord *>(p.unicorn.code)->todelete = hidden;
}

void retranslating(processor &p, std::uint32_t bytes)
{
    p.unicorn.translations += bytes;
}

void restarting(processor &p)
{
    unicornstate &u = p.unicorn;
    if (u.generation != u.restartedin) {
        u.translations += restartblock;
        u.restartedin = u.generation;
    }
    if (u.translations >= flushevery) {
        uc_ctl_flush_tlb(p.uc); // Unicorn's name for emptying the cache of translated code
        u.translated.assign(u.translated.size(), false);
        ++u.generation;
        u.lastblock = ~0ULL;
        u.translations = 0;
    }
}

void endrun(processor &p)
{
    if (p.unicorn.patch.state == standin::patched)
        p.unicorn.patch.state = standin::done;
    patchbyte(p);
}

bool undecodable(std::uint32_t size)
{
    return size > 15; // over 15 bytes long, or no opcode
}

namespace {

// Whether the instruction transfers control, which ends the block Unicorn translates.
bool endsblock(const insn &d)
{
    const std::uint8_t op = d.op;
    if (op == 0x0f)
        return d.second >= 0x80 && d.second <= 0x8f;
    if (op == 0xff)
        return regfield(d) >= 2 && regfield(d) <= 5;
    return (op >= 0x70 && op <= 0x7f) || (op >= 0xe0 && op <= 0xe3) || (op >= 0xe8 && op <= 0xeb) ||
           op == 0x9a || op == 0xc2 || op == 0xc3 || (op >= 0xca && op <= 0xcf) || op == 0xf4;
}

} // namespace

// LOCK before CMP with a memory operand, before CMPS, or before a BT-family instruction with a
// register operand: Unicorn's translator uses a value it never loaded, and aborts ("tcg fatal
// error"; board_cli.sh has the rows).
bool lockaborts(const insn &d)
{
    if (d.lock < 0)
        return false;
    const std::uint8_t op = d.op;
    const bool memory = (d.op == 0x0f ? d.third : d.second) >> 6 != 3;
    if (op == 0x0f)
        return !memory && (d.second == 0xa3 || d.second == 0xab || d.second == 0xb3 || d.second == 0xbb ||
                           (d.second == 0xba && regfield(d) >= 4));
    return op == 0xa6 || op == 0xa7 || (memory && (op == 0x38 || op == 0x39)) ||
           (memory && op >= 0x80 && op <= 0x83 && regfield(d) == 7);
}

// Unicorn aborts while it translates such an instruction, before any hook sees it. The block it
// was translating starts at CS:EIP: its instructions are read from there, one after another, to
// the first that Unicorn cannot translate.
std::optional<untranslatable> abortedat(uc_engine *uc, cpu type, std::uint16_t cs, std::uint32_t eip)
{
    std::uint8_t code[16] = {};
    for (std::uint32_t ip = eip, n = 0; ip < segsize && n < 64; ++n) {
        if (uc_mem_read(uc, (std::uint32_t{cs} << 4) + ip, code, sizeof code) != UC_ERR_OK)
            return std::nullopt;
        const insn d = decode(code, sizeof code);
        const std::uint32_t size = length(code, sizeof code);
        const std::string at = farhex(cs, static_cast<std::uint16_t>(ip));
        const std::string cannot = std::string("crash: the ") + cpuname(type) + " cannot run the instruction at " + at;
        // The CPU faults at the first instruction it lacks, FF /3 and /5 with a register among them.
        if (const std::string lacks = lacking(type, d); !lacks.empty())
            return untranslatable{ending::crashed, cannot + " (" + lacks + ")"};
        if (lockaborts(d)) {
            if (type == cpu::i386)
                return untranslatable{ending::crashed, cannot + " (#UD: LOCK before an instruction that cannot be locked)"};
            return untranslatable{ending::failed, "the CPU emulator failed: it cannot translate the instruction at " +
                                                      at + ", whose LOCK the " + cpuname(type) + " ignores"};
        }
        if (size == 0 || endsblock(d))
            return std::nullopt;
        ip += size;
    }
    return std::nullopt;
}

} // namespace board
