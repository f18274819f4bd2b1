#pragma once
// The forced replies of the virtual module: answers that replace the module's own for the
// requests for one register, after a number of requests have passed and for a number of times.
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/module_types.h"

namespace valdane::sim {

class ForcedReplies {
public:
    void add(const ForcedReply& forced) { forced_.push_back(forced); }
    void clear() { forced_.clear(); }

    // The forced reply for a request for this register, if one is due; counts the request
    // against the reply's skip and times.
    std::optional<ForcedReply> take(std::uint8_t address);

private:
    std::vector<ForcedReply> forced_;
};

}  // namespace valdane::sim
