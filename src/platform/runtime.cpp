// The few C library functions the compiled code calls, for the forms linked without a C
// library: both DOS forms and the Linux one.
#include <cstddef>

extern "C" {

char *strcpy(char *dst, const char *src)
{
    char *d = dst;
    while ((*d++ = *src++) != '\0') {
    }
    return dst;
}

void *memcpy(void *dst, const void *src, std::size_t n)
{
    auto *d = static_cast<char *>(dst);
    const auto *s = static_cast<const char *>(src);
    while (n--)
        *d++ = *s++;
    return dst;
}

void *memset(void *dst, int c, std::size_t n)
{
    auto *d = static_cast<char *>(dst);
    while (n--)
        *d++ = static_cast<char>(c);
    return dst;
}

} // extern "C"
