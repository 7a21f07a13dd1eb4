// Compares the board's picture of a screen (PNG) with QEMU's screendump of the same (PPM, P6),
// pixel for pixel, each component within a tolerance. QEMU's VGA draws a text mode's characters
// 9 pixels wide (720 a line), the MCGA 8 (640): there, each character's ninth column is left out.
// usage: picture BOARD.png QEMU.ppm TOLERANCE
// Prints how the two compare; exit status 0 where every pixel is within the tolerance.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <png.h>

namespace {

struct image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

bool readpng(const char *path, image &to)
{
    png_image p{};
    p.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&p, path))
        return false;
    p.format = PNG_FORMAT_RGB;
    to.width = static_cast<int>(p.width);
    to.height = static_cast<int>(p.height);
    to.rgb.resize(PNG_IMAGE_SIZE(p));
    return png_image_finish_read(&p, nullptr, to.rgb.data(), 0, nullptr) != 0;
}

bool readppm(const char *path, image &to)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> to.width >> to.height >> max;
    in.get();
    if (!in || magic != "P6" || max != 255)
        return false;
    to.rgb.resize(static_cast<std::size_t>(to.width) * to.height * 3);
    in.read(reinterpret_cast<char *>(to.rgb.data()), static_cast<std::streamsize>(to.rgb.size()));
    return static_cast<bool>(in);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::cerr << "usage: picture BOARD.png QEMU.ppm TOLERANCE\n";
        return 2;
    }
    image board, qemu;
    if (!readpng(argv[1], board) || !readppm(argv[2], qemu)) {
        std::cerr << "cannot read " << argv[1] << " or " << argv[2] << "\n";
        return 2;
    }
    const int tolerance = std::atoi(argv[3]);
    const bool text = qemu.width == 720 && board.width == 640;
    if (board.height != qemu.height || (board.width != qemu.width && !text)) {
        std::cout << "the board's picture is " << board.width << "x" << board.height << ", QEMU's " << qemu.width << "x"
                  << qemu.height << "\n";
        return 1;
    }
    long differ = 0;
    int largest = 0, firstx = -1, firsty = -1;
    for (int y = 0; y < board.height; ++y)
        for (int x = 0; x < board.width; ++x) {
            const int qx = text ? x / 8 * 9 + x % 8 : x;
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(board.rgb[(static_cast<std::size_t>(y) * board.width + x) * 3 + c] -
                                       qemu.rgb[(static_cast<std::size_t>(y) * qemu.width + qx) * 3 + c]);
                largest = std::max(largest, d);
                if (d > tolerance) {
                    if (differ == 0) {
                        firstx = x;
                        firsty = y;
                    }
                    ++differ;
                    break;
                }
            }
        }
    std::cout << board.width << "x" << board.height << ": " << differ << " pixels differ by more than " << tolerance
              << ", the largest difference " << largest;
    if (differ != 0)
        std::cout << ", the first at " << firstx << "," << firsty;
    std::cout << "\n";
    return differ == 0 ? 0 : 1;
}
