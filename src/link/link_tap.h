#pragma once
// A listener to what the link carries, for recording: every message that goes over the line to
// the device or comes back, whole (a request frame, a reply frame, a controller's text line, an
// amplifier's line), as it went. The command object calls it with the link lock held, on the
// thread of the exchange, after the bytes have gone out or come in; while none is attached the
// link pays one pointer test per message.
#include <string_view>

namespace valdane {

// What kind of line a message travelled on.
enum class LinkKind { Frames, Controller, Amplifier };
enum class LinkDirection { ToDevice, FromDevice };

class LinkTap {
public:
    virtual ~LinkTap() = default;
    // One message. `note` says what became of it when it was not a reply ("discarded before the
    // next request"), or is empty. Keeps its own failures to itself (what it prints may end the
    // thread as any print may, when the interpreter is ending) and must not wait for another
    // thread that wants the link. The pass line's password is masked before it gets here.
    virtual void carried(LinkKind kind, LinkDirection direction, std::string_view bytes,
                         std::string_view note) = 0;
};

}  // namespace valdane
