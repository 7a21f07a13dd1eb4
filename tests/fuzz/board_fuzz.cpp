// libFuzzer on the board: a program or a driver, with the machine and DOS set from the input's
// first two bytes. Whatever the bytes do, the run must end in one of the board's own ways.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cpu/decode.h"
#include "fuzzcase.h"
#include "cpu/unicorn.h"

namespace {

// Unicorn 2.0.1 aborts while it translates FF /3 or FF /5 with a register operand, and some
// LOCK forms. build/board runs each run in a child and reports those (board_cli.sh has the
// rows); in process they would end the fuzzer, so such inputs are left out here.
bool aborts(const board::bytes &code)
{
    for (std::size_t i = 0; i + 1 < code.size(); ++i) {
        const std::uint32_t left = static_cast<std::uint32_t>(std::min<std::size_t>(16, code.size() - i));
        if (board::farregister(code[i], code[i + 1]) || board::lockaborts(board::decode(&code[i], left)))
            return true;
    }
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzzcase::input c;
    if (!fuzzcase::decode(data, size, c) || aborts(c.file))
        return 0;
    const board::run r = fuzzcase::run(c);
    check(r.instructions <= c.config.limit, "ran past its limit");
    check(r.out.size() + r.err.size() <= (std::size_t{1} << 20), "wrote past the cap");
    check(r.how == board::ending::exited || !r.message.empty(), "ended without saying why");
    check(!(c.driver && r.how == board::ending::exited) || r.init.status == 0x0100, "a broken INIT passed");
    return 0;
}
