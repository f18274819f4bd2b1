// The version status page parser: any body is read or refused with StatusPageError or
// VersionFormatError, never anything else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/https_client.h"
#include "update/status_page.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace valdane::update;
    // The HTTPS client keeps no larger body.
    if (size > HttpsOptions{}.maxBodyBytes) return 0;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    try {
        const StatusPageReading reading = readStatusPage(body, {3, 2, 15});
        (void)formatTriple(reading.latest);
    } catch (const StatusPageError&) {
    } catch (const VersionFormatError&) {
    }
    return 0;
}
