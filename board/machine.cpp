// Bringing the machine up for a run, and the run's lifetime; the board's own code in low memory;
// the timer's tick; and the CPU's entry into an interrupt, which the tick and DOS's ^C share.
#include <string_view>

#include "emulator.h"

namespace board {

namespace {

constexpr std::uint32_t stubbase = std::uint32_t{stubsegment} << 4;
constexpr std::uint32_t vector(std::uint16_t off)
{
    return std::uint32_t{stubsegment} << 16 | off;
}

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
// a driver return to, DOS's ^C handler (a HLT the board takes for the end of the program), the
// IRET at INT 23h during CONFIG.SYS, and the BIOS's INT 08h: PUSH AX, PUSH BX, PUSH DS, then
// back, IRET, with IF clear throughout.
void stubs(session &s)
{
    const std::uint8_t hlt = 0xf4, iret = 0xcf;
    const std::uint8_t timer[] = {0x50, 0x53, 0x1e, 0x1f, 0x5b, 0x58, 0xcf};
    memwrite(s, stubbase, &hlt, 1);
    memwrite(s, stubbase + ctrlcoffset, &hlt, 1);
    memwrite(s, stubbase + iretoffset, &iret, 1);
    memwrite(s, stubbase + tickoffset, timer, sizeof timer);
    const std::uint32_t tick = vector(tickoffset), ctrlc = dosctrlc;
    memwrite(s, 0x08 * 4, &tick, 4);
    memwrite(s, 0x23 * 4, &ctrlc, 4);
}

} // namespace

poweredon::poweredon(session &s) : s(s)
{
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &s.uc) != UC_ERR_OK) {
        s.uc = nullptr;
        s.r.how = ending::failed;
        s.r.message = "cannot start the CPU emulator";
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

void enterinterrupt(session &s, std::uint32_t handler, std::uint16_t cs, std::uint16_t ip, const std::string &who)
{
    std::uint32_t flags = 0;
    uc_reg_read(s.uc, UC_X86_REG_EFLAGS, &flags);
    push16(s, static_cast<std::uint16_t>(flags), who);
    push16(s, cs, who);
    push16(s, ip, who);
    if (s.stopped)
        return;
    flags &= ~(flagif | flagtf);
    uc_reg_write(s.uc, UC_X86_REG_EFLAGS, &flags);
    jump(s, static_cast<std::uint16_t>(handler >> 16), static_cast<std::uint16_t>(handler));
}

void tick(session &s, std::uint16_t cs, std::uint16_t ip)
{
    s.cpu.sincetick = 0;
    enterinterrupt(s, vector(tickoffset), cs, ip, "a timer tick at " + farhex(cs, ip));
}

} // namespace board
