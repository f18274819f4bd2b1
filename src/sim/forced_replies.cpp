/*
 * The first forced reply for the register first uses up its skip and then its times. An entry with
 * times 0 is never removed and answers every later request.
 */
#include "sim/forced_replies.h"

#include <algorithm>

namespace valdane::sim {

std::optional<ForcedReply> ForcedReplies::take(std::uint8_t address) {
    auto it = std::find_if(forced_.begin(), forced_.end(), [&](const ForcedReply& f) { return f.address == address; });
    if (it == forced_.end()) return std::nullopt;
    if (it->skip > 0) {
        --it->skip;
        return std::nullopt;
    }
    ForcedReply taken = *it;
    if (it->times == 1) forced_.erase(it);
    else if (it->times > 1) --it->times;
    return taken;
}

}  // namespace valdane::sim
