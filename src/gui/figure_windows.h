#pragma once
// Figure windows: a window of the program for each matplotlib figure that has been shown, with
// matplotlib's toolbar (Home, Back, Forward, Pan, Zoom, Save) and the cursor's data coordinates
// in its status line. The window only shows the pixels that the figure's Python side rendered
// (taken from the FigureHub) and sends its input back as FigureInput: the GUI thread never takes
// the GIL and never waits for Python.
#include <functional>
#include <map>
#include <memory>

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/string.h>

#include "gui/post_to_gui.h"
#include "interpreter/figure_hub.h"

class wxToolBar;

namespace valdane::gui {

class FigureCanvasPanel;

class FigureWindow : public wxFrame {
public:
    FigureWindow(int number, const interpreter::FigureChange& opening);

    int number() const { return number_; }
    // Takes the newest frame from the hub and shows it.
    void showNewFrame();
    void apply(const interpreter::FigureChange& change);

    // The frames shown so far, and the size of the last (tests and benchmarks).
    long framesShown() const;
    wxSize frameSize() const;
    // The shown pixels (RGB), for tests.
    wxImage shownImage() const;
    wxString statusText() const;
    wxWindow* canvas() const;

    // Asks where to save the figure; an empty answer saves nothing. By default a file dialog;
    // tests replace it.
    static std::function<wxString(wxWindow* parent, const wxString& suggested)> askSavePath;
    void askSave(const wxString& suggested);
    // The file that the save dialog's answer names: the format is the extension the user typed.
    // The dialog offers the suggested name with its stem selected, so that a name typed over it
    // keeps the suggested extension after the typed one ("zoomed.svg" becomes "zoomed.svg.png"):
    // that kept extension goes. A name without an extension gets the chosen file type's
    // (`filterExtension`, "" for none).
    static wxString savePathFromDialog(const wxString& answer, const wxString& suggested,
                                       const wxString& filterExtension);

    enum ToolId { kHome = 1, kBack, kForward, kPan, kZoom, kSave };

private:
    void onTool(wxCommandEvent& event);
    void onClose(wxCloseEvent& event);
    void send(interpreter::FigureInput::Kind kind, const std::string& text = {});

    int number_;
    FigureCanvasPanel* canvas_ = nullptr;
    wxToolBar* tools_ = nullptr;
    wxSize openingSize_;  // of the canvas, until the window shows
    bool shownBefore_ = false;
};

// All figure windows of the program: the FigureHub's view. Lives on the GUI thread; the hub
// calls post() from Python threads, which only queues the change.
class FigureWindows : public interpreter::FigureView {
public:
    void post(interpreter::FigureChange change) override;
    // GUI thread: closes every figure window (the program ends).
    void closeAll();
    FigureWindow* find(int number) const;
    std::map<int, FigureWindow*> windows() const { return windows_; }

private:
    void apply(const interpreter::FigureChange& change);

    std::map<int, FigureWindow*> windows_;  // GUI thread only
    GuiPoster poster_;
};

}  // namespace valdane::gui
