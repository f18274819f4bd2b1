/*
 * Prints link traffic through the injected printer, each kind only when its bit is set in the mask
 * kept by level(). The mask starts at 0, so nothing is printed until level() is given one.
 * Register and frame printers put a dashed banner line before the body. Frame bodies come from
 * callbacks that run only when their bit is on, and the hex line has its own bit, apart from the
 * table.
 */
#include "link/trace.h"

#include "base/errors.h"

namespace valdane {

namespace {
// Banner filler. The counts below make both packet banners 80 characters wide, and both register
// banners 75 plus the mode's length.
std::string dashes(int n) { return std::string(static_cast<std::size_t>(n), '-'); }
}  // namespace

unsigned LinkTrace::level(std::optional<long long> level) {
    if (level) {
        // Checked on the long long before narrowing, so -1 or 4294967296 is refused rather than
        // wrapped. An empty optional only reads the mask.
        if (*level < 0 || *level > 0xFFFFFFFFLL)
            throw ValueError("The debug level is a bit mask: a whole number from 0 to 4294967295.");
        level_ = static_cast<unsigned>(*level);
    }
    return level_;
}

void LinkTrace::moduleBoundRegister(const char* mode, const std::string& text) const {
    if (!on(debug_bits::kModuleBoundRegister)) return;
    print_(dashes(23) + " Mode = " + mode + ", To Module Register " + dashes(23));
    print_(text);
}

void LinkTrace::hostBoundRegister(const char* mode, const std::string& text) const {
    if (!on(debug_bits::kHostBoundRegister)) return;
    print_(dashes(24) + " Mode = " + mode + ", To Host Register " + dashes(24));
    print_(text);
}

void LinkTrace::moduleBoundPacket(const std::function<std::string()>& display,
                                  const std::function<std::string()>& text) const {
    if (on(debug_bits::kModuleBoundPacket)) {
        print_(dashes(31) + " To Module Packet " + dashes(31));
        print_(display());
    }
    // The hex line depends on kPacketString alone, with or without the table: mask 32 prints only
    // the hex line, mask 36 both for module-bound frames.
    if (on(debug_bits::kPacketString)) print_(text());
}

void LinkTrace::hostBoundPacket(const std::function<std::string()>& display,
                                const std::function<std::string()>& text) const {
    if (on(debug_bits::kHostBoundPacket)) {
        print_(dashes(32) + " To Host Packet " + dashes(32));
        print_(display());
    }
    if (on(debug_bits::kPacketString)) print_(text());
}

void LinkTrace::staleBytes(std::size_t count, const std::string& described) const {
    // A count of zero prints nothing, and register bits alone do not enable this line.
    if (count == 0 || !on(debug_bits::kModuleBoundPacket | debug_bits::kHostBoundPacket | debug_bits::kPacketString))
        return;
    print_("Discarded " + std::to_string(count) + " stale byte" + (count == 1 ? "" : "s") +
           " before the request: " + described);
}

}  // namespace valdane
