// The `Version` file reader: any text loads, gets its defaults, and what is written reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "update/dates.h"
#include "update/version_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace valdane::update;
    VersionStore store;
    store.parse(std::string(reinterpret_cast<const char*>(data), size));
    if (store.names.size() != store.values.size()) std::abort();
    store.fillDefaults(Date{2026, 3, 10}, "3.2.15");
    if (!store.find("LASTCHECK") || *store.find("VERSION") != "3.2.15") std::abort();
    // What is written reads back the same, unless a name holds the "=" that the reading looks
    // for after the "[".
    const std::string written = store.text();
    bool plainNames = true;
    for (const std::string& name : store.names) plainNames = plainNames && name.find('=') == std::string::npos;
    VersionStore again;
    again.parse(written);
    if (plainNames && again.text() != written) std::abort();
    if (const std::string* lastCheck = store.find("LASTCHECK")) (void)parseDate(*lastCheck);
    return 0;
}
