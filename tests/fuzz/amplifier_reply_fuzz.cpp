// The amplifier's replies: any bytes give a value or a UsageError, nothing else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/errors.h"
#include "commands/amplifier_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    try {
        (void)valdane::parseAmplifierWhole(":SYSTEM:WAVELENGTH ?;", reply);
    } catch (const valdane::UsageError&) {
    }
    try {
        (void)valdane::parseAmplifierReal(":SYSTEM:POWER ?;", reply);
    } catch (const valdane::UsageError&) {
    }
    try {
        (void)valdane::parseAmplifierText(":SYSTEM:CONFIG:SERIAL ?;", reply);
    } catch (const valdane::UsageError&) {
    }
    return 0;
}
