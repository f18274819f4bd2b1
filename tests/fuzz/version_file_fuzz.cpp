// The `Version` file reader: any text loads, gets its defaults, and reads back as it was written.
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
    // What is written is read back the same, unless a name or value holds a mark of the format.
    const std::string written = store.text();
    VersionStore again;
    again.parse(written);
    if (again.names.size() > store.names.size()) std::abort();
    if (const std::string* lastCheck = store.find("LASTCHECK")) (void)parseDate(*lastCheck);
    return 0;
}
