/*
 * Checks a byte string as UTF-8 in one forward pass, one sequence at a time, and returns a copy
 * only when every sequence passes; the first bad one throws.
 */
#include "base/utf8.h"

#include <cstdio>

#include "base/errors.h"

namespace valdane {

std::string decodeUtf8(std::string_view bytes) {
    std::size_t i = 0, n = bytes.size();
    auto fail = [&](std::size_t at) {
        char buf[120];
        std::snprintf(buf, sizeof buf, "'utf-8' codec can't decode byte 0x%02x in position %zu: invalid data",
                      static_cast<unsigned char>(bytes[at]), at);
        throw DecodeError(buf);
    };
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        std::size_t len = 0;
        unsigned min = 0;
        unsigned cp = 0;
        if (c < 0x80) { ++i; continue; }
        // The lead byte sets the length, the smallest code point that length may hold, and its
        // payload bits; a stray continuation byte (0x80..0xBF) or 0xF8 and above fails here.
        if ((c & 0xE0) == 0xC0) { len = 2; min = 0x80; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; min = 0x800; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; min = 0x10000; cp = c & 0x07; }
        else fail(i);
        if (i + len > n) fail(i);
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80) fail(i);
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Rejects overlong forms (C0 80 gives 0, below 0x80), values past 0x10FFFF and surrogates;
        // every failure names the lead byte's position.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) fail(i);
        i += len;
    }
    return std::string(bytes);
}

}  // namespace valdane
