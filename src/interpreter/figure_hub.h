#pragma once
// The hand-over between figures and their windows. matplotlib renders a figure on a Python
// thread (the interpreter thread when a statement draws, the render thread otherwise); the
// finished pixels are left here for the GUI thread, which only shows them. Mouse, key, resize
// and toolbar input goes the other way, queued for the render thread.
//
// Neither side ever waits for the other: the GUI thread takes no GIL and only locks the hub's
// own mutex, which nobody holds across a wait or a call into Python. No wx and no Python here.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace valdane::interpreter {

// A rendered figure: width x height pixels, 4 bytes (R, G, B, A) each, rows from the top.
struct FigureFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// A change of a figure window, asked for by the figure's Python side.
struct FigureChange {
    enum class Kind {
        Open,        // create the window, hidden: text = title, x/y = canvas size in pixels,
                     // path = folder of the toolbar's images
        Show,        // show it and bring it to the front
        Close,       // the figure is gone: destroy the window
        Frame,       // a new frame waits in the hub (takeFrame)
        Title,       // text = the window title
        Message,     // text = the status line (cursor coordinates, navigation mode)
        Rubberband,  // flag: shown; x, y, x2, y2: its corners in canvas pixels from the top left
        Navigation,  // text = "PAN", "ZOOM" or ""; flag = Back possible, flag2 = Forward possible
        Cursor,      // text = a matplotlib cursor name (POINTER, HAND, MOVE, SELECT_REGION, WAIT, ...)
        Resize,      // x, y = the canvas size wanted, in pixels
        AskSave,     // ask where to save: text = the suggested file name
    };
    Kind kind = Kind::Show;
    int window = 0;
    std::string text;
    std::string path;
    double x = 0, y = 0, x2 = 0, y2 = 0;
    bool flag = false, flag2 = false;
};

// Input of a figure window, for the render thread.
struct FigureInput {
    enum class Kind {
        Draw,         // render the figure if it changed since its last frame
        Resize,       // x, y = canvas size in pixels, ratio = pixels per logical pixel
        Motion,       // x, y = pointer position in canvas pixels from the top left; text = modifier keys
        Press,        // ... plus button (1 left, 2 middle, 3 right); flag = double click
        Release,
        Scroll,       // ... plus step (+1 up, -1 down)
        Leave,        // the pointer left the canvas
        KeyPress,     // text = matplotlib's name of the key ("a", "ctrl+s", "escape", ...), x, y
        KeyRelease,
        Tool,         // text = "home", "back", "forward", "pan" or "zoom"
        Save,         // text = the file to save the figure in
        Close,        // the user closed the window
    };
    Kind kind = Kind::Draw;
    int window = 0;
    double x = 0, y = 0;
    double ratio = 1;
    int button = 0;
    int step = 0;
    bool flag = false;
    std::string text;
};

// The windows' side: takes the changes. Called on Python threads, with the GIL held: it must
// only queue the change for the GUI thread, never wait for it.
class FigureView {
public:
    virtual ~FigureView() = default;
    virtual void post(FigureChange change) = 0;
};

class FigureHub {
public:
    static FigureHub& instance();

    // GUI thread. attach() makes figures open windows from now on; detach() ends that: later
    // changes go nowhere and the render thread's wait returns Closed.
    void attach(std::shared_ptr<FigureView> view);
    void detach();
    bool attached() const;

    // GUI thread: the newest frame of a window, once (nothing when none came since the last take).
    std::optional<FigureFrame> takeFrame(int window);
    // Any thread (the GUI thread; draw requests come from Python threads): queues input for the
    // render thread, never waiting for it. A draw, resize or motion replaces one of the same
    // window still waiting; past kMaxQueued inputs, new ones other than Close are dropped.
    void send(FigureInput input);
    static constexpr std::size_t kMaxQueued = 256;

    // Python threads: a new window's number (0 without a view: then the figure has no window).
    int open(FigureChange opening);
    void change(FigureChange change);
    // A finished frame replaces one that the GUI thread has not taken yet.
    void present(int window, FigureFrame frame);
    // Frames presented for a window so far (benchmarks).
    long framesPresented(int window) const;

    // The render thread: the next input, waiting at most `timeout` for it (without the GIL).
    enum class Wait { Input, TimedOut, Closed };
    Wait nextInput(std::chrono::milliseconds timeout, FigureInput& input);

private:
    void postLocked(FigureChange change, std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<FigureView> view_;
    bool closed_ = false;  // a view was attached and has gone
    int nextWindow_ = 1;
    std::deque<FigureInput> inputs_;
    std::map<int, FigureFrame> frames_;  // waiting for the GUI thread
    std::map<int, long> presented_;
};

}  // namespace valdane::interpreter
