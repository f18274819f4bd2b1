// What the command object hands a listener of the link (a recording): each message as the line
// carried it. Called only while a listener is attached, with the link lock held.
#include "base/errors.h"
#include "link/bridge_line.h"
#include "link/frame_codec.h"
#include "link/itla.h"

namespace valdane {

namespace {
constexpr std::string_view kStale = "discarded before the next request";
}  // namespace

void ITLA::attachTap(LinkTap& tap) {
    std::lock_guard g(lock_);
    LinkTap* const attached = tap_.load(std::memory_order_relaxed);
    if (attached != nullptr && attached != &tap) throw UsageError("A recording of this link runs already: stop it first.");
    // A line read before the listener came is none of its business.
    bridge_.takeLastLine();
    tap_.store(&tap, std::memory_order_release);
}

void ITLA::detachTap(const LinkTap& tap) {
    std::lock_guard g(lock_);
    if (tap_.load(std::memory_order_relaxed) == &tap) tap_.store(nullptr, std::memory_order_release);
}

LinkKind ITLA::lineKind() const {
    if (!accessory_.empty()) return LinkKind::Amplifier;
    return calvix_ ? LinkKind::Controller : LinkKind::Frames;
}

void ITLA::tapRequest(LinkTap& tap, std::string_view frame) {
    if (calvix_ && accessory_.empty() && frame.size() == kFrameSize) {
        // The bridge sent the frame line built from the request; the same line again.
        const RequestFrame request = decodeRequest(frame);
        tap.carried(LinkKind::Controller, LinkDirection::ToDevice,
                    bridge_.frameLine(request.address, request.data, request.write), {});
        return;
    }
    tap.carried(lineKind(), LinkDirection::ToDevice, frame, {});
}

void ITLA::tapReply(LinkTap& tap, const FrameTransport::Reply* reply) {
    if (calvix_ && accessory_.empty()) {
        // The line as it came, also one cut off or malformed (then `reply` is null).
        const Bytes line = bridge_.takeLastLine();
        if (!line.empty()) tapText(tap, LinkKind::Controller, LinkDirection::FromDevice, line);
        return;
    }
    // The filler of a silent line is nothing that came: the recording shows no reply.
    if (reply && !reply->filler && !reply->bytes.empty())
        tap.carried(lineKind(), LinkDirection::FromDevice, reply->bytes, {});
}

void ITLA::tapText(LinkTap& tap, LinkKind kind, LinkDirection direction, std::string_view text) {
    // Text lines are masked as everywhere the link shows them: the pass line's password never
    // reaches a recording.
    tap.carried(kind, direction, maskPassword(text), {});
}

void ITLA::tapStale(LinkTap& tap, const Bytes& stale) {
    const LinkKind kind = lineKind();
    if (kind == LinkKind::Frames) tap.carried(kind, LinkDirection::FromDevice, stale, kStale);
    else tap.carried(kind, LinkDirection::FromDevice, maskPassword(stale), kStale);
}

}  // namespace valdane
