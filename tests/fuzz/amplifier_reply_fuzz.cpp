// The amplifier's replies: any bytes give a value or a UsageError, nothing else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/errors.h"
#include "commands/families/amplifier_reply.h"

// The same bytes go to all four parsers, each in its own try block, so a UsageError from one still
// lets the rest run. Any other exception or a crash reaches libFuzzer as a failure, and the return
// value is always 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    try {
        (void)valdane::parseAmplifierWhole(valdane::kWavelengthQuery, reply);
    } catch (const valdane::UsageError&) {
    }
    try {
        (void)valdane::parseAmplifierReal(valdane::kPowerQuery, reply);
    } catch (const valdane::UsageError&) {
    }
    try {
        (void)valdane::parseAmplifierText(valdane::kSerialQuery, reply);
    } catch (const valdane::UsageError&) {
    }
    try {
        (void)valdane::parseAmplifierText(valdane::kModelQuery, reply);
    } catch (const valdane::UsageError&) {
    }
    return 0;
}
