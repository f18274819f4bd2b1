#pragma once
// The hand-over of a line for input() from the GUI thread, where it is typed, to the
// interpreter thread, where the statement waits for it.
//
// The waiting thread numbers its read, asks the GUI thread for a line and sleeps in poll() on
// two descriptors: the bridge's own (readable once the line is there) and the interpreter
// thread's cancel token (readable on interrupt). The GUI thread never waits: it answers the read
// it was asked for, and an answer for a read that has ended meanwhile is dropped.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/wait_cancel.h"
#include "gui/post_to_gui.h"

namespace valdane::gui {

class InputBridge {
public:
    // Both run on the GUI thread, through `poster` (so not after its owner has gone).
    struct Callbacks {
        std::function<void(std::uint64_t read)> requested;    // read `read` waits for a line
        std::function<void(std::uint64_t read)> interrupted;  // read `read` was interrupted
    };

    InputBridge(const GuiPoster& poster, Callbacks callbacks);
    InputBridge(const InputBridge&) = delete;
    InputBridge& operator=(const InputBridge&) = delete;

    // Interpreter thread: waits for a line, or until `token` is cancelled (then nothing).
    std::optional<std::string> read(WaitCancel& token);

    // GUI thread: whether read `read` still waits.
    bool waiting(std::uint64_t read);
    // GUI thread: answers read `read`; nothing ends it as interrupted. Dropped when the read
    // is no longer waiting.
    void answer(std::uint64_t read, std::optional<std::string> line);

private:
    const GuiPoster& poster_;
    Callbacks callbacks_;

    std::mutex mutex_;
    std::uint64_t active_ = 0;  // the read that the interpreter thread waits for; 0: none
    std::uint64_t count_ = 0;
    std::optional<std::string> result_;
    WaitCancel ready_;
};

}  // namespace valdane::gui
