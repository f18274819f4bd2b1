#pragma once
// The one way for other threads to change a window: a change is posted to the GUI thread and
// made there, in the order of posting, by the main loop. Posting only queues the change: the
// poster never waits for the GUI thread, which may itself wait for the poster's locks.
#include <functional>
#include <memory>
#include <utility>

namespace valdane::gui {

// Any thread. Returns false, and drops the change, when there is no application to run it.
bool postToGui(std::function<void()> change);

// Posts changes of one object that lives on the GUI thread: a change that comes after the
// object has gone is dropped. The object holds the poster and destroys it on the GUI thread.
class GuiPoster {
public:
    template <class Change>
    bool post(Change change) const {
        return postToGui([alive = std::weak_ptr<const int>(alive_), change = std::move(change)]() mutable {
            if (alive.lock()) change();
        });
    }

private:
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

}  // namespace valdane::gui
