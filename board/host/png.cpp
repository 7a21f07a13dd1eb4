/*
 * Checks a picture's size against its pixel data, then streams it row by row through libpng into a
 * file; failures come back as text.
 */
#include "host/png.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>

namespace board {

std::string writepng(const std::string &path, const picture &p)
{
    // Keeps the row pointers below inside rgb: 320x200 needs exactly 192000 bytes. A refused
    // picture leaves an existing file untouched.
    if (p.width <= 0 || p.height <= 0 || p.rgb.size() != static_cast<std::size_t>(p.width) * p.height * 3)
        return "no picture of the screen";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return std::strerror(errno);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // A libpng error in any later call jumps back here with setjmp nonzero; the partly written
    // file stays on disk.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return "libpng could not write it";
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < p.height; ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(p.rgb.data() + static_cast<std::size_t>(y) * p.width * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes stdio's buffer, so a full disk may show only now.
    return std::fclose(f) == 0 ? "" : std::strerror(errno);
}

} // namespace board
