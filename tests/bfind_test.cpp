/*
 * Tests bfind, which scans a window of memory for a signature and returns how many of its
 * characters were matched when it stopped. Each test resets a fake memory that logs reads, places
 * bytes in it, scans once, then checks both the count and the log, so a scan that reads too far
 * fails even with the right count. A table covers limits and letter case, one test covers segment
 * wrap, and a plain model gives the answers for random windows.
 */
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/fake.h"
#include "unmirror.h"

namespace {

void place(std::uint32_t address, const std::string &text)
{
    for (const char c : text)
        fake::memory[address++ & 0xfffff] = static_cast<std::uint8_t>(c);
}

struct scan {
    const char *name;
    std::uint16_t at; // where text goes, as an offset in segment F000h
    const char *text;
    const char *sig;
    // The last offset scanned, itself included: 0x1000 allows 0x1001 reads.
    std::uint16_t limit;
    // Characters matched at the end, so a partial match shows: QUADTEL at 0x0ffb has its L at
    // 0x1001, past the limit, and gives 6.
    std::uint16_t found;
    std::size_t reads;
};

class bfindscan : public testing::TestWithParam<scan> {};

TEST_P(bfindscan, countsAndReads)
{
    const scan &s = GetParam();
    fake::reset();
    place(0xf0000 + s.at, s.text);

    EXPECT_EQ(bfind({0xf000, 0}, s.sig, s.limit), s.found);
    ASSERT_EQ(fake::reads.size(), s.reads);
    for (std::size_t i = 0; i < fake::reads.size(); ++i)
        ASSERT_EQ(fake::reads[i], 0xf0000 + i) << "read " << i;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(table, bfindscan, testing::Values(
    scan{"atOffset0",          0x0000, "QUADTEL",  "QUADTEL", 0x1000, 7, 7},
    scan{"lowercase",          0x0123, "quadtel",  "QUADTEL", 0x1000, 7, 0x123 + 7},
    scan{"mixedCase",          0x0800, "QuadTel",  "QUADTEL", 0x1000, 7, 0x800 + 7},
    scan{"endsAtLimit",        0x0ffa, "QUADTEL",  "QUADTEL", 0x1000, 7, 0x1001},
    scan{"endsPastLimit",      0x0ffb, "QUADTEL",  "QUADTEL", 0x1000, 6, 0x1001},
    scan{"absent",             0x0000, "",         "QUADTEL", 0x1000, 0, 0x1001},
    scan{"qquadtelMissed",     0x0000, "QQUADTEL", "QUADTEL", 0x1000, 0, 0x1001},
    scan{"afterBrokenMatch",   0x0000, "QUAXQUADTEL", "QUADTEL", 0x1000, 7, 11},
    scan{"loneQAtLimit",       0x1000, "Q",        "QUADTEL", 0x1000, 1, 0x1001},
    scan{"quaAtLimit",         0x0ffe, "qua",      "QUADTEL", 0x1000, 3, 0x1001},
    scan{"limit0Reads1",       0x0000, "Q",        "QUADTEL", 0,      1, 1},
    scan{"limit0Nothing",      0x0001, "Q",        "QUADTEL", 0,      0, 1},
    scan{"emptySignature",     0x0000, "QUADTEL",  "",        0x1000, 0, 0},
    scan{"lowercaseSigNever",  0x0000, "quadtel",  "quadtel", 0x1000, 0, 0x1001},
    scan{"limitFFFFAbsent",    0x0000, "",         "QUADTEL", 0xffff, 0, 0x10000},
    scan{"limitFFFFAtEnd",     0xfff9, "QUADTEL",  "QUADTEL", 0xffff, 7, 0x10000}),
    [](const testing::TestParamInfo<scan> &info) { return info.param.name; });
// clang-format on

TEST(bfind, windowWrapsWithinItsSegment)
{
    fake::reset();
    place(0xf0000 + 0xfffd, "QUA");
    place(0xf0000, "DTEL");
    place(0xfffd, "xxx"); // 0000:FFFD, where the window's offsets must not go

    // The match ends the scan after 7 reads, though the limit allows 11.
    EXPECT_EQ(bfind({0xf000, 0xfffd}, "QUADTEL", 10), 7);
    const std::vector<std::uint32_t> expected = {0xffffd, 0xffffe, 0xfffff, 0xf0000, 0xf0001, 0xf0002, 0xf0003};
    EXPECT_EQ(fake::reads, expected);
}

// The scan written the plain way, each check before each byte: the limit, then the count.
struct modelresult {
    std::uint16_t count;
    std::size_t reads;
};

modelresult model(const std::vector<std::uint8_t> &window, const char *sig, std::uint16_t limit)
{
    const std::size_t n = std::strlen(sig);
    // Wider than limit, since a 16-bit position could never pass 0xffff and end the loop.
    std::uint32_t pos = 0;
    std::uint16_t count = 0;
    while (pos <= limit && count < n) {
        // Clearing bit 5 folds q (0x71) to Q (0x51); the signature is not folded, so a lowercase
        // one never matches.
        const std::uint8_t b = window[pos] & 0xdf;
        // A mismatched byte is not tried again as a first character: in QQUADTEL the second Q
        // resets the count and the match is lost.
        count = b == static_cast<std::uint8_t>(sig[count]) ? count + 1 : 0;
        ++pos;
    }
    return {count, pos};
}

TEST(bfind, agreesWithModelOnRandomWindows)
{
    std::mt19937 random(2026);
    // 0xd1 and 0xf1 are Q and q with the top bit set, which must not match.
    const std::string alphabet = "QUADTELquadtelQQx\x51\x71\xd1\xf1 ";
    // No byte here folds to B, so AAB never completes and its scans run to the limit.
    const char *sigs[] = {"QUADTEL", "QUQ", "Q", "AAB"};
    for (int round = 0; round < 2000; ++round) {
        fake::reset();
        const auto off = static_cast<std::uint16_t>(random());
        const auto limit = static_cast<std::uint16_t>(random() % 300);
        std::vector<std::uint8_t> window(limit + 1u);
        for (auto &b : window)
            b = static_cast<std::uint8_t>(alphabet[random() % alphabet.size()]);
        for (std::uint32_t i = 0; i < window.size(); ++i)
            fake::memory[0xe0000 + ((off + i) & 0xffff)] = window[i];
        const char *sig = sigs[round % 4];

        const modelresult want = model(window, sig, limit);
        ASSERT_EQ(bfind({0xe000, off}, sig, limit), want.count) << "round " << round;
        ASSERT_EQ(fake::reads.size(), want.reads) << "round " << round;
    }
}

} // namespace
