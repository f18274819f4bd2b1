// Reply lines from a chassis controller: any bytes either parse into a 4-byte frame (a long line
// with at least 3 payload bytes) or fail with the parse error; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/errors.h"
#include "link/bridge_line.h"
#include "link/frame_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    try {
        const valdane::BridgeReply reply = valdane::parseBridgeReply(line);
        if (reply.frame.size() != valdane::kFrameSize) std::abort();
        if (reply.long_form) {
            if (reply.payload.size() < 3) std::abort();
            // The frame built for a long line always passes the checksum test.
            if (!valdane::decodeReply(reply.frame).checksumMatches()) std::abort();
        } else if (!reply.payload.empty()) {
            std::abort();
        }
    } catch (const valdane::UsageError&) {
        // A line that is not a reply: the expected refusal.
    }
    return 0;
}
