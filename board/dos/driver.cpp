// A device driver's INIT as a kernel calls it during CONFIG.SYS, and the contract the driver
// must keep with DOS.
#include <algorithm>
#include <cctype>
#include <iterator>

#include "dos/dos.h"
#include "dos/doslayout.h"
#include "format.h"

namespace board {

namespace {

constexpr std::uint32_t driverbase = std::uint32_t{driversegment} << 4;

// A driver is called from a small stack of DOS's, with the request and the CONFIG.SYS line in
// DOS's memory below it, each at an offset of its own, as a kernel has them.
constexpr address requestat{0x0060, 0x0016};
constexpr address lineat{0x0068, 0x0042};
constexpr std::uint16_t stacksegment = 0x00c0;
constexpr std::uint16_t stacktop = 0x0400;
constexpr std::uint32_t callerstack = 40; // bytes of DOS's stack a driver may use
constexpr std::uint8_t requestsize = sizeof(initrequest);

// Below the driver, past the interrupt table and the BIOS's data, only the request and DOS's
// stack are the driver's to write.
constexpr std::uint32_t biosdata = 0x500;

bool dosmay(const contract &c, std::uint32_t t)
{
    for (const auto &[from, to] : c.doswritable)
        if (t >= from && t < to)
            return true;
    return false;
}

// What DOS holds in its registers when it calls a driver: ES:BX the request, and in every other
// register something the driver must give back, high halves included. The interrupt entry is
// called with DF set, so that a driver that clears it must set it again.
std::vector<regvalue> callerregisters(std::uint32_t flags)
{
    return {
        {UC_X86_REG_EAX, "EAX", 0x12345678}, {UC_X86_REG_EBX, "EBX", 0x9abc0000u | requestat.off},
        {UC_X86_REG_ECX, "ECX", 0xdef01357}, {UC_X86_REG_EDX, "EDX", 0x2468ace0},
        {UC_X86_REG_ESI, "ESI", 0x11223344}, {UC_X86_REG_EDI, "EDI", 0x55667788},
        {UC_X86_REG_EBP, "EBP", 0x99aabbcc}, {UC_X86_REG_ESP, "ESP", 0x7e7e0000u | stacktop},
        {UC_X86_REG_DS, "DS", 0x0040},       {UC_X86_REG_ES, "ES", requestat.seg},
        {UC_X86_REG_FS, "FS", 0x1234},       {UC_X86_REG_GS, "GS", 0x5678},
        {UC_X86_REG_SS, "SS", stacksegment}, {UC_X86_REG_EFLAGS, "FLAGS", flags},
    };
}

// Records how deep below the far call's return address the driver wrote into DOS's stack; the
// BIOS's timer handler's pushes are its own.
void onstackwrite(uc_engine *, uc_mem_type, std::uint64_t address, int, std::int64_t, void *user)
{
    auto &s = *static_cast<dosrun *>(user);
    if (s.cpu.cs == stubsegment)
        return;
    caller &call = s.driver->call;
    const auto off = static_cast<std::uint32_t>(address - (std::uint32_t{call.ss} << 4));
    if (off < call.sp)
        call.depth = std::max(call.depth, call.sp - off);
}

// A driver's own stack: SP before each of its instructions that runs, while SS is not DOS's,
// but for the one right after SS was loaded, which still sees the old SP.
void onownstack(uc_engine *uc, std::uint64_t address, std::uint32_t, void *user)
{
    auto &s = *static_cast<dosrun *>(user);
    const bool program = address < s.boardfrom || address >= s.boardto;
    if (!s.cpu.running || !program || s.cpu.shadowed || reg16(uc, UC_X86_REG_SS) == s.driver->call.ss)
        return;
    const std::uint16_t sp = reg16(uc, UC_X86_REG_SP);
    s.driver->owntop = std::max(s.driver->owntop, sp);
    s.driver->ownlow = std::min(s.driver->ownlow, sp);
}

// Calls the driver's entry at offset entry as DOS does, and checks that it returns with every
// register as it was and used no more of DOS's stack than it may. Returns whether it came back.
bool farcall(dosrun &s, std::uint16_t entry, const char *name, std::uint32_t flags)
{
    uc_engine *uc = s.uc;
    const std::vector<regvalue> before = callerregisters(flags);
    for (const auto &[reg, regname, value] : before)
        uc_reg_write(uc, reg, &value);
    const std::uint16_t sp = stacktop - 4;
    const std::uint16_t ret[2] = {hltoffset, stubsegment};
    s.write((std::uint32_t{stacksegment} << 4) + sp, ret, sizeof ret);
    setreg16(uc, UC_X86_REG_SP, sp);
    s.driver->call = {stacksegment, sp, 0};
    s.cpu.shadow = false;

    const uc_err err = runfrom(s, driversegment, entry, stubbase + hltoffset);
    s.record.dosstack = std::max(s.record.dosstack, s.driver->call.depth);
    if (s.stopped)
        return false;
    const std::string from = std::string(" by the ") + name + " entry";
    if (err != UC_ERR_OK || reg16(uc, UC_X86_REG_CS) != stubsegment) {
        stop(s, ending::crashed, "crash: " + std::string(err != UC_ERR_OK ? uc_strerror(err) : "no far return") +
                                     " after the instruction at " + where(s));
        return false;
    }
    // An 8086 or a 286 in real mode has no FLAGS bits 12-15 to restore.
    const std::uint32_t flagbits = s.hardware.type == cpu::i386 ? 0xffff : 0x0fff;
    for (const auto &[reg, regname, value] : before) {
        std::uint32_t now = 0;
        uc_reg_read(uc, reg, &now);
        const std::uint32_t mask = reg == UC_X86_REG_EFLAGS ? flagbits : ~0u;
        if ((now & mask) != (value & mask)) {
            const int digits = value > 0xffff ? 8 : 4;
            stop(s, ending::crashed, std::string("broke the driver contract: ") + regname + " not restored" + from +
                                         " (" + hex(value & mask, digits) + ", now " + hex(now & mask, digits) + ")");
            return true;
        }
    }
    if (s.driver->call.depth > callerstack)
        stop(s, ending::crashed, "broke the driver contract: " + counted(s.driver->call.depth, "byte") +
                                     " of DOS's stack used" + from + " (at most " +
                                     std::to_string(callerstack) + ")");
    return true;
}

deviceheader header(const bytes &driver)
{
    deviceheader h{};
    std::copy(driver.begin(), driver.begin() + sizeof h, reinterpret_cast<std::uint8_t *>(&h));
    return h;
}

// What DOS would keep of the driver after INIT, or why it would link it into its chain.
void checkinit(dosrun &s, const request &q)
{
    std::string why;
    if (q.status != 0x0100)
        why = "INIT status " + hex(q.status, 4) + ", not 0100h";
    else if (q.units != 0)
        why = "a block driver with " + counted(q.units, "unit") +
              ": DOS links it into its chain";
    else if (q.resident != 0 || q.breakseg != driversegment || q.breakoff != 0)
        why = counted(q.resident, "byte") + " resident: the break address is " + farhex(q.breakseg, q.breakoff) +
              ", not the driver's start";
    if (!why.empty())
        stop(s, ending::crashed, "broke the driver contract: " + why);
}

} // namespace

landing dosrun::look(std::uint32_t t, const storer &by)
{
    if (!driver)
        return {};
    const contract &c = *driver;
    if (c.endmem != 0 && t >= c.endmem)
        return {landing::refused, "at or above the end of the memory DOS gave it, " + hex(c.endmem, 5)};
    if (t >= biosdata && t < os.imagebase && !dosmay(c, t))
        return {landing::refused, "DOS's memory below the driver"};
    if (by.push && t >= os.imagebase && t < os.imageend)
        return {landing::image, ""};
    return {};
}

void dosrun::lookpush(const storer &by)
{
    if (by.own && driver && by.ss == driver->call.ss && by.sp < driver->call.sp) // a driver's INT on DOS's stack
        driver->call.depth = std::max<std::uint32_t>(driver->call.depth, driver->call.sp - by.sp);
}

namespace {

// Why the board will not call the driver, or why its header breaks the contract: empty where
// neither.
std::string headerrefusal(const bytes &driver, const std::string &text, run &r)
{
    r.message = refusal(driver, true, "the driver");
    if (r.message.empty())
        r.message = linerefusal(text);
    if (!r.message.empty()) {
        r.how = ending::refused;
        return r.message;
    }
    const deviceheader h = header(driver);
    if (h.next.off != 0xffff || h.next.seg != 0xffff)
        r.message = "broke the driver contract: the next-driver pointer is not FFFFh:FFFFh";
    else if (h.attribute & 0x8000)
        r.message = "broke the driver contract: a character device header (attribute " + hex(h.attribute, 4) +
                    "); DOS 2.x and 3.0 link one whatever its break address";
    return r.message;
}

// The driver's contract with DOS at INIT, watched from here on: the memory DOS gives it (DOS 5
// and later pass the end of the driver's memory, and at or below its start set no limit; MS-DOS
// 2 and 4 pass none, whatever the field holds), DOS's own that it may write, and its stacks.
void watch(dosrun &s, const bytes &driver, const address &endmem)
{
    s.driver.emplace();
    s.watching = &s;
    s.os.imagebase = driverbase;
    s.os.imageend = driverbase + static_cast<std::uint32_t>(driver.size());
    if (facts(s.options.dos).passesend && endmem.linear() > driverbase)
        s.driver->endmem = endmem.linear();
    const std::uint32_t stackbase = std::uint32_t{stacksegment} << 4;
    s.driver->doswritable = {{requestat.linear(), requestat.linear() + requestsize}, {stackbase, stackbase + stacktop}};
    uc_hook stackhook;
    uc_hook_add(s.uc, &stackhook, UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(onstackwrite), &s, stackbase,
                stackbase + stacktop - 1);
    watchinstructions(s, onownstack, &s);
}

// The driver's INIT request as it left it, and what it kept of its contract.
void initresult(dosrun &s, run &r, std::uint8_t command)
{
    initrequest q{};
    s.peek(requestat.linear(), &q, sizeof q);
    r.init.status = q.status;
    r.init.units = q.units;
    r.init.breakoff = q.endmem.off; // the break address, on return
    r.init.breakseg = q.endmem.seg;
    const std::uint32_t end = address{r.init.breakseg, r.init.breakoff}.linear();
    r.init.resident = end > driverbase ? end - driverbase : 0;
    r.ownstack = s.driver->owntop >= s.driver->ownlow ? s.driver->owntop - s.driver->ownlow : 0;
    r.ctrlcleft = s.options.ctrlc != 0;
    r.calls = s.os.calls;
    if (!s.stopped) {
        if (command == 0)
            checkinit(s, r.init);
        if (!s.stopped)
            r.how = ending::exited;
    }
}

} // namespace

run calldriver(machine &m, const bytes &driver, const std::string &text, const setup &config, std::uint8_t command)
{
    run r;
    if (!headerrefusal(driver, text, r).empty())
        return r;
    const deviceheader h = header(driver);
    dosrun s{m, r, config};
    const poweredon power(s, lowmemory(), wirepc);
    if (!power.on())
        return r;
    const address endmem = config.endmem.value_or(facts(config.dos).endmem);
    watch(s, driver, endmem);
    // During CONFIG.SYS every kernel has an IRET at INT 23h: a ^C is ignored.
    const std::uint32_t ignore = stubvector(iretoffset);
    s.write(0x23 * 4, &ignore, 4);
    s.write(driverbase, driver.data(), static_cast<std::uint32_t>(driver.size()));
    s.write(lineat.linear(), text.data(), static_cast<std::uint32_t>(text.size()));
    initrequest q{};
    q.length = requestsize;
    q.command = command;
    q.endmem = {endmem.off, endmem.seg};
    q.line = {lineat.off, lineat.seg};
    q.drive = 2; // C:
    s.write(requestat.linear(), &q, sizeof q);

    farcall(s, h.strategy, "strategy", 0x0202);
    if (!s.stopped)
        r.init.returned = farcall(s, h.interrupt, "interrupt", 0x0602);
    initresult(s, r, command);
    return r;
}

} // namespace board
