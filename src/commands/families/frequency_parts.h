#pragma once
// A frequency kept in three registers: whole THz, GHz*10 (units of 100 MHz) and MHz.
#include "link/itla.h"
#include "link/value.h"

namespace valdane {

struct FrequencyParts {
    long long thz = 0;
    long long ghz10 = 0;
    long long mhz = 0;
};

// Splits a frequency in THz into its register parts. Half a MHz is added first, so that a decimal
// frequency splits into the parts its digits show (193.1 -> 193, 1000, 0). A negative or NaN
// frequency fails with a ValueError, a THz part above 65535 with the width error.
FrequencyParts splitFrequency(double thz);

// Reads a frequency from its three registers: (status, -1.0) when the THz or GHz*10 read fails;
// a failed MHz read drops the MHz part and gives its status. ("OK", THz as a real number) otherwise.
Value readFrequency(ITLA& itla, unsigned thz_address, unsigned ghz10_address, unsigned mhz_address);

}  // namespace valdane
