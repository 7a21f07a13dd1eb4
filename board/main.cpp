// build/board: runs a DOS .COM program, or loads a device driver as CONFIG.SYS does, on the
// emulated PS/2 25 with the 386SLC board.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "board.h"
#include "files.h"

namespace {

// Exit statuses of the board's own; 0 and 1 are left to the program.
constexpr int badargument = 2;
constexpr int crashed = 3;
constexpr int unprovided = 4;
constexpr int limit = 5;

const char usage[] = "usage: board [--rom FILE] [--reg11 HEX] [--cpu 386|286|8086] [--trace] [--runs N] "
                     "[--ctrlc] [--line TEXT] PROGRAM.COM|DRIVER.SYS [ARG...]\n";

[[noreturn]] void refuse(const std::string &message)
{
    std::fprintf(stderr, "board: %s\n%s", message.c_str(), usage);
    std::exit(badargument);
}

// Digits only (hex ones may end in h), at most max.
bool number(const std::string &text, int base, unsigned long max, unsigned long &value)
{
    std::string digits = text;
    if (base == 16 && digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H'))
        digits.pop_back();
    if (digits.empty() || digits.size() > 8)
        return false;
    for (const char c : digits)
        if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
            return false;
    value = std::strtoul(digits.c_str(), nullptr, base);
    return value <= max;
}

// --line's escapes: \r \n \t \0 \\; any other backslash stands for itself.
std::string unescape(const std::string &text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        const char *const from = "rnt0\\";
        const char *const to = "\r\n\t\0\\";
        const std::string_view escapes(from, 5);
        const std::size_t e = text[i] == '\\' ? escapes.find(next) : std::string_view::npos;
        if (e != std::string_view::npos) {
            bytes += to[e];
            ++i;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

// A driver is a file whose name ends in .SYS, in any case.
bool isdriver(const std::string &path)
{
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    for (char &c : ext)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext == ".SYS";
}

std::string basename(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void printtrace(const board::run &r)
{
    for (const board::portaccess &a : r.trace)
        std::fprintf(stderr, "%s %02Xh %0*Xh\n", a.out ? "out" : "in", a.port, 2 * a.size, a.value);
}

// How the run ended, for the summary line: a program's errorlevel, or what DOS made of a driver.
std::string outcome(const board::run &r, bool driver)
{
    char text[128];
    if (driver) {
        const board::request &q = r.init;
        std::snprintf(text, sizeof text, "driver status %04Xh, %u %s, break %04X:%04X, %u bytes resident", q.status,
                      q.units, q.units == 1 ? "unit" : "units", q.breakseg, q.breakoff,
                      static_cast<unsigned>(q.resident));
        return text;
    }
    return r.how == board::ending::exited ? "errorlevel " + std::to_string(r.errorlevel) : "no errorlevel";
}

} // namespace

int main(int argc, char **argv)
{
    board::machine m;
    m.rom = board::samplerom();
    bool trace = false;
    bool hasline = false;
    std::string line;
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
        } else if (option == "--ctrlc") {
            m.ctrlc = true;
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
        } else if (option == "--line" && hasvalue) {
            line = unescape(argv[++i]);
            hasline = true;
            if (line.size() > board::linemax)
                refuse("--line takes at most " + std::to_string(board::linemax) + " bytes");
        } else if (option == "--rom" || option == "--reg11" || option == "--cpu" || option == "--runs" ||
                   option == "--line") {
            refuse(option + " needs a value");
        } else {
            refuse("unknown option " + option);
        }
    }
    if (i >= argc)
        refuse("no program to run");
    const std::string path = argv[i++];
    const std::vector<std::string> args(argv + i, argv + argc);
    const bool driver = isdriver(path);
    board::bytes program;
    std::string error;
    if (!board::readfile(path, driver ? board::maxdriver : board::maxcom, program, error))
        refuse(error);
    if (program.empty())
        refuse(path + " is empty");
    if (hasline && !driver)
        refuse("--line is for a driver (a .SYS file)");
    if (hasline && !args.empty())
        refuse("--line is the whole CONFIG.SYS line: no arguments after the driver");
    if (!driver && board::commandtail(args).empty())
        refuse("DOS passes a program at most 126 characters, and no CR, after its name");
    if (driver && !hasline) {
        line = board::configline(basename(path), args);
        for (const std::string &a : args)
            if (a.find_first_of("\r\n") != std::string::npos)
                refuse("a CR or an LF in an argument would end the CONFIG.SYS line there");
        if (line.size() > board::linemax)
            refuse("a CONFIG.SYS line of at most " + std::to_string(board::linemax) + " bytes");
    }

    int status = 0;
    for (unsigned long n = 1; n <= runs; ++n) {
        const board::run r = driver ? board::calldriver(m, program, line) : board::execute(m, program, args);
        if (std::fwrite(r.out.data(), 1, r.out.size(), stdout) != r.out.size() || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "board: cannot write the program's output: %s\n", std::strerror(errno));
            return badargument;
        }
        // On a terminal, start the board's lines on a line of their own.
        if (!r.out.empty() && r.out.back() != '\n' && isatty(1) && isatty(2))
            std::fputc('\n', stderr);
        std::fwrite(r.err.data(), 1, r.err.size(), stderr);
        if (trace)
            printtrace(r);
        const std::string run = runs > 1 ? "run " + std::to_string(n) + ": " : "";
        if (r.how != board::ending::exited)
            std::fprintf(stderr, "board: %s%s\n", run.c_str(), r.message.c_str());
        const std::string ignored =
            r.romwrites == 0 ? std::string()
                             : ", " + std::to_string(r.romwrites) + (r.romwrites == 1 ? " write" : " writes") + " to ROM ignored";
        std::fprintf(stderr, "board: %s%s, E000-EFFF %s, register 11h %02Xh, %llu instructions%s\n", run.c_str(),
                     outcome(r, driver).c_str(), board::mirrored(m) ? "mirrored" : "free",
                     m.registers[board::mirrorreg], static_cast<unsigned long long>(r.instructions), ignored.c_str());
        switch (r.how) {
        case board::ending::exited:
            status = driver ? (r.freed ? 0 : 1) : r.errorlevel;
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
