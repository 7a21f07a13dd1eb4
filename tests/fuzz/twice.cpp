// Each fuzz seed run twice on the board as the fuzz target runs it: the same run both times,
// field for field. usage: boardtwice SEED...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzzcase.h"

namespace {

// What a run shows, as text: equal texts are equal runs.
std::string shown(const board::run &r, const board::machine &m)
{
    std::string t = std::to_string(static_cast<int>(r.how)) + " " + std::to_string(r.errorlevel) + " " +
                    std::to_string(r.instructions) + " " + std::to_string(r.freed) + " " +
                    std::to_string(r.init.status) + " " + std::to_string(r.init.units) + " " +
                    std::to_string(r.init.breakseg) + ":" + std::to_string(r.init.breakoff) + " " +
                    std::to_string(r.romwrites) + " " + std::to_string(r.dosstack) + " " +
                    std::to_string(r.ownstack) + " " + std::to_string(r.ctrlcleft) + "\n" + r.message + "\n" + r.out +
                    "\n" + r.err + "\n";
    for (const board::portaccess &a : r.trace)
        t += std::to_string(a.out) + " " + std::to_string(a.port) + " " + std::to_string(a.value) + "\n";
    return t + std::string(m.registers.begin(), m.registers.end());
}

} // namespace

int main(int argc, char **argv)
{
    int passed = 0, failed = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const board::bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string runs[2];
        for (std::string &text : runs) {
            fuzzcase::setup c;
            if (!fuzzcase::decode(data.data(), data.size(), c)) {
                text = "too short";
                continue;
            }
            const board::run r = fuzzcase::run(c);
            text = shown(r, c.m);
        }
        const bool same = runs[0] == runs[1];
        std::printf("%s: %s\n", argv[i], same ? "the same run twice" : "two different runs");
        ++(same ? passed : failed);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 && passed > 0 ? 0 : 1;
}
