// matplotlib figures in windows of the program: plt.show() opens a window that shows the figure's
// pixels, follows its size, updates while a loop runs, closes with the figure and saves it; the
// console stays usable meanwhile.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <wx/image.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include "gui/figure_windows.h"
#include "gui_environment.h"

namespace valdane::gui_test {
namespace {

using gui::FigureWindow;
using Mode = gui::ConsoleWidget::Mode;

gui::FigureWindows& figures() { return *environment().app->figures(); }

std::set<int> windowNumbers() {
    std::set<int> numbers;
    for (const auto& [number, window] : figures().windows()) numbers.insert(number);
    return numbers;
}

// The window that opened since `before`, once it is shown with a frame.
FigureWindow* newShownWindow(const std::set<int>& before) {
    FigureWindow* found = nullptr;
    pumpUntil([&] {
        for (const auto& [number, window] : figures().windows()) {
            if (!before.count(number) && window->IsShown() && window->framesShown() > 0) found = window;
        }
        return found != nullptr;
    });
    return found;
}

// Pixels whose colour differs by more than a rounding step.
double differingShare(const wxImage& a, const wxImage& b) {
    if (a.GetSize() != b.GetSize()) return 1.0;
    const unsigned char* p = a.GetData();
    const unsigned char* q = b.GetData();
    const long n = static_cast<long>(a.GetWidth()) * a.GetHeight();
    long differing = 0;
    for (long i = 0; i < 3 * n; i += 3) {
        for (int c = 0; c < 3; ++c) {
            if (std::abs(int(p[i + c]) - int(q[i + c])) > 8) {
                ++differing;
                break;
            }
        }
    }
    return double(differing) / double(n);
}

// Pixels of matplotlib's first line colour (#1f77b4).
long linePixels(const wxImage& image) {
    const unsigned char* p = image.GetData();
    long count = 0;
    for (long i = 0; i < 3L * image.GetWidth() * image.GetHeight(); i += 3) {
        if (std::abs(p[i] - 0x1f) < 24 && std::abs(p[i + 1] - 0x77) < 24 && std::abs(p[i + 2] - 0xb4) < 24) ++count;
    }
    return count;
}

wxImage loadPng(const std::string& path) {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxImage image;
    image.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
    return image;
}

class Figures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Nothing of matplotlib is loaded before the user imports it (another test may have
        // plotted since the start).
        ASSERT_FALSE(environment().matplotlibLoadedAtStart);
        ASSERT_EQ(run("import matplotlib, matplotlib.pyplot as plt, time"), "");
    }
    void TearDown() override {
        run("plt.ioff(); plt.close('all')");
        pumpUntil([] { return figures().windows().empty(); });
    }
};

TEST_F(Figures, ShowOpensAWindowThatShowsTheFigureAndMatplotlibKnowsItsBackend) {
    EXPECT_EQ(run("matplotlib.get_backend()"), "'module://valdane_plot_backend'\n");
    const std::set<int> before = windowNumbers();
    EXPECT_EQ(run("fig = plt.figure(); line, = plt.plot([1, 2, 3]); plt.show()"), "");
    EXPECT_EQ(shell().mode(), Mode::Prompt) << "show() does not block";
    FigureWindow* window = newShownWindow(before);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetTitle().utf8_string() + "\n", "Figure " + run("fig.number"));
    EXPECT_TRUE(window->GetIcon().IsOk());
    // Python's end waits for the render thread instead of cutting it off part-way through a
    // render, which would take the process down: it is no daemon, although statements run on a
    // thread that Python counts as one.
    EXPECT_EQ(run("[t.daemon for t in __import__('threading').enumerate() if t.name == 'figure render']"),
              "[False]\n");

    // The same figure saved by matplotlib: the window shows its pixels, line included.
    const std::string saved = environment().workDir + "/shown.png";
    EXPECT_EQ(run("fig.savefig('shown.png', dpi=fig.dpi)"), "");
    const wxImage reference = loadPng(saved);
    ASSERT_TRUE(reference.IsOk());
    const wxImage shown = window->shownImage();
    EXPECT_EQ(shown.GetSize(), reference.GetSize());
    EXPECT_LT(differingShare(shown, reference), 0.005);
    EXPECT_GT(linePixels(shown), 200);
    EXPECT_EQ(linePixels(reference) > 0, true);

    // A change drawn by the statement shows: the line goes.
    const long frames = window->framesShown();
    EXPECT_EQ(run("fig.axes[0].lines[0].remove(); fig.canvas.draw()"), "");
    ASSERT_TRUE(pumpUntil([&] { return window->framesShown() > frames; }));
    EXPECT_EQ(linePixels(window->shownImage()), 0);
}

TEST_F(Figures, TheFigureFollowsTheWindowSize) {
    const std::set<int> before = windowNumbers();
    run("fig = plt.figure(); plt.plot([3, 1, 2]); fig.show()");
    FigureWindow* window = newShownWindow(before);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->frameSize(), wxSize(640, 480)) << "matplotlib's default size";
    window->SetClientSize(wxSize(490, 570));
    const auto followed = [&] {
        const wxSize canvas = window->canvas()->GetClientSize();
        return window->frameSize() == canvas && canvas != wxSize(640, 480);
    };
    ASSERT_TRUE(pumpUntil(followed)) << window->frameSize().x << "x" << window->frameSize().y;
    const wxSize shown = window->frameSize();
    EXPECT_EQ(shown, wxSize(490, 570));
    EXPECT_EQ(run("tuple(fig.canvas.get_width_height())"), wxString::Format("(%d, %d)\n", shown.x, shown.y).utf8_string());
    EXPECT_GT(linePixels(window->shownImage()), 100);
}

TEST_F(Figures, InInteractiveModeTheWindowUpdatesWhileALoopRuns) {
    const std::set<int> before = windowNumbers();
    run("plt.ion(); fig, ax = plt.subplots(); line, = ax.plot(range(10))");
    FigureWindow* window = newShownWindow(before);
    ASSERT_NE(window, nullptr) << "a new figure shows at once in interactive mode";
    const long atStart = window->framesShown();
    // Only data changes: interactive mode draws them; the loop never ends by itself.
    shell().pasteText("i = 0\nwhile True:\n    i += 1; line.set_ydata([(i + k) % 10 for k in range(10)]); time.sleep(0.01)\n\n");
    ASSERT_TRUE(pumpUntil([&] { return window->framesShown() >= atStart + 5; }));
    EXPECT_FALSE(shell().idle()) << "frames came while the loop ran";
    key('C', wxMOD_CONTROL);
    ASSERT_TRUE(pumpUntil([] { return shell().idle(); }));
    EXPECT_NE(shell().allText().find("KeyboardInterrupt"), std::string::npos);
}

TEST_F(Figures, InInteractiveModeAFigureThatDoesNotChangeIsNotDrawnAgain) {
    const std::set<int> before = windowNumbers();
    run("plt.ion(); fig, ax = plt.subplots(); ax.plot(range(10)); fig.canvas.draw()");
    FigureWindow* window = newShownWindow(before);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return window->frameSize() == window->canvas()->GetClientSize(); }));
    // matplotlib marks the axes stale while it lays them out in every draw, which asks for a
    // draw again: that is no change of the figure, and redrawing for it would never end.
    run("import valdane_figures; drawn = valdane_figures.frames_presented(fig.canvas._window)");
    run("time.sleep(0.5)");
    const std::string more = run("valdane_figures.frames_presented(fig.canvas._window) - drawn");
    EXPECT_LE(std::stoi(more), 2) << more;
}

// The main window with the keyboard in the console, as after typing there.
void giveTheKeyboardToTheConsole() {
    wxFrame& main = *environment().app->ostraFrame;
    main.Raise();
    shell().SetFocus();
    ASSERT_TRUE(pumpUntil([&] { return main.IsActive() && wxWindow::FindFocus() == &shell(); }));
}

TEST_F(Figures, ANewFigureLeavesTheKeyboardWithTheConsoleAndAClickGivesItToTheFigure) {
    giveTheKeyboardToTheConsole();
    // A Save asked for by a key on the figure ("s") would show here.
    const auto askedBefore = FigureWindow::askSavePath;
    int saveAsked = 0;
    FigureWindow::askSavePath = [&](wxWindow*, const wxString&) {
        ++saveAsked;
        return wxString();
    };
    const std::set<int> before = windowNumbers();
    run("plt.ion(); fig, ax = plt.subplots()");
    FigureWindow* window = newShownWindow(before);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return mappedOnScreen(*window); }));
    for (int round = 0; round < 20; ++round) pump();  // the window manager has placed it

    // Keys pressed now, as the user types on: they reach the console, not the figure.
    wxUIActionSimulator user;
    for (const char c : std::string("sxk")) user.Char(c);
    ASSERT_TRUE(pumpUntil([] { return shell().inputText() == "sxk"; })) << shell().inputText();
    EXPECT_FALSE(window->IsActive());
    EXPECT_TRUE(environment().app->ostraFrame->IsActive());
    EXPECT_EQ(saveAsked, 0);
    key(WXK_ESCAPE);

    // A click on the figure gives it the keyboard.
    const wxPoint middle = window->canvas()->ClientToScreen(wxPoint(window->canvas()->GetClientSize().x / 2,
                                                                    window->canvas()->GetClientSize().y / 2));
    user.MouseMove(middle);
    user.MouseClick();
    ASSERT_TRUE(pumpUntil([&] { return window->IsActive(); }));
    EXPECT_EQ(wxWindow::FindFocus(), window->canvas());
    FigureWindow::askSavePath = askedBefore;
    giveTheKeyboardToTheConsole();
}

TEST_F(Figures, ClosingTheWindowClosesTheFigureAndCloseClosesTheWindow) {
    std::set<int> before = windowNumbers();
    run("fig = plt.figure(); plt.plot([1, 2]); plt.show(); number = fig.number");
    FigureWindow* window = newShownWindow(before);
    ASSERT_NE(window, nullptr);
    const int id = window->number();
    window->Close();
    ASSERT_TRUE(pumpUntil([&] { return figures().find(id) == nullptr; }));
    ASSERT_TRUE(pumpUntil([] { return run("plt.fignum_exists(number)") == "False\n"; }));

    before = windowNumbers();
    run("fig = plt.figure(); plt.plot([2, 1]); plt.show()");
    window = newShownWindow(before);
    ASSERT_NE(window, nullptr);
    const int second = window->number();
    EXPECT_EQ(run("plt.close(fig); plt.get_fignums()"), "[]\n");
    EXPECT_TRUE(pumpUntil([&] { return figures().find(second) == nullptr; }));
}

TEST_F(Figures, TheToolbarNavigatesShowsCoordinatesAndSaves) {
    const std::set<int> before = windowNumbers();
    run("fig, ax = plt.subplots(); ax.plot([0, 10], [0, 10]); fig.show(); limits = ax.get_xlim()");
    FigureWindow* window = newShownWindow(before);
    ASSERT_NE(window, nullptr);
    auto send = [&](interpreter::FigureInput::Kind kind, double x, double y, int button = 0) {
        interpreter::FigureInput input;
        input.kind = kind;
        input.window = window->number();
        input.x = x;
        input.y = y;
        input.button = button;
        interpreter::FigureHub::instance().send(input);
    };
    auto tool = [&](int id) {
        wxCommandEvent click(wxEVT_TOOL, id);
        click.SetEventObject(window);
        window->ProcessWindowEvent(click);
    };
    const wxSize size = window->frameSize();
    // The pointer over the axes: its data coordinates in the status line.
    send(interpreter::FigureInput::Kind::Motion, size.x / 2.0, size.y / 2.0);
    ASSERT_TRUE(pumpUntil([&] { return window->statusText().Contains("x="); })) << window->statusText();

    // Zoom to a rectangle, then Home restores the limits; Back and Forward follow the history.
    tool(FigureWindow::kZoom);
    ASSERT_TRUE(pumpUntil([&] { return window->GetToolBar()->GetToolState(FigureWindow::kZoom); }));
    const long frames = window->framesShown();
    send(interpreter::FigureInput::Kind::Press, size.x * 0.4, size.y * 0.4, 1);
    send(interpreter::FigureInput::Kind::Motion, size.x * 0.6, size.y * 0.6);
    send(interpreter::FigureInput::Kind::Release, size.x * 0.6, size.y * 0.6, 1);
    ASSERT_TRUE(pumpUntil([&] { return window->framesShown() > frames; }));
    ASSERT_TRUE(pumpUntil([] { return run("ax.get_xlim() != limits") == "True\n"; }));
    EXPECT_TRUE(pumpUntil([&] { return window->GetToolBar()->GetToolEnabled(FigureWindow::kBack); }));
    tool(FigureWindow::kHome);
    EXPECT_TRUE(pumpUntil([] { return run("ax.get_xlim() == limits") == "True\n"; }));
    tool(FigureWindow::kZoom);
    EXPECT_TRUE(pumpUntil([&] { return !window->GetToolBar()->GetToolState(FigureWindow::kZoom); }));

    // Save: the place asked for gets a PNG of the figure (the file dialog is replaced here).
    const std::string path = environment().workDir + "/from toolbar.png";
    const auto askedBefore = FigureWindow::askSavePath;
    wxString suggested;
    FigureWindow::askSavePath = [&](wxWindow*, const wxString& name) {
        suggested = name;
        return wxString::FromUTF8(path);
    };
    tool(FigureWindow::kSave);
    FigureWindow::askSavePath = askedBefore;
    EXPECT_TRUE(suggested.EndsWith(".png")) << suggested;
    ASSERT_TRUE(pumpUntil([&] { return window->statusText().StartsWith("Saved"); })) << window->statusText();
    std::ifstream file(path, std::ios::binary);
    char signature[8] = {};
    file.read(signature, 8);
    EXPECT_EQ(std::string(signature, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const wxImage saved = loadPng(path);
    ASSERT_TRUE(saved.IsOk());
    EXPECT_EQ(saved.GetSize(), size);
}

// The toolkit's windows, which wx does not list when the toolkit made them (its file dialog).
struct GtkWindows {
    struct List {
        void* data;
        List* next;
        List* prev;
    };
    template <class F>
    static F function(const char* name) {
        return reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
    }
    // The shown window with this title, or nullptr.
    static void* titled(const char* title, bool activeOnly) {
        static const auto list = function<List* (*)()>("gtk_window_list_toplevels");
        static const auto free = function<void (*)(List*)>("g_list_free");
        static const auto active = function<int (*)(void*)>("gtk_window_is_active");
        static const auto titleOf = function<const char* (*)(void*)>("gtk_window_get_title");
        static const auto visible = function<int (*)(void*)>("gtk_widget_get_visible");
        if (!list || !free || !active || !titleOf || !visible) return nullptr;
        void* found = nullptr;
        List* all = list();
        for (List* node = all; node; node = node->next) {
            const char* its = titleOf(node->data);
            if (its && std::string(its) == title && visible(node->data) && (!activeOnly || active(node->data)))
                found = node->data;
        }
        free(all);
        return found;
    }
};

bool activeToolkitWindowTitled(const char* title) { return GtkWindows::titled(title, true) != nullptr; }

// Answers the toolkit's dialog with this title as Cancel does; false when there is none.
bool cancelToolkitDialogTitled(const char* title) {
    static const auto respond = GtkWindows::function<void (*)(void*, int)>("gtk_dialog_response");
    void* dialog = GtkWindows::titled(title, false);
    if (!dialog || !respond) return false;
    constexpr int kCancel = -6;  // GTK_RESPONSE_CANCEL
    respond(dialog, kCancel);
    return true;
}

TEST_F(Figures, InTheSaveDialogTheTypedExtensionDecidesTheFormat) {
    const std::set<int> before = windowNumbers();
    run("fig, ax = plt.subplots(); ax.plot([0, 1], [1, 0]); fig.show()");
    FigureWindow* window = newShownWindow(before);
    ASSERT_NE(window, nullptr);
    const std::filesystem::path folder = environment().workDir;
    std::filesystem::remove(folder / "zoomed.svg");
    std::filesystem::remove(folder / "zoomed.svg.png");

    // The real dialog, answered with real keys: the name typed over the one offered (whose stem
    // it selects), then Enter. The dialog is the toolkit's own, not a window of wx's list.
    wxUIActionSimulator user;
    bool typed = false;
    bool gaveUp = false;
    wxTimer answer;
    answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!typed && activeToolkitWindowTitled("Save the figure")) {
            typed = true;
            user.Text("zoomed.svg");
            user.Char(WXK_RETURN);
        }
    });
    wxTimer giveUp;  // only if the dialog never went: the test fails instead of hanging
    giveUp.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { gaveUp = cancelToolkitDialogTitled("Save the figure"); });
    answer.Start(100);
    giveUp.StartOnce(60000);
    wxCommandEvent click(wxEVT_TOOL, FigureWindow::kSave);
    click.SetEventObject(window);
    window->ProcessWindowEvent(click);
    answer.Stop();
    giveUp.Stop();
    ASSERT_TRUE(typed);
    EXPECT_FALSE(gaveUp);
    ASSERT_TRUE(pumpUntil([&] { return window->statusText().StartsWith("Saved"); })) << window->statusText();
    EXPECT_TRUE(window->statusText().EndsWith("zoomed.svg")) << window->statusText();
    EXPECT_FALSE(std::filesystem::exists(folder / "zoomed.svg.png"));
    std::ifstream file(folder / "zoomed.svg");
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("<svg"), std::string::npos) << text.substr(0, 200);
}

// The answer of the save dialog, as the file to write; the dialog offered "Figure_1.png".
TEST(FigureSave, TheExtensionTypedDecidesAndOneLeftFromTheOfferGoes) {
    const struct {
        const char* answer;
        const char* filterExtension;
        const char* saved;
    } cases[] = {
        {"/w/zoomed.svg.png", "png", "/w/zoomed.svg"},  // typed over the selected stem
        {"/w/zoomed.pdf.png", "png", "/w/zoomed.pdf"},
        {"/w/zoomed.png.png", "png", "/w/zoomed.png"},
        {"/w/zoomed.svg", "png", "/w/zoomed.svg"},  // typed over the whole name
        {"/w/zoomed.png", "svg", "/w/zoomed.png"},
        {"/w/zoomed", "svg", "/w/zoomed.svg"},  // no extension: the chosen type's
        {"/w/zoomed", "", "/w/zoomed"},
        {"/w/run.2.png", "png", "/w/run.2.png"},  // not a format before the offered extension
        {"/w/notes.txt.png", "png", "/w/notes.txt.png"},
        {"/w/Figure_1.png", "png", "/w/Figure_1.png"},
        {"/w/a.b/zoomed.PDF.png", "png", "/w/a.b/zoomed.PDF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FigureWindow::savePathFromDialog(c.answer, "Figure_1.png", c.filterExtension), c.saved)
            << c.answer;
    }
    // Offered with another extension, only that one goes.
    EXPECT_EQ(FigureWindow::savePathFromDialog("/w/zoomed.svg.png", "Figure_1.pdf", "pdf"), "/w/zoomed.svg.png");
    EXPECT_EQ(FigureWindow::savePathFromDialog("/w/zoomed.svg.pdf", "Figure_1.pdf", "pdf"), "/w/zoomed.svg");
}

TEST_F(Figures, TheConsoleStaysUsableAndInterruptibleWhileAFigureReRenders) {
    const std::set<int> before = windowNumbers();
    // Many small lines: every render takes a while (about 0.3 s), and lets go of the GIL between
    // the artists it draws.
    run("from matplotlib.lines import Line2D; fig, ax = plt.subplots(); "
        "_ = [ax.add_line(Line2D([k, k + 1, k + 2], [k % 7, k % 5, k % 3])) for k in range(1500)]; "
        "ax.autoscale_view(); fig.show()");
    FigureWindow* window = newShownWindow(before);
    ASSERT_NE(window, nullptr);
    const long frames = window->framesShown();
    const wxSize start = window->GetClientSize();
    for (int step = 1; step <= 4; ++step) {
        window->SetClientSize(start + wxSize(-20 * step, 10 * step));
        pump();
    }
    EXPECT_EQ(run("6 * 7"), "42\n");
    type("time.sleep(600)");
    key(WXK_RETURN);
    ASSERT_TRUE(pumpUntil([] { return shell().mode() == Mode::Running; }));
    key('C', wxMOD_CONTROL);
    ASSERT_TRUE(pumpUntil([] { return shell().idle(); }, std::chrono::seconds(10)));
    EXPECT_NE(shell().allText().rfind("KeyboardInterrupt"), std::string::npos);
    const wxSize wanted = window->canvas()->GetClientSize();
    EXPECT_TRUE(pumpUntil([&] { return window->frameSize() == wanted && window->framesShown() > frames; }));
}

// The hand-over itself, on a hub of its own: newest frame wins, input is coalesced and bounded,
// and the render thread's wait ends when the windows go.
TEST(FigureHub, FramesAndInputAreHandedOverWithoutPilingUp) {
    using interpreter::FigureChange;
    using interpreter::FigureHub;
    using Input = interpreter::FigureInput;
    struct View : interpreter::FigureView {
        std::vector<interpreter::FigureChange> changes;
        void post(interpreter::FigureChange change) override { changes.push_back(std::move(change)); }
    };
    interpreter::FigureHub hub;
    EXPECT_EQ(hub.open({}), 0) << "no windows before a view is attached";
    auto view = std::make_shared<View>();
    hub.attach(view);
    const int first = hub.open({});
    const int second = hub.open({});
    EXPECT_NE(first, 0);
    EXPECT_NE(first, second);

    // Two frames before the GUI thread looks: one notice, and the newer frame is the one shown.
    view->changes.clear();
    hub.present(first, {1, 1, {1, 1, 1, 255}});
    hub.present(first, {2, 1, {2, 2, 2, 255, 2, 2, 2, 255}});
    ASSERT_EQ(view->changes.size(), 1u);
    EXPECT_EQ(view->changes[0].kind, interpreter::FigureChange::Kind::Frame);
    const auto frame = hub.takeFrame(first);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->width, 2);
    EXPECT_FALSE(hub.takeFrame(first).has_value());

    // Motion and resize replace their waiting kind; clicks keep their order; the queue is bounded.
    const auto input = [](Input::Kind kind, int window, double x) {
        Input in;
        in.kind = kind;
        in.window = window;
        in.x = x;
        return in;
    };
    hub.send(input(Input::Kind::Motion, first, 1));
    hub.send(input(Input::Kind::Press, first, 2));
    hub.send(input(Input::Kind::Motion, first, 3));
    hub.send(input(Input::Kind::Motion, second, 4));
    hub.send(input(Input::Kind::Release, first, 5));
    std::vector<std::pair<Input::Kind, double>> taken;
    Input next;
    while (hub.nextInput(std::chrono::milliseconds(0), next) == interpreter::FigureHub::Wait::Input) taken.emplace_back(next.kind, next.x);
    const std::vector<std::pair<Input::Kind, double>> expected{
        {Input::Kind::Motion, 3}, {Input::Kind::Press, 2}, {Input::Kind::Motion, 4}, {Input::Kind::Release, 5}};
    EXPECT_EQ(taken, expected);
    for (std::size_t i = 0; i < interpreter::FigureHub::kMaxQueued + 10; ++i) hub.send(input(Input::Kind::KeyPress, first, double(i)));
    hub.send(input(Input::Kind::Close, first, 0));
    std::size_t queued = 0;
    bool closeKept = false;
    while (hub.nextInput(std::chrono::milliseconds(0), next) == interpreter::FigureHub::Wait::Input) {
        ++queued;
        closeKept = next.kind == Input::Kind::Close;
    }
    EXPECT_EQ(queued, interpreter::FigureHub::kMaxQueued + 1);
    EXPECT_TRUE(closeKept);

    // A closed figure's waiting input and frame go with it.
    hub.send(input(Input::Kind::Press, second, 1));
    hub.present(second, {1, 1, {0, 0, 0, 255}});
    interpreter::FigureChange closing;
    closing.kind = interpreter::FigureChange::Kind::Close;
    closing.window = second;
    hub.change(closing);
    EXPECT_FALSE(hub.takeFrame(second).has_value());
    EXPECT_EQ(hub.nextInput(std::chrono::milliseconds(1), next), interpreter::FigureHub::Wait::TimedOut);

    // The windows go: a waiting render thread is let go at once, and later figures get no window.
    std::thread waiter([&] {
        Input ignored;
        EXPECT_EQ(hub.nextInput(std::chrono::seconds(30), ignored), interpreter::FigureHub::Wait::Closed);
    });
    hub.detach();
    waiter.join();
    EXPECT_EQ(hub.open({}), 0);
}

}  // namespace
}  // namespace valdane::gui_test
