/*
 * Converts between a frequency in THz and its three integer register parts. splitFrequency checks
 * and splits a value before anything is written, and readFrequency reads the parts back in THz,
 * GHz*10, MHz order and joins them into one real number.
 */
#include "commands/families/frequency_parts.h"

#include <cmath>

#include "base/errors.h"
#include "commands/arguments.h"

namespace valdane {

FrequencyParts splitFrequency(double thz) {
    if (std::isnan(thz)) throw ValueError("The frequency is not a number; give it in THz, for example 193.1.");
    if (thz < 0) throw ValueError("A frequency cannot be negative; give it in THz, for example 193.1.");
    const double rounded = thz + 5e-07;
    if (std::trunc(rounded) > 65535.0) throw ValueError(kExceedsLength);
    FrequencyParts parts;
    parts.thz = static_cast<long long>(std::trunc(rounded));
    // For example, 193.12345 becomes 193.1234505, so ghz10 = trunc(1234.505) = 1234 and then mhz =
    // trunc(50.5) = 50.
    parts.ghz10 = static_cast<long long>(std::trunc((rounded - static_cast<double>(parts.thz)) * 10000.0));
    parts.mhz = static_cast<long long>(std::trunc(
        ((rounded - static_cast<double>(parts.thz)) - 0.0001 * static_cast<double>(parts.ghz10)) * 1000000));
    return parts;
}

Value readFrequency(ITLA& itla, unsigned thz_address, unsigned ghz10_address, unsigned mhz_address) {
    auto [thz_status, thz] = itla.transact(makeRegister(thz_address), false);
    if (!thz_status.ok()) return result(thz_status, -1.0);
    auto [ghz_status, ghz10] = itla.transact(makeRegister(ghz10_address), false);
    if (!ghz_status.ok()) return result(ghz_status, -1.0);
    // For example, parts 193 and 1000 give 193.1, and an MHz part of 50 then adds 0.00005.
    double frequency = thz->data() + ghz10->data() / 10000.0;
    auto [mhz_status, mhz] = itla.transact(makeRegister(mhz_address), false);
    if (mhz_status.ok()) frequency += mhz->data() / 1000000.0;
    return result(mhz_status, frequency);
}

}  // namespace valdane
