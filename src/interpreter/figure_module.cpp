// The built-in module `valdane_figures`: the figures' Python side of the FigureHub.
#include <pybind11/embed.h>
#include <pybind11/stl.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/wait_cancel.h"
#include "interpreter/embedded_package.h"
#include "interpreter/figure_backend.h"
#include "interpreter/figure_hub.h"
#include "interpreter/program_module.h"

namespace py = pybind11;

namespace valdane::interpreter {

// importShellModule first puts the package importer at the front of sys.meta_path if it is not
// there yet, then calls figure_default.install() with no backend name.
void installFigureBackendDefault() { importShellModule("figure_default").attr("install")(); }

// Same installer, but given "agg" as the backend.
void installHeadlessFigureDefault() { importShellModule("figure_default").attr("install")("agg"); }

namespace {

using Kind = FigureChange::Kind;

// Only kind, window and text are set; coordinates and flags keep their defaults. Because it goes
// through change(), a Close also drops that window's waiting frame, frame count and queued input.
void post(Kind kind, int window, std::string text = {}) {
    FigureChange change;
    change.kind = kind;
    change.window = window;
    change.text = std::move(text);
    FigureHub::instance().change(std::move(change));
}

// Copies a C-contiguous RGBA buffer (rows x columns x 4 bytes), as Agg's buffer_rgba() gives it.
FigureFrame frameOf(const py::buffer& pixels) {
    const py::buffer_info info = pixels.request();
    // A 480 x 640 canvas must arrive with shape (480, 640, 4) and 1-byte items.
    if (info.ndim != 3 || info.shape[2] != 4 || info.itemsize != 1) {
        throw py::value_error("a frame is an RGBA buffer of height x width x 4 bytes");
    }
    // These are the C-contiguous strides: for width 640 they are (2560, 4, 1). A padded or
    // reversed view is refused rather than copied with the wrong layout.
    const auto expectedStrides = std::vector<py::ssize_t>{info.shape[1] * 4, 4, 1};
    if (info.strides != expectedStrides) throw py::value_error("a frame must be contiguous");
    FigureFrame frame;
    frame.height = static_cast<int>(info.shape[0]);
    frame.width = static_cast<int>(info.shape[1]);
    // Since the strides were checked, a single memcpy copies every row: 480 x 640 x 4 = 1,228,800
    // bytes.
    frame.rgba.resize(static_cast<std::size_t>(info.shape[0] * info.shape[1] * 4));
    std::memcpy(frame.rgba.data(), info.ptr, frame.rgba.size());
    return frame;
}

// A figure's render lock (the canvas's _render_lock): one render of the figure at a time, taken
// again freely by the thread that holds it. Python code takes it only with `with`, whose entry
// and exit are these C++ calls: an asynchronous KeyboardInterrupt (how the console interrupts a
// statement) comes only between Python instructions, so it can never fall between taking the
// lock and the with-statement that gives it back. A lock taken by Python code (a loop around
// acquire(), a Python __enter__) can be left held that way, and the render thread then waits
// for it for ever.
//
// A wait for it releases the GIL and ends with KeyboardInterrupt when the waiting thread's
// statement is interrupted (its wait token), so that Ctrl+C never waits for another thread's
// render.
class RenderLock {
public:
    // exit() writes to this eventfd counter to wake waiting threads. Non-blocking mode means
    // draining it never blocks, and close-on-exec keeps it out of child processes.
    RenderLock() : releasedFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
        if (releasedFd_ < 0) throw std::runtime_error("cannot create an event descriptor");
    }
    ~RenderLock() { ::close(releasedFd_); }
    RenderLock(const RenderLock&) = delete;
    RenderLock& operator=(const RenderLock&) = delete;

    // With the GIL.
    void enter() {
        const std::thread::id me = std::this_thread::get_id();
        {
            std::lock_guard lock(mutex_);
            // takeLocked succeeds when the lock is free or this thread already holds it, so a
            // re-entry never releases the GIL.
            if (takeLocked(me)) return;
            // The count is raised under the mutex before it is dropped, so an exit() on another
            // thread will see it and signal. Every way out of the wait lowers it again: taken,
            // interrupted or thrown.
            ++waiting_;
        }
        WaitCancel* token = WaitCancel::current();
        bool interrupted = false;
        try {
            if (token) enterInterruptibleWait(*token);
            // The GIL is released for the whole wait, so the holder can finish its render. It is
            // taken back when this scope ends, before the catch block or the raise below.
            py::gil_scoped_release release;
            interrupted = waitToTake(me, token);
        } catch (...) {
            std::lock_guard lock(mutex_);
            --waiting_;
            throw;
        }
        // When interrupted the lock was not taken, so __enter__ raises and the with body never
        // runs.
        if (interrupted) raiseKeyboardInterrupt();
    }

    void exit() {
        std::lock_guard lock(mutex_);
        // Releasing a lock that is not held, or is held by another thread, raises ValueError
        // instead of changing the count.
        if (depth_ == 0 || owner_ != std::this_thread::get_id())
            throw py::value_error("the render lock is not held by this thread");
        // Each nested enter adds one to the depth, and only the outermost exit frees the lock.
        if (--depth_ > 0) return;
        owner_ = {};
        if (waiting_ > 0) {
            const std::uint64_t one = 1;
            // The signal is sent only when someone is waiting, and a failed write is ignored;
            // waiters still recheck every kWakeCheckMs.
            [[maybe_unused]] const ssize_t n = ::write(releasedFd_, &one, sizeof one);
        }
    }

    bool locked() const {
        std::lock_guard lock(mutex_);
        return depth_ > 0;
    }

    bool owned() const {
        std::lock_guard lock(mutex_);
        return depth_ > 0 && owner_ == std::this_thread::get_id();
    }

private:
    bool takeLocked(std::thread::id me) {
        if (depth_ > 0 && owner_ != me) return false;
        owner_ = me;
        ++depth_;
        return true;
    }

    // Without the GIL; true when the token ended the wait (the lock is not taken then).
    bool waitToTake(std::thread::id me, WaitCancel* token) {
        for (;;) {
            // When there is no token the second fd is -1, which poll ignores, so only releases
            // wake the wait.
            pollfd fds[2] = {{releasedFd_, POLLIN, 0}, {token ? token->fd() : -1, POLLIN, 0}};
            // The time-out only covers a release whose wake-up another waiting thread took.
            const int r = ::poll(fds, 2, kWakeCheckMs);
            // Reading resets the eventfd counter to zero, so the next poll blocks again. A single
            // read can take several releases at once, which is why the time-out exists.
            if (r > 0 && (fds[0].revents & POLLIN)) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t n = ::read(releasedFd_, &count, sizeof count);
            }
            std::lock_guard lock(mutex_);
            // The lock is tried after every wake-up or time-out. If it is free, taking it wins
            // even when an interrupt is also pending.
            if (takeLocked(me)) {
                --waiting_;
                return false;
            }
            // The wait only ends as interrupted when the token's fd is readable and takeWake()
            // returns true; otherwise the loop polls again.
            if (r > 0 && token && (fds[1].revents & POLLIN) && token->takeWake()) {
                --waiting_;
                return true;
            }
        }
    }

    // A wake-up taken by another waiter delays this one by at most about 50 ms.
    static constexpr int kWakeCheckMs = 50;
    mutable std::mutex mutex_;
    std::thread::id owner_;
    // Recursion depth of the owning thread; 0 means the lock is free.
    long depth_ = 0;
    // Threads counted between failing to take the lock and taking it or giving up.
    int waiting_ = 0;
    int releasedFd_;
};

// These are the kind strings at the start of next_input's tuples. A value outside the enum becomes
// "draw".
const char* inputName(FigureInput::Kind kind) {
    switch (kind) {
        case FigureInput::Kind::Draw: return "draw";
        case FigureInput::Kind::Resize: return "resize";
        case FigureInput::Kind::Motion: return "motion";
        case FigureInput::Kind::Press: return "press";
        case FigureInput::Kind::Release: return "release";
        case FigureInput::Kind::Scroll: return "scroll";
        case FigureInput::Kind::Leave: return "leave";
        case FigureInput::Kind::KeyPress: return "key_press";
        case FigureInput::Kind::KeyRelease: return "key_release";
        case FigureInput::Kind::Tool: return "tool";
        case FigureInput::Kind::Save: return "save";
        case FigureInput::Kind::Close: return "close";
    }
    return "draw";
}

}  // namespace

}  // namespace valdane::interpreter

using valdane::interpreter::FigureChange;
using valdane::interpreter::RenderLock;
using valdane::interpreter::FigureHub;
using valdane::interpreter::FigureInput;

PYBIND11_EMBEDDED_MODULE(valdane_figures, m) {
    namespace vc = valdane::interpreter;
    using Kind = FigureChange::Kind;
    m.doc() = "The hand-over of rendered figures to the console's windows, and their input back.";

    py::class_<RenderLock>(m, "RenderLock",
                           "A figure's render lock: recursive; taken only with `with`, which no "
                           "interrupt can leave it held by; a wait for it ends on Ctrl+C.")
        .def(py::init<>())
        .def("__enter__",
             [](RenderLock& self) {
                 // Always True, bound to the with statement's target.
                 self.enter();
                 return true;
             })
        .def("__exit__",
             [](RenderLock& self, const py::args&) {
                 self.exit();
                 // Returning False lets an exception raised inside the with body propagate.
                 return false;
             })
        .def("locked", &RenderLock::locked, "True while a thread holds it.")
        .def("owned", &RenderLock::owned, "True while the calling thread holds it.");
    m.def("attached", [] { return FigureHub::instance().attached(); },
          "True when figures open windows (inside the console window).");
    m.def("open",
          [](const std::string& title, int width, int height, const std::string& images) {
              FigureChange opening;
              opening.text = title;
              opening.x = width;
              opening.y = height;
              opening.path = images;
              // Returns 0 when no view is attached, and then nothing is posted.
              return FigureHub::instance().open(std::move(opening));
          },
          py::arg("title"), py::arg("width"), py::arg("height"), py::arg("images") = "",
          "Opens a hidden window with a canvas of width x height pixels; returns its number, 0 "
          "when there are no windows.");
    m.def("show", [](int window) { vc::post(Kind::Show, window); }, py::arg("window"));
    m.def("close", [](int window) { vc::post(Kind::Close, window); }, py::arg("window"));
    m.def("title", [](int window, const std::string& text) { vc::post(Kind::Title, window, text); },
          py::arg("window"), py::arg("text"));
    m.def("message", [](int window, const std::string& text) { vc::post(Kind::Message, window, text); },
          py::arg("window"), py::arg("text"));
    m.def("cursor", [](int window, const std::string& name) { vc::post(Kind::Cursor, window, name); },
          py::arg("window"), py::arg("name"));
    m.def("ask_save", [](int window, const std::string& name) { vc::post(Kind::AskSave, window, name); },
          py::arg("window"), py::arg("suggested"));
    m.def("navigation",
          [](int window, const std::string& mode, bool back, bool forward) {
              FigureChange change;
              change.kind = Kind::Navigation;
              change.window = window;
              change.text = mode;
              change.flag = back;
              change.flag2 = forward;
              FigureHub::instance().change(std::move(change));
          },
          py::arg("window"), py::arg("mode"), py::arg("back"), py::arg("forward"));
    m.def("rubberband",
          [](int window, std::optional<std::array<double, 4>> corners) {
              FigureChange change;
              change.kind = Kind::Rubberband;
              change.window = window;
              // With corners set to None the flag stays false and all corners stay 0, which hides
              // the rectangle.
              if (corners) {
                  change.flag = true;
                  change.x = (*corners)[0];
                  change.y = (*corners)[1];
                  change.x2 = (*corners)[2];
                  change.y2 = (*corners)[3];
              }
              FigureHub::instance().change(std::move(change));
          },
          py::arg("window"), py::arg("corners") = py::none(),
          "Shows the zoom rectangle (x0, y0, x1, y1 in pixels from the top left), or hides it.");
    m.def("resize",
          [](int window, int width, int height) {
              FigureChange change;
              change.kind = Kind::Resize;
              change.window = window;
              change.x = width;
              change.y = height;
              FigureHub::instance().change(std::move(change));
          },
          py::arg("window"), py::arg("width"), py::arg("height"));
    m.def("present",
          [](int window, const py::buffer& pixels) {
              // The frame is copied while the GIL is held and the buffer is still valid. The hub
              // work uses no Python objects, so the GIL is released around it.
              vc::FigureFrame frame = vc::frameOf(pixels);
              py::gil_scoped_release release;
              FigureHub::instance().present(window, std::move(frame));
          },
          py::arg("window"), py::arg("rgba"), "Hands a finished frame to the window.");
    m.def("request_draw",
          [](int window) {
              FigureInput input;
              input.kind = FigureInput::Kind::Draw;
              input.window = window;
              FigureHub::instance().send(std::move(input));
          },
          py::arg("window"), "Asks the render thread to draw the figure.");
    m.def("frames_presented", [](int window) { return FigureHub::instance().framesPresented(window); },
          py::arg("window"));
    m.def("next_input",
          [](double timeout) -> py::object {
              FigureInput input;
              FigureHub::Wait wait;
              {
                  py::gil_scoped_release release;
                  // The timeout is clamped to 0 to 3600 seconds and then truncated to
                  // milliseconds. For example, 0.05 gives 50 ms, and a negative value gives 0,
                  // which only checks the queue.
                  const auto ms = std::chrono::milliseconds(static_cast<long long>(
                      std::clamp(timeout, 0.0, 3600.0) * 1000.0));
                  wait = FigureHub::instance().nextInput(ms, input);
              }
              // A timeout gives None, and a detached hub gives the two-item ('closed', 0), so
              // callers must check the kind before unpacking nine fields.
              if (wait == FigureHub::Wait::TimedOut) return py::none();
              if (wait == FigureHub::Wait::Closed) return py::make_tuple("closed", 0);
              // Nine items, in the order of the docstring; flag is the double-click flag of a
              // press.
              return py::make_tuple(vc::inputName(input.kind), input.window, input.x, input.y,
                                    input.button, input.step, input.flag, input.ratio, input.text);
          },
          py::arg("timeout"),
          "The render thread's next input: (kind, window, x, y, button, step, dblclick, ratio, "
          "text), ('closed', 0) when the windows are gone, None after the time-out.");
}
