#include "gui/input_bridge.h"

#include <poll.h>

#include <utility>

namespace valdane::gui {

InputBridge::InputBridge(const GuiPoster& poster, Callbacks callbacks)
    : poster_(poster), callbacks_(std::move(callbacks)) {}

std::optional<std::string> InputBridge::read(WaitCancel& token) {
    std::uint64_t read = 0;
    {
        std::lock_guard lock(mutex_);
        read = ++count_;
        active_ = read;
        result_.reset();
    }
    ready_.reset();
    // The prompt text of input() was posted before; this comes after it.
    poster_.post([this, read] { callbacks_.requested(read); });
    pollfd fds[2] = {{ready_.fd(), POLLIN, 0}, {token.fd(), POLLIN, 0}};
    for (;;) {
        const int r = ::poll(fds, 2, -1);  // ends by the answer or by the interrupt
        if (r < 0) continue;  // EINTR
        if (fds[0].revents) break;
        if (fds[1].revents && token.takeWake()) {
            std::lock_guard lock(mutex_);
            if (result_) break;  // the line came at the same moment
            active_ = 0;
            poster_.post([this, read] { callbacks_.interrupted(read); });
            return std::nullopt;
        }
    }
    std::lock_guard lock(mutex_);
    active_ = 0;
    ready_.reset();
    return std::exchange(result_, std::nullopt);
}

bool InputBridge::waiting(std::uint64_t read) {
    std::lock_guard lock(mutex_);
    return active_ == read;
}

void InputBridge::answer(std::uint64_t read, std::optional<std::string> line) {
    std::lock_guard lock(mutex_);
    if (active_ != read || active_ == 0) return;
    result_ = std::move(line);
    if (!result_) active_ = 0;
    ready_.cancel();
}

}  // namespace valdane::gui
