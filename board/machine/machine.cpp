// Bringing the machine up for a run, and the run's lifetime; the board's own code in low memory;
// the timer's tick; and the CPU's entry into an interrupt, which the tick and DOS's ^C share.
#include <algorithm>
#include <string_view>

#include "emulator.h"

namespace board {

namespace {

constexpr std::uint32_t stubbase = std::uint32_t{stubsegment} << 4;

// Free memory is not clear on a PC that has booted: past the BIOS's data it holds what was
// there before, the CONFIG.SYS text among it.
void leftovers(session &s)
{
    static const bytes text = [] {
        const std::string_view left = "DEVICE=C:\\DOS\\EMM386.EXE I=E000-EFFF\r\n";
        bytes t(ramsize - 0x500);
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = static_cast<std::uint8_t>(left[i % left.size()]);
        return t;
    }();
    memwrite(s, 0x500, text.data(), text.size());
}

// DOS's and the BIOS's code in low memory, and the vectors to it: the HLT the far calls into
// a driver return to, DOS's ^C handler and its entries (an IRET each, which the board serves
// before it runs), the IRET at INT 23h during CONFIG.SYS, and the BIOS's INT 08h: PUSH AX,
// PUSH BX, PUSH DS, then back, IRET, with IF clear throughout. Every other vector points at an
// entry that says the board does not provide it.
void stubs(session &s)
{
    const std::uint8_t hlt = 0xf4, iret = 0xcf;
    const std::uint8_t timer[] = {0x50, 0x53, 0x1e, 0x1f, 0x5b, 0x58, 0xcf};
    memwrite(s, stubbase, &hlt, 1);
    for (const std::uint16_t off : {ctrlcoffset, iretoffset, int20offset, int21offset, int24offset, nohandleroffset})
        memwrite(s, stubbase + off, &iret, 1);
    memwrite(s, stubbase + tickoffset, timer, sizeof timer);
    std::uint32_t vectors[256];
    std::fill(std::begin(vectors), std::end(vectors), stubvector(nohandleroffset));
    vectors[0x08] = stubvector(tickoffset);
    vectors[0x20] = stubvector(int20offset);
    vectors[0x21] = stubvector(int21offset);
    vectors[0x23] = stubvector(ctrlcoffset);
    vectors[0x24] = stubvector(int24offset);
    memwrite(s, 0, vectors, sizeof vectors);
}

} // namespace

poweredon::poweredon(session &s) : s(s)
{
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &s.uc) != UC_ERR_OK) {
        s.uc = nullptr;
        s.result.how = ending::failed;
        s.result.message = "cannot start the CPU emulator";
        return;
    }
    current = &s;
    startcpu(s);
    startchipset(s);
    leftovers(s);
    stubs(s);
}

poweredon::~poweredon()
{
    if (s.uc != nullptr)
        uc_close(s.uc);
    s.uc = nullptr;
    if (current == &s)
        current = nullptr;
}

bool boardcode(std::uint64_t address)
{
    return address >= stubbase && address < stubbase + 0x40;
}

std::uint32_t vectorof(session &s, std::uint8_t n)
{
    std::uint32_t v = 0;
    uc_mem_read(s.uc, std::uint32_t{n} * 4, &v, 4);
    return v;
}

void enterinterrupt(session &s, std::uint32_t handler, std::uint16_t cs, std::uint16_t ip, const std::string &who,
                    bool own)
{
    std::uint32_t flags = 0;
    uc_reg_read(s.uc, UC_X86_REG_EFLAGS, &flags);
    // FLAGS bits 12-15 as PUSHF stores them: set on an 8086, clear on a 286 in real mode.
    const std::uint32_t pushed = s.hardware.type == cpu::i8086 ? flags | 0xf000 : s.hardware.type == cpu::i286 ? flags & 0x0fff : flags;
    push16(s, static_cast<std::uint16_t>(pushed), who, own);
    push16(s, cs, who, own);
    push16(s, ip, who, own);
    if (s.stopped)
        return;
    flags &= ~(flagif | flagtf);
    uc_reg_write(s.uc, UC_X86_REG_EFLAGS, &flags);
    jump(s, static_cast<std::uint16_t>(handler >> 16), static_cast<std::uint16_t>(handler));
}

void tick(session &s, std::uint16_t cs, std::uint16_t ip)
{
    s.cpu.sincetick = 0;
    enterinterrupt(s, vectorof(s, 0x08), cs, ip, "a timer tick at " + farhex(cs, ip));
}

} // namespace board
