// INT 10h in the MCGA's graphics modes: CGA's 04h and 05h (320x200, 4 colours) and 06h (640x200,
// 2), at B8000h with the even lines in its first 8 KiB and the odd in its second; its own 11h
// (640x480, 2) and 13h (320x200, 256) at A0000h, a line after another. Pixels, the teletype and
// the window's scroll drawn with the ROM's 8x8 font (8x16 in 11h), the DAC's functions, the
// fonts' pointers, the functionality state; and the screen as the MCGA shows it, a picture.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bios/bios.h"

namespace board {

namespace {

#include "vgatables.inc"

// A graphics mode: its size, bits a pixel, where its memory is and how its lines lie in it, its
// text's cells and their height, its colours.
struct graphics {
    std::uint8_t mode;
    int width, height, bits;
    std::uint32_t base;
    bool interleaved; // CGA's: the even lines from base, the odd from base + 2000h
    int columns, rows, cell;
    std::uint16_t pagesize;
    std::uint8_t crtmode, palette; // the CGA's mode and colour registers as the BIOS sets them
};
const graphics modes[] = {
    {0x04, 320, 200, 2, videobase, true, 40, 25, 8, 0x4000, 0x2a, 0x30},
    {0x05, 320, 200, 2, videobase, true, 40, 25, 8, 0x4000, 0x2e, 0x30},
    {0x06, 640, 200, 1, videobase, true, 80, 25, 8, 0x4000, 0x1e, 0x3f},
    {0x11, 640, 480, 1, graphicsbase, false, 80, 30, 16, 0xa000, 0x1e, 0x3f},
    {0x13, 320, 200, 8, graphicsbase, false, 40, 25, 8, 0xfa00, 0x29, 0x30},
};

const graphics *graphicsof(std::uint8_t mode)
{
    for (const graphics &g : modes)
        if (g.mode == mode)
            return &g;
    return nullptr;
}

std::uint32_t lineat(const graphics &g, int y)
{
    const int stride = g.width * g.bits / 8;
    return g.base + static_cast<std::uint32_t>(g.interleaved ? (y & 1) * 0x2000 + (y >> 1) * stride : y * stride);
}

std::uint8_t pixel(biosrun &s, const graphics &g, int x, int y)
{
    std::uint8_t b = 0;
    s.peek(lineat(g, y) + static_cast<std::uint32_t>(x * g.bits / 8), &b, 1);
    const int shift = 8 - g.bits - x * g.bits % 8;
    return static_cast<std::uint8_t>(b >> shift & ((1 << g.bits) - 1));
}

// A pixel set to colour, or XORed with it where bit 7 of colour says so (but in 13h).
void setpixel(biosrun &s, const graphics &g, int x, int y, std::uint8_t colour)
{
    if (x < 0 || y < 0 || x >= g.width || y >= g.height)
        return;
    const std::uint32_t at = lineat(g, y) + static_cast<std::uint32_t>(x * g.bits / 8);
    std::uint8_t b = 0;
    s.peek(at, &b, 1);
    const int shift = 8 - g.bits - x * g.bits % 8;
    const auto mask = static_cast<std::uint8_t>(((1 << g.bits) - 1) << shift);
    const auto value = static_cast<std::uint8_t>((colour << shift) & mask);
    b = g.bits < 8 && (colour & 0x80) ? static_cast<std::uint8_t>(b ^ value) : static_cast<std::uint8_t>((b & ~mask) | value);
    s.write(at, &b, 1);
}

const unsigned char *glyph(const graphics &g, std::uint8_t ch)
{
    return g.cell == 16 ? font8x16 + ch * 16 : font8x8 + ch * 8;
}

// A character in its cell at row, column: its set pixels in colour, the rest in 0 (or, with
// bit 7 of colour in the 2- and 4-colour modes, XORed onto what is there).
void drawchar(biosrun &s, const graphics &g, int row, int column, std::uint8_t ch, std::uint8_t colour)
{
    const unsigned char *lines = glyph(g, ch);
    const auto fg = static_cast<std::uint8_t>(colour & (g.bits == 8 ? 0xff : ((1 << g.bits) - 1) | 0x80));
    for (int y = 0; y < g.cell; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool on = lines[y] & (0x80 >> x);
            if (fg & 0x80 && g.bits < 8) {
                if (on)
                    setpixel(s, g, column * 8 + x, row * g.cell + y, fg);
            } else {
                setpixel(s, g, column * 8 + x, row * g.cell + y, on ? fg : 0);
            }
        }
}

// The window from (top, left) to (bottom, right), in cells, scrolled up (or down) n rows, the
// rows it frees in colour; 0: all of it cleared.
void scrollcells(biosrun &s, const graphics &g, int n, bool up, std::uint8_t colour, int top, int left, int bottom, int right)
{
    bottom = std::min(bottom, g.rows - 1);
    right = std::min(right, g.columns - 1);
    if (top > bottom || left > right)
        return;
    const int height = bottom - top + 1;
    if (n <= 0 || n > height)
        n = height;
    for (int i = 0; i < height; ++i) {
        const int row = up ? top + i : bottom - i;
        const int from = up ? row + n : row - n;
        const bool moved = from >= top && from <= bottom;
        for (int y = 0; y < g.cell; ++y)
            for (int x = left * 8; x < (right + 1) * 8; ++x)
                setpixel(s, g, x, row * g.cell + y, moved ? pixel(s, g, x, from * g.cell + y) : colour & 0x7f);
    }
}

// The RGB of a DAC colour, its 6-bit components scaled to 8 bits (63 is 255).
void rgbof(const dacstate &d, std::uint8_t index, std::uint8_t *to)
{
    for (int i = 0; i < 3; ++i)
        to[i] = static_cast<std::uint8_t>((d.colours[index & d.mask][i] * 255 + 31) / 63);
}

// The DAC's colour a pixel's value shows in each mode: 04h and 05h through the CGA's palette
// (the background, then green, red and brown, or cyan, magenta and white, intense as the colour
// register says), 06h and 11h black and white, 13h the value itself.
std::uint8_t colourof(const graphics &g, const dataarea &d, std::uint8_t value)
{
    if (g.bits == 8)
        return value;
    if (g.bits == 1)
        return value ? 15 : 0;
    if (value == 0)
        return d.palette & 0x0f;
    const int intense = d.palette & 0x10 ? 8 : 0;
    return static_cast<std::uint8_t>((d.palette & 0x20 ? 1 : 0) + value * 2 + intense);
}

// INT 10h AH=0Bh: BH 0, the background (and border) colour; BH 1, the palette of 04h and 05h.
void palette(call &c)
{
    std::uint8_t &p = c.data.palette;
    if (c.r.bh() == 0)
        p = static_cast<std::uint8_t>((p & 0xe0) | (c.r.bl() & 0x1f));
    else if (c.r.bh() == 1)
        p = static_cast<std::uint8_t>((p & ~0x20) | (c.r.bl() & 1 ? 0x20 : 0));
}

// AH=0Ch and 0Dh: a pixel at CX, DX written with AL, or read into AL; nothing in a text mode.
void writepixel(call &c)
{
    if (const graphics *g = graphicsof(c.data.videomode))
        setpixel(c.s, *g, c.r.cx, c.r.dx, c.r.al());
}

void readpixel(call &c)
{
    const graphics *g = graphicsof(c.data.videomode);
    if (g != nullptr && c.r.cx < g->width && c.r.dx < g->height)
        c.r.setal(pixel(c.s, *g, c.r.cx, c.r.dx));
}

// AH=10h, the DAC's functions the MCGA has: one colour set (10h) or read (15h), a block of them
// from or to ES:DX (12h, 17h), a block summed to greys (1Bh) as IBM weighs red, green and blue;
// the attribute controller's, which the MCGA has not, change nothing.
void dac(call &c)
{
    dacstate &d = c.s.dac;
    const auto table = [&](int i) { return (std::uint32_t{c.r.es} << 4) + static_cast<std::uint16_t>(c.r.dx + 3 * i); };
    switch (c.r.al()) {
    case 0x10:
        d.colours[c.r.bl()] = {static_cast<std::uint8_t>(c.r.dh() & 0x3f), static_cast<std::uint8_t>(c.r.ch() & 0x3f),
                               static_cast<std::uint8_t>(c.r.cl() & 0x3f)};
        break;
    case 0x15: {
        const auto &rgb = d.colours[c.r.bl()];
        c.r.dx = static_cast<std::uint16_t>((c.r.dx & 0x00ff) | rgb[0] << 8);
        c.r.cx = static_cast<std::uint16_t>(rgb[1] << 8 | rgb[2]);
        break;
    }
    case 0x12:
    case 0x17:
        for (int i = 0; i < c.r.cx && c.r.bx + i < 256; ++i) {
            auto &rgb = d.colours[c.r.bx + i];
            if (c.r.al() == 0x12) {
                c.s.peek(table(i), rgb.data(), 3);
                for (auto &v : rgb)
                    v &= 0x3f;
            } else {
                storebytes(c.s, table(i), rgb.data(), 3);
            }
        }
        break;
    case 0x1b:
        for (int i = 0; i < c.r.cx && c.r.bx + i < 256; ++i) {
            auto &rgb = d.colours[c.r.bx + i];
            const auto grey = static_cast<std::uint8_t>((30 * rgb[0] + 59 * rgb[1] + 11 * rgb[2] + 50) / 100);
            rgb = {grey, grey, grey};
        }
        break;
    default:
        break;
    }
}

// AH=11h: AL=30h, where each font is (ES:BP), the character's height (CX) and the rows less one
// (DL); the MCGA's fonts are its 8x8 and 8x16 (BH 2, the EGA's 8x14, gives the 8x16). Loading a
// font changes nothing here.
void fonts(call &c)
{
    if (c.r.al() != 0x30)
        return;
    std::uint32_t at = 0;
    switch (c.r.bh()) {
    case 0x00:
    case 0x01:
        c.s.peek(c.r.bh() == 0 ? 0x1f * 4 : 0x43 * 4, &at, 4);
        break;
    case 0x03:
        at = std::uint32_t{biossegment} << 16 | rom::font8x8;
        break;
    case 0x04:
        at = std::uint32_t{biossegment} << 16 | rom::font8x8upper;
        break;
    default:
        at = std::uint32_t{biossegment} << 16 | rom::font8x16;
        break;
    }
    c.r.es = static_cast<std::uint16_t>(at >> 16);
    c.r.bp = static_cast<std::uint16_t>(at);
    c.r.cx = c.data.charheight;
    c.r.dx = static_cast<std::uint16_t>((c.r.dx & 0xff00) | c.data.rows);
}

// AH=1Bh, BX=0: the video state, 64 bytes at ES:DI, as the MCGA's BIOS fills them.
void functionality(call &c)
{
    if (c.r.bx != 0)
        return;
    const dataarea &d = c.data;
    const graphics *g = graphicsof(d.videomode);
    std::uint8_t state[64] = {};
    const std::uint32_t table = std::uint32_t{biossegment} << 16 | rom::functions;
    std::memcpy(state, &table, 4);
    state[0x04] = d.videomode;
    std::memcpy(state + 0x05, &d.columns, 2);
    std::memcpy(state + 0x07, &d.pagesize, 2);
    std::memcpy(state + 0x09, &d.pagestart, 2);
    std::memcpy(state + 0x0b, d.cursors, 16);
    std::memcpy(state + 0x1b, &d.cursorshape, 2);
    state[0x1d] = d.activepage;
    std::memcpy(state + 0x1e, &d.crtport, 2);
    state[0x20] = d.crtmode;
    state[0x21] = d.palette;
    state[0x22] = d.rows;
    std::memcpy(state + 0x23, &d.charheight, 2);
    state[0x25] = 0x0c; // the MCGA with an analog colour display
    const std::uint16_t colours = g == nullptr ? 16 : static_cast<std::uint16_t>(1 << g->bits);
    std::memcpy(state + 0x27, &colours, 2);
    state[0x29] = g == nullptr ? (d.columns == 40 ? 8 : 4) : 1;
    state[0x2a] = g != nullptr && g->height == 480 ? 3 : 2; // 400 lines, 480 in 11h
    storebytes(c.s, (std::uint32_t{c.r.es} << 4) + c.r.di, state, sizeof state);
    c.r.setal(0x1b);
}

const function functions[] = {
    {0x10, 0x0b, "the palette", palette},
    {0x10, 0x0c, "write a pixel", writepixel},
    {0x10, 0x0d, "read a pixel", readpixel},
    {0x10, 0x10, "the DAC's colours", dac},
    {0x10, 0x11, "the fonts", fonts},
    {0x10, 0x1b, "the functionality state", functionality},
};

} // namespace

std::span<const function> graphicsfunctions()
{
    return functions;
}

std::span<const unsigned char> romfont(int height)
{
    return height == 16 ? std::span<const unsigned char>(font8x16) : std::span<const unsigned char>(font8x8);
}

void loadcolours(biosrun &s)
{
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 3; ++j)
            s.dac.colours[i][j] = defaultcolours[i * 3 + j];
    s.dac.mask = 0xff;
}

bool setgraphics(call &c, std::uint8_t mode)
{
    const graphics *g = graphicsof(mode);
    if (g == nullptr)
        return false;
    dataarea &d = c.data;
    d.videomode = mode;
    d.columns = static_cast<std::uint16_t>(g->columns);
    d.pagesize = g->pagesize;
    d.pagestart = 0;
    d.activepage = 0;
    std::fill(std::begin(d.cursors), std::end(d.cursors), 0);
    d.rows = static_cast<std::uint8_t>(g->rows - 1);
    d.charheight = static_cast<std::uint16_t>(g->cell);
    d.crtmode = g->crtmode;
    d.palette = g->palette;
    graphicswindow(c.s, g->base == graphicsbase);
    if (!(c.r.al() & 0x80)) {
        const std::vector<std::uint8_t> clear(g->base == videobase ? videosize : graphicssize, 0);
        c.s.write(g->base, clear.data(), static_cast<std::uint32_t>(clear.size()));
    }
    loadcolours(c.s);
    return true;
}

bool graphicsgrid(std::uint8_t mode, int &columns, int &rows)
{
    const graphics *g = graphicsof(mode);
    if (g == nullptr)
        return false;
    columns = g->columns;
    rows = g->rows;
    return true;
}

bool graphicsline(call &c)
{
    const graphics *g = graphicsof(c.data.videomode);
    if (g == nullptr)
        return false;
    scrollcells(c.s, *g, 1, true, 0, 0, 0, g->rows - 1, g->columns - 1);
    return true;
}

bool graphicscells(call &c, std::uint8_t ch, std::uint16_t count)
{
    const graphics *g = graphicsof(c.data.videomode);
    if (g == nullptr)
        return false;
    int column = c.data.cursors[0] & 0xff;
    const int row = c.data.cursors[0] >> 8;
    for (std::uint16_t n = 0; n < count && column < g->columns; ++n, ++column)
        drawchar(c.s, *g, row, column, ch, c.r.bl());
    return true;
}

bool graphicsscroll(call &c, bool up)
{
    const graphics *g = graphicsof(c.data.videomode);
    if (g == nullptr)
        return false;
    scrollcells(c.s, *g, c.r.al(), up, c.r.bh(), c.r.ch(), c.r.cl(), c.r.dh(), c.r.dl());
    return true;
}

picture screenpicture(biosrun &s)
{
    dataarea d{};
    s.peek(biosdata, &d, sizeof d);
    picture p;
    if (const graphics *g = graphicsof(d.videomode)) {
        // As the MCGA shows it: 640 pixels a line, a 200-line mode's lines twice (400).
        const int sx = 640 / g->width, sy = g->height == 200 ? 2 : 1;
        p.width = g->width * sx;
        p.height = g->height * sy;
        p.rgb.resize(static_cast<std::size_t>(p.width * p.height * 3));
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                rgbof(s.dac, colourof(*g, d, pixel(s, *g, x / sx, y / sy)),
                      reinterpret_cast<std::uint8_t *>(p.rgb.data()) + (y * p.width + x) * 3);
        return p;
    }
    // A text mode: its cells in the 8x16 font, the foreground in the attribute's low nibble, the
    // background in bits 4-6 (bit 7 blinks).
    const int columns = d.columns == 40 ? 40 : 80;
    p.width = columns * 8;
    p.height = 400;
    p.rgb.resize(static_cast<std::size_t>(p.width * p.height * 3));
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(columns * 25 * 2));
    s.peek(videobase + d.pagestart, cells.data(), static_cast<std::uint32_t>(cells.size()));
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < columns; ++column) {
            const std::uint8_t ch = cells[static_cast<std::size_t>((row * columns + column) * 2)];
            const std::uint8_t attribute = cells[static_cast<std::size_t>((row * columns + column) * 2 + 1)];
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 8; ++x) {
                    const bool on = font8x16[ch * 16 + y] & (0x80 >> x);
                    rgbof(s.dac, on ? attribute & 0x0f : (attribute >> 4) & 0x07,
                          reinterpret_cast<std::uint8_t *>(p.rgb.data()) + ((row * 16 + y) * p.width + column * 8 + x) * 3);
                }
        }
    return p;
}

} // namespace board
