// The timer's tick (INT 08h) and the time of day (INT 1Ah): the tick count at 0040:006Ch, midnight
// noted at 0040:0070h. The Model 25 has no clock of its own; with one (--clock), INT 1Ah 02h-05h
// answer as a PS/2's real-time clock does, in BCD, and it runs with the machine's ticks.
#include <cstdio>

#include "bios/bios.h"

namespace board {

namespace {

constexpr std::uint32_t midnight = 0x1800b0; // ticks in a day
constexpr std::int64_t day = 86400;          // seconds

// Days from 1980-01-01 to a date, and back (the civil calendar's rule: Hinnant's days_from_civil).
std::int64_t daysof(int y, int m, int d)
{
    y -= m <= 2;
    const std::int64_t era = y / 400, yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 - 3652; // 1970-01-01 is day 719468; 1980-01-01 3652 later
}
datetime dateof(std::int64_t seconds)
{
    std::int64_t z = seconds / day + 719468 + 3652;
    const std::int64_t era = z / 146097, doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1), m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int s = static_cast<int>(seconds % day);
    return {static_cast<int>(yoe + era * 400 + (m <= 2)), m, d, s / 3600, s / 60 % 60, s % 60};
}
std::int64_t secondsof(const datetime &t)
{
    return daysof(t.year, t.month, t.day) * day + t.hour * 3600 + t.minute * 60 + t.second;
}

std::uint8_t bcd(int v)
{
    return static_cast<std::uint8_t>((v / 10) << 4 | v % 10);
}
int frombcd(std::uint8_t v)
{
    return (v >> 4) * 10 + (v & 15);
}

// The clock as it stands: as set, and the ticks since.
datetime now(const biosrun &s)
{
    return dateof(*s.clock + static_cast<std::int64_t>(s.uptime * day / midnight));
}

// INT 08h: the tick counted, and the screen shown to whoever looks at it; then INT 1Ch and the
// IRET, which are code behind the entry.
void timer(call &c)
{
    counttick(c.data);
    ++c.s.uptime;
    look(c.s, false);
    c.instead = resume{true, biossegment, static_cast<std::uint16_t>(rom::int08 + 1)};
}

// The tick count read: a poll of the clock, to the rule for a machine that waits.
void readcount(call &c)
{
    polled(c.s, poll::clock);
    c.r.cx = static_cast<std::uint16_t>(c.data.ticks >> 16);
    c.r.dx = static_cast<std::uint16_t>(c.data.ticks);
    c.r.setal(c.data.midnight);
    c.data.midnight = 0;
}

void setcount(call &c)
{
    c.data.ticks = std::uint32_t{c.r.cx} << 16 | c.r.dx;
    c.data.midnight = 0;
}

// The real-time clock's functions: CF set where there is none.
void readtime(call &c)
{
    c.carry = !c.s.clock;
    if (!c.s.clock)
        return;
    const datetime t = now(c.s);
    c.r.cx = static_cast<std::uint16_t>(bcd(t.hour) << 8 | bcd(t.minute));
    c.r.dx = static_cast<std::uint16_t>(bcd(t.second) << 8); // DL: no daylight saving
}

// The clock moved so that it now shows what it is set to, from the ticks since power-on.
void set(biosrun &s, const datetime &t)
{
    *s.clock = secondsof(t) - static_cast<std::int64_t>(s.uptime * day / midnight);
}

void settime(call &c)
{
    c.carry = !c.s.clock;
    if (!c.s.clock)
        return;
    datetime t = now(c.s);
    t.hour = frombcd(c.r.ch()) % 24;
    t.minute = frombcd(c.r.cl()) % 60;
    t.second = frombcd(c.r.dh()) % 60;
    set(c.s, t);
}

void readdate(call &c)
{
    c.carry = !c.s.clock;
    if (!c.s.clock)
        return;
    const datetime t = now(c.s);
    c.r.cx = static_cast<std::uint16_t>(bcd(t.year / 100) << 8 | bcd(t.year % 100));
    c.r.dx = static_cast<std::uint16_t>(bcd(t.month) << 8 | bcd(t.day));
}

void setdate(call &c)
{
    c.carry = !c.s.clock;
    if (!c.s.clock)
        return;
    datetime t = now(c.s);
    const int year = frombcd(c.r.ch()) * 100 + frombcd(c.r.cl()), month = frombcd(c.r.dh()), d = frombcd(c.r.dl());
    if (year < 1980 || year > 2099 || month < 1 || month > 12 || d < 1 || d > 31) {
        c.carry = true; // no date the clock keeps
        return;
    }
    t.year = year;
    t.month = month;
    t.day = d;
    set(c.s, t);
}

// The time of day's entry enables interrupts first (sti), as the BIOS's does.
const function functions[] = {
    {0x08, nofunction, "the timer's tick", timer},
    {0x1a, 0x00, "read the tick count", readcount, true},
    {0x1a, 0x01, "set the tick count", setcount, true},
    {0x1a, 0x02, "read the clock's time", readtime, true},
    {0x1a, 0x03, "set the clock's time", settime, true},
    {0x1a, 0x04, "read the clock's date", readdate, true},
    {0x1a, 0x05, "set the clock's date", setdate, true},
};

} // namespace

std::span<const function> clockfunctions()
{
    return functions;
}

void setclock(biosrun &s, dataarea &data, const datetime &at)
{
    s.clock = secondsof(at);
    data.ticks = static_cast<std::uint32_t>((at.hour * 3600 + at.minute * 60 + at.second) * std::int64_t{midnight} / day);
}

std::string clockrefusal(const std::string &text, datetime &to)
{
    datetime t;
    char end = 0;
    const bool read = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &t.year, &t.month, &t.day, &t.hour,
                                  &t.minute, &t.second, &end) == 6;
    const bool valid = read && t.year >= 1980 && t.year <= 2099 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
                       t.hour < 24 && t.minute < 60 && t.second < 60 && t.hour >= 0 && t.minute >= 0 && t.second >= 0 &&
                       dateof(secondsof(t)) == t; // a day the month has
    if (!valid)
        return "a date and time from 1980-01-01T00:00:00 to 2099-12-31T23:59:59, such as 2027-01-04T09:30:00";
    to = t;
    return "";
}

void counttick(dataarea &data)
{
    if (++data.ticks >= midnight) {
        data.ticks = 0;
        data.midnight = 1;
    }
}

} // namespace board
