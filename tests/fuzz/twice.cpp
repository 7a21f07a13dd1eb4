// Each fuzz seed run twice on the board as the fuzz target runs it: the same run both times,
// field for field. usage: boardtwice SEED...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "host/contain.h"
#include "fuzzcase.h"

int main(int argc, char **argv)
{
    int passed = 0, failed = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const board::bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fuzzcase::input probe;
        // An empty file gets past this check and is caught by the length check below.
        if (!in.is_open() || in.bad()) {
            std::printf("%s: cannot be read\n", argv[i]);
            ++failed;
            continue;
        }
        // Only the length matters here; each run below decodes the seed again.
        if (!fuzzcase::decode(data.data(), data.size(), probe)) {
            std::printf("%s: too short for a fuzz case (%zu bytes)\n", argv[i], data.size());
            ++failed;
            continue;
        }
        std::string runs[2];
        for (std::string &text : runs) {
            // The run takes its case by reference and the machine is serialized afterwards, so
            // each round starts from a newly decoded case; a reused one could carry the first
            // run's changes into the second.
            fuzzcase::input c;
            fuzzcase::decode(data.data(), data.size(), c);
            const board::run r = fuzzcase::run(c);
            text = board::serialize(r, c.m);
        }
        const bool same = runs[0] == runs[1];
        std::printf("%s: %s\n", argv[i], same ? "the same run twice" : "two different runs");
        ++(same ? passed : failed);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    // With no seeds given nothing has passed, so the exit status is 1.
    return failed == 0 && passed > 0 ? 0 : 1;
}
