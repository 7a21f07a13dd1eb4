// The real UNMIRROR.COM and UNMIRROR.SYS on the emulated board: output, status, ports, the
// driver's INIT, as each kernel hands it over.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common.h"

namespace {

using namespace boardtest;
using namespace std::string_literals;

// The tool in either form: run from the DOS prompt, or loaded from CONFIG.SYS.
enum class form { com, sys };

board::run runtool(form f, board::machine &m, const std::vector<std::string> &args)
{
    if (f == form::com)
        return board::execute(m, unmirrorcom(), args);
    return board::calldriver(m, unmirrorsys(), board::configline("UNMIRROR.SYS", args));
}

// What the tool must leave, in either form: the update and silence, or the explanation and no
// port access; as a driver, also an INIT that DOS keeps nothing of.
void expecttool(form f, const board::run &run, const board::machine &m, bool updates, std::uint8_t before);

std::vector<board::portaccess> update(std::uint8_t before)
{
    return {{true, 0x22, 0x11, 1},
            {false, 0x24, before, 1},
            {true, 0x22, 0x11, 1},
            {true, 0x24, static_cast<std::uint8_t>(before | 0x40), 1}};
}

struct row {
    const char *name;
    bytes rom;
    std::vector<std::string> args;
    std::uint8_t reg11;
    board::cpu cpu;
    bool updates;
};

class unmirroronboard : public testing::TestWithParam<std::tuple<row, form>> {};

TEST_P(unmirroronboard, outputStatusAndPorts)
{
    const auto &[r, f] = GetParam();
    board::machine m;
    m.rom = r.rom;
    m.type = r.cpu;
    m.registers[0x11] = r.reg11;

    const board::run run = runtool(f, m, r.args);

    expecttool(f, run, m, r.updates, r.reg11);
}

void expecttool(form f, const board::run &run, const board::machine &m, bool updates, std::uint8_t before)
{
    ASSERT_EQ(run.how, board::ending::exited) << run.message;
    EXPECT_EQ(run.err, "");
    if (f == form::com) {
        EXPECT_EQ(run.errorlevel, updates ? 0 : 1);
    } else {
        EXPECT_EQ(run.init.status, 0x0100);
        EXPECT_EQ(run.init.units, 0);
        EXPECT_EQ(run.init.breakseg, board::driversegment);
        EXPECT_EQ(run.init.breakoff, 0);
        EXPECT_EQ(run.init.resident, 0u);
    }
    EXPECT_EQ(run.freed, updates);
    if (updates) {
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.trace, update(before));
        EXPECT_FALSE(board::mirrored(m));
    } else {
        // The driver ends the line, so that the next driver's banner starts on one of its own.
        EXPECT_EQ(run.out, explanation() + (f == form::sys ? "\r\n" : ""));
        EXPECT_TRUE(run.trace.empty());
        EXPECT_EQ(m.registers[0x11], before);
    }
}

using board::cpu;
// clang-format off
INSTANTIATE_TEST_SUITE_P(table, unmirroronboard, testing::Combine(testing::Values(
    row{"upperAt0",          rom(0x0000, "QUADTEL"),  {},             0x00, cpu::i386,  true},
    row{"lower",             rom(0x0123, "quadtel"),  {},             0x00, cpu::i386,  true},
    row{"mixedAt800",        rom(0x0800, "QuadTel"),  {},             0x00, cpu::i386,  true},
    row{"endsAt1000",        rom(0x0ffa, "QUADTEL"),  {},             0x00, cpu::i386,  true},
    row{"sampleRom",         board::samplerom(),      {},             0x00, cpu::i386,  true},
    row{"alreadyFree",       rom(0x0000, "QUADTEL"),  {},             0x40, cpu::i386,  true},
    row{"otherBitsKept",     rom(0x0000, "QUADTEL"),  {},             0xbf, cpu::i386,  true},
    row{"blankTail",         rom(0x0000, "QUADTEL"),  {""},           0x00, cpu::i386,  true},
    row{"tabTail",           rom(0x0000, "QUADTEL"),  {"\t", ""},     0x00, cpu::i386,  true},
    row{"absent",            rom(0x0000, "Phoenix"),  {},             0x00, cpu::i386,  false},
    row{"partialAtEnd",      rom(0x0ffc, "QUADT"),    {},             0x00, cpu::i386,  false},
    row{"loneQAt1000",       rom(0x1000, "Q"),        {},             0x00, cpu::i386,  false},
    row{"qquadtel",          rom(0x0000, "QQUADTEL"), {},             0x00, cpu::i386,  false},
    row{"endsAt1001",        rom(0x0ffb, "QUADTEL"),  {},             0x00, cpu::i386,  false},
    row{"argument",          rom(0x0000, "QUADTEL"),  {"/?"},         0x00, cpu::i386,  false},
    row{"arguments",         rom(0x0000, "QUADTEL"),  {"a", "b.txt"}, 0x00, cpu::i386,  false},
    row{"argumentFreeBoard", rom(0x0000, "QUADTEL"),  {"x"},          0x40, cpu::i386,  false},
    row{"fullTail",          rom(0x0000, "QUADTEL"),  std::vector<std::string>(63, "x"), 0x00, cpu::i386, false},
    row{"on8086",            rom(0x0000, "QUADTEL"),  {},             0x00, cpu::i8086, false},
    row{"on286",             rom(0x0000, "QUADTEL"),  {},             0x00, cpu::i286,  false},
    row{"absentOn8086",      rom(0x0000, ""),         {"x"},          0x00, cpu::i8086, false}),
    testing::Values(form::com, form::sys)),
    [](const testing::TestParamInfo<std::tuple<row, form>> &info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == form::com ? "Com" : "Sys");
    });
// clang-format on

TEST(unmirroronboard, secondRunWritesBackWhatTheFirstLeft)
{
    board::machine m;
    m.rom = rom(0x0100, "QUADTEL");
    m.registers[0x11] = 0x05;

    const board::run first = board::execute(m, unmirrorcom(), {});
    const board::run second = board::execute(m, unmirrorcom(), {});

    EXPECT_EQ(first.errorlevel, 0);
    EXPECT_EQ(first.trace, update(0x05));
    EXPECT_EQ(second.errorlevel, 0);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.trace, update(0x45));
    EXPECT_EQ(m.registers[0x11], 0x45);
}

// The CONFIG.SYS line as the kernels hand it over: after the file name, anything but blanks,
// tabs and NULs before the line's end (a CR or an LF) is an argument.
struct configline {
    const char *name;
    std::string line;
    bool updates;
};

class driverline : public testing::TestWithParam<configline> {};

TEST_P(driverline, argumentsEndTheRun)
{
    const configline &l = GetParam();
    board::machine m;
    m.rom = rom(0x0800, "QUADTEL");

    const board::run run = board::calldriver(m, unmirrorsys(), l.line);

    expecttool(form::sys, run, m, l.updates, 0x00);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(kernels, driverline, testing::Values(
    configline{"msdosCrLf",          "C:\\UTIL\\UNMIRROR.SYS\r\n",         true},
    configline{"msdos2",             "C:\\UNMIRROR.SYS\0\n"s,              true},
    configline{"msdos2Switch",       "C:\\UNMIRROR.SYS\0/?\r\n"s,         false},
    configline{"msdos2Word",         "C:\\UNMIRROR.SYS\0X\r\n"s,          false},
    configline{"msdos4BlankLf",      "C:\\UNMIRROR.SYS \n",                true},
    configline{"freedosBlankCrLfNul", "C:\\UNMIRROR.SYS \r\n\0"s,          true},
    configline{"freedosSwitch",      "C:\\UNMIRROR.SYS /? \r\n\0"s,        false},
    configline{"edrdosBlankLf",      "A:\\UNMIRROR.SYS \n",                true},
    configline{"edrdosSwitch",       "A:\\UNMIRROR.SYS /Y\r\n",            false},
    configline{"lowercase",          "c:\\util\\unmirror.sys\r\n",         true},
    configline{"blanksAndTabs",      "C:\\UNMIRROR.SYS \t \t\r\n",         true},
    configline{"nulsAreBlanks",      "C:\\UNMIRROR.SYS\0\0 \0\r\n"s,       true},
    configline{"wordAfterNul",       "C:\\UNMIRROR.SYS\0 /A\r\n"s,         false},
    configline{"crEndsIt",           "C:\\UNMIRROR.SYS\r /A\n",            true},
    configline{"switch",             "C:\\UNMIRROR.SYS /A\r\n",            false},
    configline{"switchAfterName",    "C:\\UNMIRROR.SYS/A\r\n",             false},
    configline{"forwardSlashPath",   "C:/UTIL/UNMIRROR.SYS\r\n",           false},
    configline{"tabWord",            "C:\\UNMIRROR.SYS\tX\n",              false},
    configline{"controlCharacter",   "C:\\UNMIRROR.SYS\x01\r\n",          false},
    configline{"wordAtLongLineEnd",  "C:\\UNMIRROR.SYS" + std::string(100, ' ') + "X\r\n", false},
    configline{"noEndWithinALine",   "C:\\UNMIRROR.SYS" + std::string(200, ' ') + "\r\n", false},
    configline{"nulsWithoutEnd",     "C:\\UNMIRROR.SYS" + std::string(200, '\0'), false}),
    [](const testing::TestParamInfo<configline> &info) { return info.param.name; });
// clang-format on

// BREAK=ON: DOS finds a waiting ^C at any int 21h call, the first (before the tool could set
// its own INT 23h through DOS) and the exit included. The errorlevel must still tell what
// happened: 0 exactly when the four port accesses were made. As a driver, INIT has DOS's IRET
// at INT 23h and must go on as without the ^C.
struct breakcase {
    const char *name;
    bytes rom;
    std::vector<std::string> args;
    board::cpu cpu;
};

class ctrlcbreakon : public testing::TestWithParam<std::tuple<breakcase, form>> {};

TEST_P(ctrlcbreakon, errorlevelTellsWhatHappened)
{
    const auto &[c, f] = GetParam();
    for (std::uint32_t call = 1;; ++call) {
        board::machine m;
        m.rom = c.rom;
        m.type = c.cpu;
        board::setup d;
        d.breakon = true;
        d.ctrlc = call;
        const board::run r = f == form::com ? board::execute(m, unmirrorcom(), c.args, d)
                                            : board::calldriver(m, unmirrorsys(), board::configline("UNMIRROR.SYS", c.args), d);
        ASSERT_EQ(r.how, board::ending::exited) << "^C before call " << call << ": " << r.message;
        const bool updated = r.trace == update(0);
        EXPECT_TRUE(updated || r.trace.empty()) << "call " << call;
        EXPECT_EQ(updated, r.freed) << "call " << call;
        if (f == form::com)
            EXPECT_EQ(r.errorlevel, updated ? 0 : 1) << "^C before call " << call;
        else
            EXPECT_EQ(r.init.status, 0x0100);
        if (r.ctrlcleft) // the run made fewer calls: every one of them has had its ^C
            break;
        ASSERT_LT(call, 400u);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(table, ctrlcbreakon, testing::Combine(testing::Values(
    breakcase{"found",    rom(0x0800, "QUADTEL"), {},     board::cpu::i386},
    breakcase{"absent",   rom(0x0800, "QUADTEX"), {},     board::cpu::i386},
    breakcase{"argument", rom(0x0800, "QUADTEL"), {"/?"}, board::cpu::i386},
    breakcase{"on286",    rom(0x0800, "QUADTEL"), {},     board::cpu::i286}),
    testing::Values(form::com, form::sys)),
    [](const testing::TestParamInfo<std::tuple<breakcase, form>> &info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == form::com ? "Com" : "Sys");
    });
// clang-format on

// INIT's +0Eh: the end of the driver's memory from DOS 5 on, where at or below its start it
// sets no limit; from MS-DOS 2 to 4 no end at all, whatever it holds (MS-DOS 2 and 4: the previous
// driver's break, past this one's start when DOS dropped that driver). Where DOS 5 gives too
// little room for its stack, the driver changes nothing and explains.
struct endofmemory {
    const char *name;
    board::kernel k;
    std::optional<board::address> endmem; // none: the kernel's own
    bool updates;
};

class driverendmem : public testing::TestWithParam<endofmemory> {};

TEST_P(driverendmem, keepsBelowIt)
{
    const endofmemory &e = GetParam();
    board::machine m;
    m.rom = rom(0x0800, "QUADTEL");
    board::setup d;
    d.dos = e.k;
    d.endmem = e.endmem;
    d.ticks = 1; // and a timer tick at every instruction, on whatever stack the driver is on
    const board::run r = board::calldriver(m, unmirrorsys(), board::configline("UNMIRROR.SYS", {}, e.k), d);
    expecttool(form::sys, r, m, e.updates, 0x00);
}

const std::uint16_t pastfile = static_cast<std::uint16_t>((unmirrorsys().size() + 15) / 16);
const board::address justpastfile{static_cast<std::uint16_t>(board::driversegment + pastfile), 0};
const board::address droppedbreak{board::driversegment, 0x0400}; // a dropped driver's, at the same segment
using board::kernel;
// clang-format off
INSTANTIATE_TEST_SUITE_P(table, driverendmem, testing::Values(
    endofmemory{"zero",            kernel::msdos5, board::address{0x0000, 0x0000},             true},
    endofmemory{"atStart",         kernel::msdos5, board::address{board::driversegment, 0x0000}, true},
    endofmemory{"below",           kernel::msdos5, board::address{0x1fff, 0x000f},             true},
    endofmemory{"justPastFile",    kernel::msdos5, justpastfile,                               false},
    endofmemory{"oneShortOfRoom",  kernel::msdos5, board::address{board::driversegment, 0x050f}, false},
    endofmemory{"justRoom",        kernel::msdos5, board::address{board::driversegment, 0x0510}, true},
    endofmemory{"roomy",           kernel::msdos5, board::address{board::driversegment + 0x100, 0}, true},
    endofmemory{"topOfMemory",     kernel::msdos5, std::nullopt,                               true},
    endofmemory{"pastOneMiB",      kernel::msdos5, board::address{0xffff, 0xffff},             true},
    endofmemory{"dos5ShortEnd",    kernel::msdos5, droppedbreak,                               false},
    endofmemory{"freedos",         kernel::freedos, std::nullopt,                              true},
    endofmemory{"edrdos",          kernel::edrdos, std::nullopt,                               true},
    endofmemory{"msdos2First",     kernel::msdos2, std::nullopt,                               true},
    endofmemory{"msdos2AfterDroppedDriver", kernel::msdos2, droppedbreak,                      true},
    endofmemory{"msdos2PastFile",  kernel::msdos2, justpastfile,                               true},
    endofmemory{"msdos4First",     kernel::msdos4, std::nullopt,                               true},
    endofmemory{"msdos4AfterDroppedDriver", kernel::msdos4, droppedbreak,                      true},
    endofmemory{"msdos4PastFile",  kernel::msdos4, justpastfile,                               true}),
    [](const testing::TestParamInfo<endofmemory> &info) { return info.param.name; });
// clang-format on

// What each kernel hands over, as measured on it: the line, and the version from AH=30h.
struct kernelline {
    board::kernel k;
    std::vector<std::string> args;
    std::string line;
};

class kernellines : public testing::TestWithParam<kernelline> {};

TEST_P(kernellines, asMeasured)
{
    const kernelline &l = GetParam();
    EXPECT_EQ(board::configline("unmirror.sys", l.args, l.k), l.line);
    board::machine m;
    m.rom = rom(0x0800, "QUADTEL");
    board::setup d;
    d.dos = l.k;
    const board::run r = board::calldriver(m, unmirrorsys(), l.line, d);
    expecttool(form::sys, r, m, l.args.empty(), 0x00);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(kernels, kernellines, testing::Values(
    kernelline{kernel::freedos, {},           "C:\\UNMIRROR.SYS \r\n\0"s},
    kernelline{kernel::freedos, {"/?", "x"},  "C:\\UNMIRROR.SYS /? X \r\n\0"s},
    kernelline{kernel::edrdos,  {},           "C:\\UNMIRROR.SYS \n"},
    kernelline{kernel::edrdos,  {"/?", "x"},  "C:\\UNMIRROR.SYS /? X\r\n\r"},
    kernelline{kernel::msdos2,  {},           "C:\\UNMIRROR.SYS\0\n"s},
    kernelline{kernel::msdos2,  {"/?", "x"},  "C:\\UNMIRROR.SYS\0/? X\r\n"s},
    kernelline{kernel::msdos4,  {},           "C:\\UNMIRROR.SYS \n"},
    kernelline{kernel::msdos4,  {"/?", "x"},  "C:\\UNMIRROR.SYS /? X\r\n"},
    kernelline{kernel::msdos5,  {},           "C:\\unmirror.sys\r\n"},
    kernelline{kernel::msdos5,  {"/?", "x"},  "C:\\unmirror.sys /? x\r\n"}));
// clang-format on

TEST(boarddos, versionIsTheKernels)
{
    // MOV AH,30h; INT 21h; MOV AH,4Ch; INT 21h: the errorlevel is the major version.
    const bytes program = {0xb4, 0x30, 0xcd, 0x21, 0xb4, 0x4c, 0xcd, 0x21};
    for (const auto &[k, major] : {std::pair{kernel::freedos, 7}, {kernel::edrdos, 7}, {kernel::msdos2, 2}, {kernel::msdos4, 4},
                                   {kernel::msdos5, 5}}) {
        board::machine m;
        board::setup d;
        d.dos = k;
        const board::run r = board::execute(m, program, {}, d);
        EXPECT_EQ(r.errorlevel, major) << board::facts(k).name;
    }
}

TEST(driverstack, ownStackMeasuredAndSmall)
{
    board::machine m;
    m.rom = rom(0x0800, "QUADTEL");
    for (const auto &args : {std::vector<std::string>{}, std::vector<std::string>{"/?"}}) {
        const board::run r = board::calldriver(m, unmirrorsys(), board::configline("UNMIRROR.SYS", args));
        ASSERT_EQ(r.how, board::ending::exited) << r.message;
        EXPECT_GT(r.ownstack, 0u);
        EXPECT_LE(r.ownstack, 128u) << "the stack behind the file is sized for about 70 bytes and the BIOS";
        EXPECT_LE(r.dosstack, 40u);
    }
}

TEST(driverrequest, unknownCommandTouchesNothing)
{
    board::machine m;
    m.rom = rom(0, "QUADTEL");
    const board::run run = board::calldriver(m, unmirrorsys(), "C:\\UNMIRROR.SYS\r\n", {}, 0x01); // MEDIA CHECK
    ASSERT_EQ(run.how, board::ending::exited) << run.message;
    EXPECT_EQ(run.init.status, 0x8103);
    EXPECT_TRUE(run.trace.empty());
    EXPECT_EQ(run.out, "");
}

// A ^C waiting when the explanation is printed: DOS calls INT 23h, and its own handler ends the
// program with errorlevel 0, which a batch file reads as "updated". The tool's handler ends it
// with 1.
TEST(boarddos, ctrlcDuringTheExplanation)
{
    board::machine m;
    board::setup d;
    d.ctrlc = 1;
    const board::run tool = board::execute(m, unmirrorcom(), {}, d);
    ASSERT_EQ(tool.how, board::ending::exited) << tool.message;
    EXPECT_EQ(tool.errorlevel, 1);
    EXPECT_TRUE(tool.trace.empty());
    EXPECT_FALSE(tool.ctrlcleft);

    // MOV AH,02h; MOV DL,'A'; INT 21h; MOV AX,4C01h; INT 21h, with DOS's handler
    const board::run plain = board::execute(m, {0xb4, 0x02, 0xb2, 0x41, 0xcd, 0x21, 0xb8, 0x01, 0x4c, 0xcd, 0x21}, {}, d);
    EXPECT_EQ(plain.how, board::ending::exited);
    EXPECT_EQ(plain.errorlevel, 0);
}

TEST(boarddos, directionFlagSetAtStart)
{
    for (const board::cpu type : {board::cpu::i8086, board::cpu::i386}) {
        board::machine m;
        m.type = type;
        m.entryflags = 0x0602;
        const board::run r = board::execute(m, unmirrorcom(), {});
        ASSERT_EQ(r.how, board::ending::exited) << r.message;
        EXPECT_EQ(r.errorlevel, 1);
        EXPECT_EQ(r.out, explanation());
    }
}

} // namespace
