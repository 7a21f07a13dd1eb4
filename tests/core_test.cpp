/*
 * Runs the tool's entry point in process against a faked machine, once for each row of a table. A
 * row places a text in the ROM and gives the arguments; the test then checks the exit status, the
 * output and the port accesses the fake recorded. The fake's state is shared between rows, so it
 * is reset before each run.
 */
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake.h"

int toolmain(int argc, char **argv);

namespace {

// The explanation as DOS writes it, with the line breaks made bare again.
std::string explanation()
{
    std::ifstream in(TESTDATA "/explanation.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string bare;
    for (const char c : text)
        if (c != '\r')
            bare += c;
    return bare;
}

// A ROM text at an offset, the arguments, and whether the tool must update the register.
struct toolcase {
    const char *name;
    // The rows put the window's last byte at 1000h: seven letters from 0FFAh end there and are
    // found, from 0FFBh they end at 1001h and are not.
    std::uint16_t at; // offset in F000h of the ROM text
    const char *rom;
    std::vector<std::string> args;
    bool updates;
};

class toolcore : public testing::TestWithParam<toolcase> {};

TEST_P(toolcore, decidesOnTheScan)
{
    const toolcase &r = GetParam();
    fake::reset();
    for (std::size_t i = 0; r.rom[i] != '\0'; ++i)
        fake::memory[0xf0000 + r.at + i] = static_cast<std::uint8_t>(r.rom[i]);
    fake::registers[0x11] = 0x03;

    std::vector<std::string> words = {"UNMIRROR"};
    words.insert(words.end(), r.args.begin(), r.args.end());
    // These pointers lead into the strings of words, so words must not change from here on; the
    // closing null is not counted in argc.
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    int status;
    // The tool may return or leave by the fake's exception; either way gives a status.
    try {
        status = toolmain(static_cast<int>(words.size()), argv.data());
    } catch (const fake::exitcall &e) {
        status = e.status;
    }

    EXPECT_FALSE(fake::reads.empty()); // the ROM is scanned whatever the arguments
    if (r.updates) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(fake::output, "");
        // Index 11h is selected again before the write; 03h becomes 43h, so bit 6 is set and the
        // rest kept.
        const std::vector<fake::portaccess> expected = {
            {true, 0x22, 0x11}, {false, 0x24, 0x03}, {true, 0x22, 0x11}, {true, 0x24, 0x43}};
        EXPECT_EQ(fake::trace, expected);
    } else {
        EXPECT_EQ(status, 1);
        EXPECT_EQ(fake::output, explanation());
        EXPECT_TRUE(fake::trace.empty());
        EXPECT_EQ(fake::registers[0x11], 0x03);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(table, toolcore, testing::Values(
    toolcase{"foundNoArgument",    0x0100, "Quadtel Corp.", {},            true},
    toolcase{"foundAtWindowEnd",   0x0ffa, "QUADTEL",       {},            true},
    toolcase{"absent",             0x0000, "Phoenix",       {},            false},
    toolcase{"loneQAtWindowEnd",   0x1000, "Q",             {},            false},
    toolcase{"partialAtWindowEnd", 0x0ffb, "QUADTEL",       {},            false},
    toolcase{"foundWithArgument",  0x0100, "QUADTEL",       {"/?"},        false},
    toolcase{"foundWithArguments", 0x0100, "QUADTEL",       {"a", "b.txt"}, false}),
    [](const testing::TestParamInfo<toolcase> &info) { return info.param.name; });
// clang-format on

} // namespace
