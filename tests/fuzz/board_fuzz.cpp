// libFuzzer on the board: a program or a driver, with the machine and DOS set from the input's
// first two bytes. Whatever the bytes do, the run must end in one of the board's own ways.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "board.h"
#include "decode.h"

namespace {

// Unicorn 2.0.1 aborts while it translates FF /3 or FF /5 with a register operand. build/board
// runs each run in a child and reports those as #UD (board_cli.sh has the row); in process they
// would end the fuzzer, so such inputs are left out here.
bool farregisters(const board::bytes &code)
{
    for (std::size_t i = 0; i + 1 < code.size(); ++i)
        if (board::farregister(code[i], code[i + 1]))
            return true;
    return false;
}

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "board: %s\n", what);
        std::abort();
    }
}

} // namespace

// Byte 0: bits 0-1 the CPU, 2 BREAK=ON, 3-4 the ^C's call, 5 a tick at every instruction, 6 a
// driver, 7 its end of memory just past the file. Byte 1: register 11h. Then the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    board::machine m;
    m.rom = board::samplerom();
    static const board::cpu cpus[] = {board::cpu::i386, board::cpu::i286, board::cpu::i8086, board::cpu::i386};
    m.type = cpus[data[0] & 3];
    m.registers[board::mirrorreg] = data[1];
    board::dos d;
    d.breakon = (data[0] & 0x04) != 0;
    d.ctrlc = (data[0] >> 3) & 3;
    d.ticks = (data[0] & 0x20) ? 1 : board::tickperiod;
    d.limit = 20'000;
    const board::bytes file(data + 2, data + size);
    if (farregisters(file))
        return 0;
    const bool driver = (data[0] & 0x40) != 0;
    if (driver && (data[0] & 0x80))
        d.endmem = {static_cast<std::uint16_t>(board::driversegment + (file.size() + 15) / 16), 0};
    const board::run r = driver ? board::calldriver(m, file, "C:\\FUZZ.SYS /X\r\n", d) : board::execute(m, file, {}, d);
    check(r.instructions <= d.limit, "ran past its limit");
    check(r.out.size() + r.err.size() <= (std::size_t{1} << 20), "wrote past the cap");
    check(r.how == board::ending::exited || !r.message.empty(), "ended without saying why");
    check(!(driver && r.how == board::ending::exited) || r.init.status == 0x0100, "a broken INIT passed");
    return 0;
}
