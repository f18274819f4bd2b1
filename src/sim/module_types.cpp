/*
 * Converts between line rates and IOCAP rate codes through one table whose index is the code.
 */
#include "sim/module_types.h"

namespace valdane::sim {

namespace {

constexpr unsigned kRates[] = {9600, 19200, 38400, 57600, 115200};  // IOCAP rate codes 0..4

}  // namespace

std::optional<unsigned> baudCode(unsigned baud) {
    for (unsigned i = 0; i < 5; ++i)
        if (kRates[i] == baud) return i;
    return std::nullopt;
}

std::optional<unsigned> codeBaud(unsigned code) {
    // Code 3 gives 57600; codes 5 and above give nullopt.
    if (code < 5) return kRates[code];
    return std::nullopt;
}

}  // namespace valdane::sim
