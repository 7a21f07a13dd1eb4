// build/board: runs a DOS .COM program on the emulated PS/2 25 with the 386SLC board.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "board.h"

namespace {

// Exit statuses of the board's own; 0 and 1 are left to the program.
constexpr int badargument = 2;
constexpr int crashed = 3;
constexpr int unprovided = 4;
constexpr int limit = 5;

const char usage[] = "usage: board [--rom FILE] [--reg11 HEX] [--cpu 386|286|8086] [--trace] [--runs N] "
                     "PROGRAM.COM [ARG...]\n";

[[noreturn]] void refuse(const std::string &message)
{
    std::fprintf(stderr, "board: %s\n%s", message.c_str(), usage);
    std::exit(badargument);
}

bool number(const std::string &text, int base, unsigned long max, unsigned long &value)
{
    std::string digits = text;
    if (base == 16 && digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H'))
        digits.pop_back();
    if (digits.empty() || digits.size() > 8)
        return false;
    char *end = nullptr;
    value = std::strtoul(digits.c_str(), &end, base);
    return *end == '\0' && digits[0] != '-' && digits[0] != '+' && value <= max;
}

void printtrace(const board::run &r)
{
    for (const board::portaccess &a : r.trace)
        std::fprintf(stderr, "%s %02Xh %0*Xh\n", a.out ? "out" : "in", a.port, 2 * a.size, a.value);
}

} // namespace

int main(int argc, char **argv)
{
    board::machine m;
    m.rom = board::samplerom();
    bool trace = false;
    unsigned long runs = 1;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string option = argv[i];
        const bool hasvalue = i + 1 < argc;
        unsigned long value = 0;
        if (option == "--trace") {
            trace = true;
        } else if (option == "--rom" && hasvalue) {
            std::string error;
            if (!board::loadrom(argv[++i], m.rom, error))
                refuse(error);
        } else if (option == "--reg11" && hasvalue) {
            if (!number(argv[++i], 16, 0xff, value))
                refuse(std::string("--reg11 takes a byte in hex, such as 40, not ") + argv[i]);
            m.registers[board::mirrorreg] = static_cast<std::uint8_t>(value);
        } else if (option == "--cpu" && hasvalue) {
            const std::string name = argv[++i];
            if (name == "386")
                m.type = board::cpu::i386;
            else if (name == "286")
                m.type = board::cpu::i286;
            else if (name == "8086")
                m.type = board::cpu::i8086;
            else
                refuse("--cpu takes 386, 286 or 8086, not " + name);
        } else if (option == "--runs" && hasvalue) {
            if (!number(argv[++i], 10, 100, value) || value == 0)
                refuse(std::string("--runs takes a count from 1 to 100, not ") + argv[i]);
            runs = value;
        } else if (option == "--rom" || option == "--reg11" || option == "--cpu" || option == "--runs") {
            refuse(option + " needs a value");
        } else {
            refuse("unknown option " + option);
        }
    }
    if (i >= argc)
        refuse("no program to run");
    const std::string path = argv[i++];
    std::ifstream in(path, std::ios::binary);
    if (!in)
        refuse("cannot read the program " + path);
    const std::vector<std::uint8_t> program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<std::string> args(argv + i, argv + argc);

    int status = 0;
    for (unsigned long n = 1; n <= runs; ++n) {
        const board::run r = board::execute(m, program, args);
        std::fwrite(r.out.data(), 1, r.out.size(), stdout);
        std::fflush(stdout);
        // On a terminal, start the board's lines on a line of their own.
        if (!r.out.empty() && r.out.back() != '\n' && isatty(1) && isatty(2))
            std::fputc('\n', stderr);
        std::fwrite(r.err.data(), 1, r.err.size(), stderr);
        if (trace)
            printtrace(r);
        const std::string run = runs > 1 ? "run " + std::to_string(n) + ": " : "";
        if (r.how != board::ending::exited)
            std::fprintf(stderr, "board: %s%s\n", run.c_str(), r.message.c_str());
        std::fprintf(stderr, "board: %s%s, E000-EFFF %s, register 11h %02Xh, %llu instructions\n", run.c_str(),
                     r.how == board::ending::exited ? ("errorlevel " + std::to_string(r.errorlevel)).c_str()
                                                    : "no errorlevel",
                     board::mirrored(m) ? "mirrored" : "free", m.registers[board::mirrorreg],
                     static_cast<unsigned long long>(r.instructions));
        switch (r.how) {
        case board::ending::exited:
            status = r.errorlevel;
            break;
        case board::ending::crashed:
            return crashed;
        case board::ending::unprovided:
            return unprovided;
        case board::ending::limit:
            return limit;
        }
    }
    return status;
}
