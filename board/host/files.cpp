// The host's files: a program, a driver or a ROM read whole, and what the board sees in a ROM.
#include "host/files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace board {

// Reads until end of file or a full buffer and does not rely on the size fstat gives. On failure
// data may hold a partial or oversized buffer, so callers use it only after true.
bool readfile(const std::string &path, std::size_t limit, bytes &data, std::string &error)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer; fstat then refuses it.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    // errno is put into the message before close, which could change it.
    if (fd < 0 || fstat(fd, &st) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        error = path + " is not a regular file";
        return false;
    }
    // One byte more than the limit tells a file that is too large, whatever its size says.
    data.assign(limit + 1, 0);
    std::size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    // got can exceed limit by one at most, because the buffer ends there: with a limit of 0x100000
    // the loop stops at 1048577 bytes, however long the file is.
    if (got > limit) {
        error = path +  " is larger than " + counted(limit, "byte");
        return false;
    }
    data.resize(got);
    return true;
}

// note is written only for an odd size and is not cleared otherwise, so the caller passes it in
// empty.
bool loadrom(const std::string &path, bytes &rom, std::string &error, std::string &note)
{
    bytes data;
    if (!readfile(path, 0x100000, data, error))
        return false;
    if (data.size() < romsize) {
        error = path + " is " + counted(data.size(), "byte") +
                "; a ROM file is 64 KiB, or a dump of up to 1 MiB whose last 64 KiB are the system ROM";
        return false;
    }
    // A file of 65664 bytes, 128 more than 64 KiB, is accepted, and the note names byte 128 as the
    // start of what is mapped.
    if (data.size() % romsize != 0)
        note = path + " is " + counted(data.size(), "byte") +
               ", not a whole number of 64 KiB: the board maps its last 64 KiB, from byte " +
               std::to_string(data.size() - romsize) +
               " on, at F0000h; the file may carry a header or a trailing byte";
    rom.assign(data.end() - romsize, data.end());
    return true;
}

namespace {
constexpr std::string_view vendor = "QUADTEL";
constexpr std::size_t window = 0x1001; // F000:0000 to F000:1000, both read
} // namespace

// The window bounds where a match may start, not where it ends, so the result can be as high as
// 1000h. The length test comes first and keeps std::equal inside the ROM.
std::optional<std::uint16_t> vendorat(const bytes &rom)
{
    const auto same = [](std::uint8_t b, char c) { return std::toupper(b) == c; };
    const auto last = rom.begin() + static_cast<std::ptrdiff_t>(std::min(window, rom.size()));
    for (auto at = rom.begin(); at < last; ++at)
        if (static_cast<std::size_t>(rom.end() - at) >= vendor.size() &&
            std::equal(vendor.begin(), vendor.end(), at, [&](char c, std::uint8_t b) { return same(b, c); }))
            return static_cast<std::uint16_t>(at - rom.begin());
    return std::nullopt;
}

namespace {

// The tool's scan up to stop: the name's start where it finds it, or the count of the match under
// way at stop.
struct scanned {
    std::optional<std::uint16_t> found;
    std::size_t count = 0;
};
scanned toolscan(const bytes &rom, std::size_t stop)
{
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < window && pos < rom.size(); ++pos) {
        if (pos == stop)
            return {std::nullopt, count};
        if ((rom[pos] & 0xdf) != static_cast<std::uint8_t>(vendor[count]))
            count = 0;
        else if (++count == vendor.size())
            return {static_cast<std::uint16_t>(pos + 1 - vendor.size()), 0};
    }
    return {};
}

} // namespace

std::optional<std::uint16_t> toolfinds(const bytes &rom)
{
    return toolscan(rom, window).found;
}

std::optional<std::uint16_t> matchbefore(const bytes &rom, std::uint16_t at)
{
    const scanned s = toolscan(rom, at);
    if (s.found || s.count == 0)
        return std::nullopt;
    return static_cast<std::uint16_t>(at - s.count);
}

} // namespace board
