// What the board's tests share: the real binaries, small ROMs and programs, and a run of code.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board.h"

namespace boardtest {

using bytes = std::vector<std::uint8_t>;

inline bytes operator+(bytes a, const bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline bytes readfile(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline const bytes &unmirrorcom()
{
    static const bytes program = readfile(UNMIRROR_COM);
    return program;
}

inline const bytes &unmirrorsys()
{
    static const bytes driver = readfile(UNMIRROR_SYS);
    return driver;
}

inline std::string explanation()
{
    const bytes text = readfile(TESTDATA "/explanation.txt");
    return std::string(text.begin(), text.end());
}

// A ROM of FFh with text at an offset of segment F000h.
inline bytes rom(std::uint16_t at, const std::string &text)
{
    bytes r(board::romsize, 0xff);
    std::copy(text.begin(), text.end(), r.begin() + at);
    return r;
}

// A program's code run on a machine with the CPU named.
inline board::run runcode(board::cpu type, const bytes &code, board::machine *with = nullptr)
{
    board::machine m;
    m.type = type;
    return board::execute(with ? *with : m, code, {});
}

// The run's message: the one a row expects in it, or none where the row expects none.
inline void expectmessage(const std::string &got, const char *want)
{
    if (*want == '\0')
        EXPECT_EQ(got, "") << "a message where the row expects none";
    else
        EXPECT_NE(got.find(want), std::string::npos) << got;
}

constexpr board::ending ok = board::ending::exited;
constexpr board::ending crash = board::ending::crashed;
constexpr board::ending none = board::ending::unprovided;

} // namespace boardtest
