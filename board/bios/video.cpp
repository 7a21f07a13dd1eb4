// INT 10h: the MCGA's text modes, 80x25 (2, 3) and 40x25 (0, 1), in its memory at B8000h (the
// graphics modes in graphics.cpp); what the machine shows also goes to the run's output.
#include <algorithm>
#include <vector>

#include "bios/bios.h"
#include "format.h"

namespace board {

namespace {

constexpr std::size_t outputcap = 16 << 20; // far more than a session at the prompt shows

// A page of the text screen, as the MCGA keeps it at B8000h.
struct screen {
    std::uint8_t cols, page;
    std::uint16_t start; // of the page
};
screen screenof(const dataarea &data, std::uint8_t page)
{
    const std::uint8_t cols = data.columns == 40 ? 40 : 80;
    return {cols, page, static_cast<std::uint16_t>(page * (cols == 40 ? 0x800 : 0x1000))};
}
std::uint32_t cellat(const screen &v, int row, int col)
{
    return videobase + v.start + static_cast<std::uint32_t>((row * v.cols + col) * 2);
}
void putcell(biosrun &s, const screen &v, int row, int col, std::uint8_t c, std::optional<std::uint8_t> attr)
{
    const std::uint32_t at = cellat(v, row, col);
    s.write(at, &c, 1);
    if (attr)
        s.write(at + 1, &*attr, 1);
}

// Scrolls the window from (top, left) to (bottom, right) up (or down) by n lines; 0: clears it.
// The page is read, moved and written back whole.
void scroll(biosrun &s, const screen &v, int n, bool up, std::uint8_t attr, int top, int left, int bottom, int right)
{
    bottom = std::min(bottom, 24);
    right = std::min(right, v.cols - 1);
    if (top > bottom || left > right)
        return;
    const int height = bottom - top + 1;
    if (n <= 0 || n > height)
        n = height;
    const std::uint32_t size = 25u * v.cols * 2;
    std::vector<std::uint8_t> was(size), now;
    uc_mem_read(s.uc, cellat(v, 0, 0), was.data(), size);
    now = was;
    const auto at = [&](int row, int col) { return static_cast<std::size_t>((row * v.cols + col) * 2); };
    for (int i = 0; i < height; ++i) {
        const int row = up ? top + i : bottom - i;
        const int from = up ? row + n : row - n;
        for (int col = left; col <= right; ++col) {
            const bool moved = from >= top && from <= bottom;
            now[at(row, col)] = moved ? was[at(from, col)] : ' ';
            now[at(row, col) + 1] = moved ? was[at(from, col) + 1] : attr;
        }
    }
    s.write(cellat(v, 0, 0), now.data(), size);
}

void emit(biosrun &s, const std::string &text)
{
    if (s.result.out.size() + text.size() > outputcap) {
        stop(s, ending::crashed, "stopped at " + where(s) + ": the machine showed more than 16 MiB of text");
        return;
    }
    s.result.out += text;
    stir(s); // the machine at work, to the rule for a machine that waits
}

// The page BH names, as the functions that take one read it.
std::uint8_t pageof(const call &c)
{
    return c.r.bh() & 7;
}

// A mode of the MCGA's: its text modes 0-3, its graphics modes (graphics.cpp); the BIOS ignores
// any other (the EGA's, the VGA's, the monochrome 07h), and the mode stays.
void setmode(call &c)
{
    const std::uint8_t mode = c.r.al() & 0x7f;
    if (mode > 3) {
        setgraphics(c, mode);
        return;
    }
    loadcolours(c.s);
    graphicswindow(c.s, false);
    c.data.videomode = mode;
    c.data.columns = mode < 2 ? 40 : 80;
    c.data.pagesize = mode < 2 ? 0x800 : 0x1000;
    c.data.pagestart = 0;
    c.data.activepage = 0;
    c.data.rows = 24;
    c.data.charheight = 16;
    c.data.crtmode = mode < 2 ? 0x28 : 0x29;
    c.data.palette = 0x30;
    std::fill(std::begin(c.data.cursors), std::end(c.data.cursors), 0);
    if (!(c.r.al() & 0x80))
        clearscreen(c.s, c.data);
}

void cursorshape(call &c)
{
    c.data.cursorshape = c.r.cx;
}

void setcursor(call &c)
{
    c.data.cursors[pageof(c)] = c.r.dx;
}

void readcursor(call &c)
{
    c.r.dx = c.data.cursors[pageof(c)];
    c.r.cx = c.data.cursorshape;
}

void activepage(call &c)
{
    const std::uint8_t page = c.r.al() & 7;
    c.data.activepage = page;
    c.data.pagestart = screenof(c.data, page).start;
}

void scrollup(call &c)
{
    if (graphicsscroll(c, true))
        return;
    scroll(c.s, screenof(c.data, c.data.activepage), c.r.al(), true, c.r.bh(), c.r.ch(), c.r.cl(), c.r.dh(), c.r.dl());
}

void scrolldown(call &c)
{
    if (graphicsscroll(c, false))
        return;
    scroll(c.s, screenof(c.data, c.data.activepage), c.r.al(), false, c.r.bh(), c.r.ch(), c.r.cl(), c.r.dh(), c.r.dl());
}

void readcell(call &c)
{
    const std::uint8_t page = pageof(c);
    const std::uint16_t cursor = c.data.cursors[page];
    std::uint16_t cell = 0;
    uc_mem_read(c.s.uc, cellat(screenof(c.data, page), cursor >> 8, cursor & 0xff), &cell, 2);
    c.r.ax = cell;
}

// AL CX times at the cursor, which stays; with the attribute BL (AH=09h) or the cells' own.
void writecells(call &c, bool attribute)
{
    emit(c.s, std::string(c.r.cx, static_cast<char>(c.r.al())));
    if (graphicscells(c, c.r.al(), c.r.cx))
        return;
    const std::uint8_t page = pageof(c);
    const screen v = screenof(c.data, page);
    int row = c.data.cursors[page] >> 8, col = c.data.cursors[page] & 0xff;
    for (std::uint16_t n = 0; n < c.r.cx && row <= 24; ++n) {
        putcell(c.s, v, row, col, c.r.al(), attribute ? std::optional<std::uint8_t>(c.r.bl()) : std::nullopt);
        if (++col >= v.cols) {
            col = 0;
            ++row;
        }
    }
}

void writeattribute(call &c)
{
    writecells(c, true);
}

void writecharacter(call &c)
{
    writecells(c, false);
}

void teletypefunction(call &c)
{
    teletype(c, c.r.al());
}

void readmode(call &c)
{
    c.r.ax = static_cast<std::uint16_t>(c.data.columns << 8 | c.data.videomode);
    c.r.bx = static_cast<std::uint16_t>((c.r.bx & 0x00ff) | c.data.activepage << 8);
}

// The EGA's and VGA's alternate functions: not the MCGA's.
void notmcga(call &)
{
}

// A string at DH:DL from ES:BP, CX characters (AL bit 1: with attributes between them); AL bit
// 0: the cursor stays behind it.
void writestring(call &c)
{
    const std::uint8_t page = c.r.bh();
    const std::uint8_t mode = c.r.al();
    const std::uint16_t saved = c.data.cursors[page & 7];
    c.data.cursors[page & 7] = c.r.dx;
    for (std::uint16_t n = 0; n < c.r.cx; ++n) {
        std::uint8_t ch = 0;
        uc_mem_read(c.s.uc, (std::uint32_t{c.r.es} << 4) + static_cast<std::uint16_t>(c.r.bp + n * (mode & 2 ? 2 : 1)), &ch, 1);
        teletype(c, ch);
    }
    if (!(mode & 1))
        c.data.cursors[page & 7] = saved;
}

// The display combination: the MCGA with a colour display.
void displaycombination(call &c)
{
    if (c.r.al() != 0)
        return;
    c.r.setal(0x1a);
    c.r.bx = 0x000c;
}

const function functions[] = {
    {0x10, 0x00, "set the mode", setmode},
    {0x10, 0x01, "the cursor's shape", cursorshape},
    {0x10, 0x02, "set the cursor", setcursor},
    {0x10, 0x03, "read the cursor", readcursor},
    {0x10, 0x05, "the active page", activepage},
    {0x10, 0x06, "scroll up", scrollup},
    {0x10, 0x07, "scroll down", scrolldown},
    {0x10, 0x08, "read the character and attribute", readcell},
    {0x10, 0x09, "write the character and attribute", writeattribute},
    {0x10, 0x0a, "write the character", writecharacter},
    {0x10, 0x0e, "teletype", teletypefunction},
    {0x10, 0x0f, "the mode", readmode},
    {0x10, 0x12, "the alternate functions (EGA, VGA)", notmcga},
    {0x10, 0x13, "write a string", writestring},
    {0x10, 0x1a, "the display combination", displaycombination},
};

} // namespace

std::span<const function> videofunctions()
{
    return functions;
}

void teletype(call &c, std::uint8_t ch)
{
    biosrun &s = c.s;
    emit(s, std::string(1, static_cast<char>(ch)));
    // A graphics mode's text has its own grid, at page 0's cursor; a text mode's is its page's.
    int columns = 0, rows = 25;
    const bool graphics = graphicsgrid(c.data.videomode, columns, rows);
    const screen v = screenof(c.data, graphics ? 0 : c.data.activepage);
    if (!graphics)
        columns = v.cols;
    std::uint16_t &cursor = c.data.cursors[v.page & 7];
    int col = cursor & 0xff, row = cursor >> 8;
    if (ch == '\r') {
        col = 0;
    } else if (ch == '\n') {
        ++row;
    } else if (ch == '\b') {
        col = col > 0 ? col - 1 : 0;
    } else if (ch != 7) { // BEL sounds, and moves nothing
        if (!graphicscells(c, ch, 1))
            putcell(s, v, row, col, ch, std::nullopt);
        if (++col >= columns) {
            col = 0;
            ++row;
        }
    }
    if (row >= rows) {
        if (!graphicsline(c)) {
            std::uint8_t attr = 0x07;
            uc_mem_read(s.uc, cellat(v, 24, 0) + 1, &attr, 1);
            scroll(s, v, 1, true, attr, 0, 0, 24, v.cols - 1);
        }
        row = rows - 1;
    }
    cursor = static_cast<std::uint16_t>((row & 0xff) << 8 | (col & 0xff));
}

void clearscreen(biosrun &s, dataarea &data)
{
    std::vector<std::uint8_t> blank(videosize);
    for (std::size_t i = 0; i < blank.size(); i += 2) {
        blank[i] = ' ';
        blank[i + 1] = 0x07;
    }
    s.write(videobase, blank.data(), videosize);
    std::fill(std::begin(data.cursors), std::end(data.cursors), 0);
}

void look(biosrun &s, bool waiting)
{
    if (!s.looks || s.stopped)
        return;
    dataarea data{};
    s.peek(biosdata, &data, sizeof data);
    const screen v = screenof(data, data.activepage);
    screenview view;
    view.columns = v.cols;
    view.mode = data.videomode;
    s.peek(cellat(v, 0, 0), view.cells.data(), static_cast<std::uint32_t>(v.cols * 25 * 2));
    const std::uint16_t cursor = data.cursors[v.page & 7];
    view.row = cursor >> 8;
    view.column = cursor & 0xff;
    view.cursor = !(data.cursorshape & 0x2000) && view.row < 25 && view.column < v.cols;
    if (!s.looks(view, waiting)) {
        s.record.quit = true;
        stop(s, ending::exited, "", 0);
    }
}

std::string screentext(biosrun &s)
{
    dataarea data{};
    uc_mem_read(s.uc, biosdata, &data, sizeof data);
    const screen v = screenof(data, data.activepage);
    std::string text;
    for (int row = 0; row < 25; ++row) {
        std::string line;
        for (int col = 0; col < v.cols; ++col) {
            std::uint8_t ch = 0;
            uc_mem_read(s.uc, cellat(v, row, col), &ch, 1);
            line += static_cast<char>(ch == 0 ? ' ' : ch);
        }
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text;
}

} // namespace board
