/*
 * Shows figures in top-level windows and sends the user's actions back to them.
 * FigureWindows::post receives FigureChange messages and passes each one to the poster, which
 * later runs FigureWindows::apply with it. Open builds a FigureWindow and Close destroys it; every
 * other change goes to that window's apply. Each FigureWindow has a toolbar and a
 * FigureCanvasPanel. The canvas copies the hub's newest frame into a bitmap and draws the zoom
 * band. Pointer, keys, size, tools, saves and closes become FigureInput, sent through
 * FigureHub::instance() with the window's number. The map windows_, keyed by figure number, is the
 * shared state, and a window leaves it when it is destroyed.
 */
#include "gui/figure_windows.h"

#include <algorithm>
#include <cmath>

#include <wx/artprov.h>
#include <wx/dcbuffer.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/rawbmp.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include "gui/program_icon.h"
#include "gui/toolkit_window.h"

namespace valdane::gui {

// The canvas: shows the newest frame (and the zoom rectangle over it) and turns the pointer,
// keys and size into FigureInput. Sizes and positions go to the figure in pixels of the frame,
// which are the window's logical pixels times its content scale.
class FigureCanvasPanel : public wxWindow {
public:
    // wxWANTS_CHARS lets keys such as Tab and Enter reach onKey. The paint background style tells
    // wx that onPaint covers the whole area, so no separate erase happens.
    FigureCanvasPanel(wxWindow* parent, int number, wxSize logicalSize)
        : wxWindow(parent, wxID_ANY, wxDefaultPosition, logicalSize, wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE),
          number_(number) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        SetInitialSize(logicalSize);
        Bind(wxEVT_PAINT, &FigureCanvasPanel::onPaint, this);
        Bind(wxEVT_SIZE, &FigureCanvasPanel::onSize, this);
        Bind(wxEVT_MOTION, &FigureCanvasPanel::onMouse, this);
        // Every press, release and double click of the three buttons, the wheel and leaving the
        // window all go to onMouse, which tells them apart by event type.
        for (auto type : {wxEVT_LEFT_DOWN, wxEVT_MIDDLE_DOWN, wxEVT_RIGHT_DOWN, wxEVT_LEFT_UP, wxEVT_MIDDLE_UP,
                          wxEVT_RIGHT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DCLICK,
                          wxEVT_MOUSEWHEEL, wxEVT_LEAVE_WINDOW}) {
            Bind(type, &FigureCanvasPanel::onMouse, this);
        }
        Bind(wxEVT_KEY_DOWN, &FigureCanvasPanel::onKey, this);
        Bind(wxEVT_KEY_UP, &FigureCanvasPanel::onKey, this);
    }

    void showFrame(const interpreter::FigureFrame& frame) {
        // The pixels go straight into the shown bitmap, which is kept while the size stays: a
        // frame costs one pass over its pixels and no allocation.
        if (!bitmap_.IsOk() || bitmap_.GetWidth() != frame.width || bitmap_.GetHeight() != frame.height ||
            bitmap_.GetScaleFactor() != scale()) {
            // A frame of another pixel size, or a changed content scale, gets a fresh 24-bit
            // bitmap. Otherwise the old bitmap is written over in place.
            bitmap_ = wxBitmap();
            bitmap_.CreateScaled(frame.width, frame.height, 24, scale());
        }
        wxNativePixelData data(bitmap_);
        // When the pixel data cannot be had, the previous image stays and framesShown_ is not
        // counted up.
        if (!data) return;
        wxNativePixelData::Iterator row(data);
        const std::uint8_t* in = frame.rgba.data();
        for (int y = 0; y < frame.height; ++y) {
            wxNativePixelData::Iterator pixel = row;
            // The input is 4 bytes per pixel (red, green, blue, alpha) with no row padding, since
            // `in` only ever steps by 4. Bitmap rows are stepped with OffsetY so that the bitmap's
            // own stride is respected.
            for (int x = 0; x < frame.width; ++x, ++pixel, in += 4) {
                const unsigned alpha = in[3];
                if (alpha == 255) {
                    pixel.Red() = in[0];
                    pixel.Green() = in[1];
                    pixel.Blue() = in[2];
                } else {
                    // A transparent figure shows over white, as it would print.
                    const auto over = [alpha](unsigned c) {
                        // Blends over white with rounding. For example, red 200 at alpha 128 gives
                        // (25600 + 32385 + 127) / 255 = 227, and alpha 0 gives 255, which is
                        // white.
                        return static_cast<unsigned char>((c * alpha + 255u * (255u - alpha) + 127u) / 255u);
                    };
                    pixel.Red() = over(in[0]);
                    pixel.Green() = over(in[1]);
                    pixel.Blue() = over(in[2]);
                }
            }
            row.OffsetY(data, 1);
        }
        // framesShown_ counts the frames that reached the bitmap. Refresh(false) skips the erase,
        // because onPaint paints every pixel.
        ++framesShown_;
        Refresh(false);
    }

    // change.flag turns the band on or off. The corners arrive in frame pixels, in any order, and
    // become a normalized logical rectangle. For example, (300,40)-(100,200) at scale 2 gives
    // (50,20) to (150,100).
    void setRubberband(const interpreter::FigureChange& change) {
        rubberband_ = change.flag;
        const double s = scale();
        band_ = wxRect(wxPoint(static_cast<int>(std::lround(std::min(change.x, change.x2) / s)),
                               static_cast<int>(std::lround(std::min(change.y, change.y2) / s))),
                       wxPoint(static_cast<int>(std::lround(std::max(change.x, change.x2) / s)),
                               static_cast<int>(std::lround(std::max(change.y, change.y2) / s))));
        Refresh(false);
    }

    void setCursorName(const std::string& name) {
        // Any name not listed gives the arrow.
        wxStockCursor stock = wxCURSOR_ARROW;
        if (name == "HAND") stock = wxCURSOR_HAND;
        else if (name == "MOVE") stock = wxCURSOR_SIZING;
        else if (name == "SELECT_REGION") stock = wxCURSOR_CROSS;
        else if (name == "WAIT") stock = wxCURSOR_WAIT;
        else if (name == "RESIZE_HORIZONTAL") stock = wxCURSOR_SIZEWE;
        else if (name == "RESIZE_VERTICAL") stock = wxCURSOR_SIZENS;
        SetCursor(wxCursor(stock));
    }

    long framesShown() const { return framesShown_; }
    // The size in frame pixels, or 0x0 before the first frame.
    wxSize frameSize() const { return bitmap_.IsOk() ? wxSize(bitmap_.GetWidth(), bitmap_.GetHeight()) : wxSize(); }
    wxImage image() const { return bitmap_.IsOk() ? bitmap_.ConvertToImage() : wxImage(); }
    // Frame pixels per logical pixel. Every position or size exchanged with the figure is
    // multiplied or divided by this value.
    double scale() const { return GetContentScaleFactor(); }

    // Stamps the window's number on the input, so that the input names its figure.
    void send(interpreter::FigureInput input) {
        input.window = number_;
        interpreter::FigureHub::instance().send(std::move(input));
    }

    // The canvas's size to the figure; nothing while the window is hidden (the figure has the
    // size it opened with until the window shows).
    void sendSize() {
        if (!GetParent()->IsShown()) return;
        const wxSize size = GetClientSize();
        // A collapsed canvas sends nothing, so the figure never receives a zero size.
        if (size.GetWidth() <= 0 || size.GetHeight() <= 0) return;
        interpreter::FigureInput input;
        input.kind = interpreter::FigureInput::Kind::Resize;
        // The ratio goes along with the size in frame pixels. For example, 640x480 logical at
        // scale 1.5 sends 960x720.
        input.ratio = scale();
        input.x = std::lround(size.GetWidth() * input.ratio);
        input.y = std::lround(size.GetHeight() * input.ratio);
        send(std::move(input));
    }

private:
    void onPaint(wxPaintEvent&) {
        wxPaintDC dc(this);
        // Only what the frame does not cover is cleared.
        const wxSize area = GetClientSize();
        const wxSize shown = bitmap_.IsOk() ? bitmap_.GetLogicalSize() : wxSize();
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(*wxWHITE_BRUSH);
        // First the strip right of the frame is painted at full height, then the strip below it as
        // wide as the frame, so the two never overlap. For example, an 800x600 area with a 600x400
        // frame paints (600,0,200,600) and (0,400,600,200).
        if (area.x > shown.x) dc.DrawRectangle(shown.x, 0, area.x - shown.x, area.y);
        if (area.y > shown.y) dc.DrawRectangle(0, shown.y, std::min(area.x, shown.x), area.y - shown.y);
        if (bitmap_.IsOk()) dc.DrawBitmap(bitmap_, 0, 0);
        // The band is redrawn over the frame on each paint, as a dashed outline with no fill.
        if (rubberband_) {
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_SHORT_DASH));
            dc.DrawRectangle(band_);
        }
    }

    void onSize(wxSizeEvent& event) {
        // Skip keeps wx's default size handling running before the size is sent.
        event.Skip();
        sendSize();
    }

    // Only one modifier is reported, with Control taking precedence over Shift and Shift over Alt.
    // No modifier gives an empty text.
    static std::string modifierKeys(const wxMouseState& state) {
        if (state.ControlDown()) return "control";
        if (state.ShiftDown()) return "shift";
        if (state.AltDown()) return "alt";
        return {};
    }

    void onMouse(wxMouseEvent& event) {
        interpreter::FigureInput input;
        const wxEventType type = event.GetEventType();
        // Positions are sent in frame pixels, that is, the logical position times the scale.
        input.x = event.GetX() * scale();
        input.y = event.GetY() * scale();
        input.text = modifierKeys(event);
        if (type == wxEVT_MOTION) {
            input.kind = interpreter::FigureInput::Kind::Motion;
        } else if (type == wxEVT_LEAVE_WINDOW) {
            input.kind = interpreter::FigureInput::Kind::Leave;
        } else if (type == wxEVT_MOUSEWHEEL) {
            input.kind = interpreter::FigureInput::Kind::Scroll;
            // Only the wheel's direction is sent, as one step. A rotation of 0 counts as -1.
            input.step = event.GetWheelRotation() > 0 ? 1 : -1;
        } else {
            // A press captures the mouse, so a drag that leaves the canvas still delivers its
            // release here. A release frees the capture.
            if (event.ButtonDown() || event.ButtonDClick()) {
                SetFocus();
                if (!HasCapture()) CaptureMouse();
            } else if (HasCapture()) {
                ReleaseMouse();
            }
            // A double click is sent as a press with flag set. Any button other than left or
            // middle is sent as 3.
            input.kind = event.ButtonUp() ? interpreter::FigureInput::Kind::Release : interpreter::FigureInput::Kind::Press;
            input.flag = event.ButtonDClick();
            const int button = event.GetButton();
            input.button = button == wxMOUSE_BTN_LEFT ? 1 : button == wxMOUSE_BTN_MIDDLE ? 2 : 3;
        }
        send(std::move(input));
        // Skip lets default mouse handling run as well.
        event.Skip();
    }

    // matplotlib's name of a key: "a", "A", "ctrl+s", "escape", "left", "f1", ...
    static std::string keyName(const wxKeyEvent& event) {
        const int code = event.GetKeyCode();
        std::string name;
        // The named keys are listed first. Other codes are handled in default: F1 to F12,
        // printable ASCII, and otherwise an empty name.
        switch (code) {
            case WXK_ESCAPE: name = "escape"; break;
            case WXK_LEFT: name = "left"; break;
            case WXK_RIGHT: name = "right"; break;
            case WXK_UP: name = "up"; break;
            case WXK_DOWN: name = "down"; break;
            case WXK_RETURN: case WXK_NUMPAD_ENTER: name = "enter"; break;
            case WXK_BACK: name = "backspace"; break;
            case WXK_DELETE: name = "delete"; break;
            case WXK_HOME: name = "home"; break;
            case WXK_END: name = "end"; break;
            case WXK_PAGEUP: name = "pageup"; break;
            case WXK_PAGEDOWN: name = "pagedown"; break;
            case WXK_TAB: name = "tab"; break;
            // A modifier key pressed on its own returns its bare name, with no prefix added.
            case WXK_CONTROL: return "control";
            case WXK_SHIFT: return "shift";
            case WXK_ALT: return "alt";
            default:
                if (code >= WXK_F1 && code <= WXK_F12) {
                    name = "f" + std::to_string(code - WXK_F1 + 1);
                } else if (code >= 32 && code < 127) {
                    char c = static_cast<char>(code);
                    // Letter key codes are upper case. Without Shift they are lowered, so A gives
                    // "a" and Shift+A gives "A".
                    if (c >= 'A' && c <= 'Z' && !event.ShiftDown()) c = static_cast<char>(c - 'A' + 'a');
                    name = std::string(1, c);
                } else {
                    return {};
                }
        }
        // ctrl+ ends up before alt+. For example, Ctrl+Alt+S gives "ctrl+alt+s". Shift is never
        // added as a prefix.
        if (event.AltDown()) name = "alt+" + name;
        if (event.ControlDown()) name = "ctrl+" + name;
        return name;
    }

    void onKey(wxKeyEvent& event) {
        const std::string name = keyName(event);
        // Keys without a name go on to normal handling; named keys are consumed here.
        if (name.empty()) {
            event.Skip();
            return;
        }
        interpreter::FigureInput input;
        input.kind = event.GetEventType() == wxEVT_KEY_DOWN ? interpreter::FigureInput::Kind::KeyPress
                                                            : interpreter::FigureInput::Kind::KeyRelease;
        // The pointer's current position goes with the key, and it may lie outside the canvas.
        const wxPoint at = ScreenToClient(wxGetMousePosition());
        input.x = at.x * scale();
        input.y = at.y * scale();
        input.text = name;
        send(std::move(input));
    }

    int number_;
    wxBitmap bitmap_;
    long framesShown_ = 0;
    bool rubberband_ = false;
    wxRect band_;
};

namespace {

// A PNG named after the tool in the figure's image folder is preferred; the PNG handler is
// registered first if absent. An empty folder, a missing file or an unreadable image falls back to
// a 24x24 stock toolbar icon. wxLogNull silences the load errors.
wxBitmap toolImage(const wxString& folder, const wxString& name, const wxArtID& fallback) {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    const wxString path = wxFileName(folder, name + ".png").GetFullPath();
    if (!folder.empty() && wxFileName::FileExists(path)) {
        wxLogNull quiet;
        wxBitmap bitmap(path, wxBITMAP_TYPE_PNG);
        if (bitmap.IsOk()) return bitmap;
    }
    return wxArtProvider::GetBitmap(fallback, wxART_TOOLBAR, wxSize(24, 24));
}

}  // namespace

// A static hook that may be replaced. askSave treats an empty answer, as from Cancel or a null
// hook, as no save.
std::function<wxString(wxWindow*, const wxString&)> FigureWindow::askSavePath =
    [](wxWindow* parent, const wxString& suggested) -> wxString {
    wxFileDialog dialog(parent, "Save the figure", wxEmptyString, suggested,
                        "PNG image (*.png)|*.png|SVG image (*.svg)|*.svg|PDF document (*.pdf)|*.pdf",
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return {};
    // The chosen filter's extension is used only when the name typed has none.
    static const char* const extensions[] = {"png", "svg", "pdf"};
    const int chosen = dialog.GetFilterIndex();
    return FigureWindow::savePathFromDialog(dialog.GetPath(), suggested,
                                            chosen >= 0 && chosen < 3 ? extensions[chosen] : "");
};

// Takes back an extension appended after a name that already ends in a known format, then adds the
// filter's extension when none is left.
wxString FigureWindow::savePathFromDialog(const wxString& answer, const wxString& suggested,
                                          const wxString& filterExtension) {
    // The formats that matplotlib writes by the file's extension.
    static const char* const formats[] = {"png", "svg", "svgz", "pdf", "eps", "ps", "pgf",
                                          "jpg", "jpeg", "tif", "tiff", "webp"};
    const auto isFormat = [](const wxString& extension) {
        for (const char* format : formats)
            if (extension.IsSameAs(format, false)) return true;
        return false;
    };
    wxFileName file(answer);
    const wxString kept = wxFileName(suggested).GetExt();
    // This applies only when the answer ends in the suggested extension. "plot.data.png" stays as
    // it is, because "data" is not a format.
    if (!kept.empty() && file.GetExt().IsSameAs(kept, false)) {
        // "zoomed.svg.png" from "Figure_1.png": the name typed is "zoomed.svg".
        const wxFileName typed(file.GetName());
        if (typed.HasName() && isFormat(typed.GetExt())) file.SetFullName(file.GetName());
    }
    // For example, "notes" with the PDF filter becomes "notes.pdf". A name with any extension
    // keeps it.
    if (file.GetExt().empty() && !filterExtension.empty()) file.SetExt(filterExtension);
    return file.GetFullPath();
}

FigureWindow::FigureWindow(int number, const interpreter::FigureChange& opening)
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(opening.text)), number_(number) {
    const wxIconBundle icons = loadProgramIcon();
    if (icons.IsOk() && !icons.IsEmpty()) SetIcons(icons);

    const wxString images = wxString::FromUTF8(opening.path);
    tools_ = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT);
    tools_->AddTool(kHome, "Home", toolImage(images, "home", wxART_GO_HOME), "Reset original view");
    tools_->AddTool(kBack, "Back", toolImage(images, "back", wxART_GO_BACK), "Back to previous view");
    tools_->AddTool(kForward, "Forward", toolImage(images, "forward", wxART_GO_FORWARD), "Forward to next view");
    tools_->AddSeparator();
    tools_->AddCheckTool(kPan, "Pan", toolImage(images, "move", wxART_GO_UP), wxNullBitmap,
                         "Left button pans, right button zooms; x/y fixes axis, Ctrl fixes aspect");
    tools_->AddCheckTool(kZoom, "Zoom", toolImage(images, "zoom_to_rect", wxART_FIND), wxNullBitmap,
                         "Zoom to rectangle; x/y fixes axis");
    tools_->AddSeparator();
    tools_->AddTool(kSave, "Save", toolImage(images, "filesave", wxART_FILE_SAVE), "Save the figure");
    // Back and Forward start disabled until a Navigation change enables them.
    tools_->EnableTool(kBack, false);
    tools_->EnableTool(kForward, false);
    tools_->Realize();
    CreateStatusBar();

    const double scale = GetContentScaleFactor();
    // The size in frame pixels becomes logical pixels, at least 1x1. For example, 1280x960 at
    // scale 2 opens at 640x480.
    const wxSize logical(std::max(1, static_cast<int>(std::lround(opening.x / scale))),
                         std::max(1, static_cast<int>(std::lround(opening.y / scale))));
    canvas_ = new FigureCanvasPanel(this, number, logical);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(canvas_, 1, wxEXPAND);
    SetSizer(sizer);
    // openingSize_ is kept so that the first Show can restore it.
    openingSize_ = logical;
    SetClientSize(openingSize_);
    canvas_->SetMinSize(wxSize(40, 30));

    Bind(wxEVT_TOOL, &FigureWindow::onTool, this);
    Bind(wxEVT_CLOSE_WINDOW, &FigureWindow::onClose, this);
}

void FigureWindow::send(interpreter::FigureInput::Kind kind, const std::string& text) {
    interpreter::FigureInput input;
    input.kind = kind;
    input.window = number_;
    input.text = text;
    interpreter::FigureHub::instance().send(std::move(input));
}

void FigureWindow::onTool(wxCommandEvent& event) {
    switch (event.GetId()) {
        // Tools go to the figure by name. The figure's later Navigation change sets the Pan and
        // Zoom toggles, and Save asks for a path here, suggesting the title with ".png".
        case kHome: send(interpreter::FigureInput::Kind::Tool, "home"); break;
        case kBack: send(interpreter::FigureInput::Kind::Tool, "back"); break;
        case kForward: send(interpreter::FigureInput::Kind::Tool, "forward"); break;
        case kPan: send(interpreter::FigureInput::Kind::Tool, "pan"); break;
        case kZoom: send(interpreter::FigureInput::Kind::Tool, "zoom"); break;
        case kSave: askSave(GetTitle() + ".png"); break;
        default: event.Skip();
    }
}

void FigureWindow::askSave(const wxString& suggested) {
    // Spaces become underscores, so "Figure 1.png" becomes "Figure_1.png". An empty path sends
    // nothing.
    wxString name = suggested;
    name.Replace(" ", "_");
    const wxString path = askSavePath ? askSavePath(this, name) : wxString();
    if (!path.empty()) send(interpreter::FigureInput::Kind::Save, path.utf8_string());
}

void FigureWindow::onClose(wxCloseEvent& event) {
    // The window goes at once; the figure closes on the render thread, which then destroys
    // the window through the hub. When the program ends, the window goes now.
    if (event.CanVeto()) {
        event.Veto();
        Hide();
        send(interpreter::FigureInput::Kind::Close);
        return;
    }
    Destroy();
}

// When no frame waits in the hub, the canvas keeps what it shows.
void FigureWindow::showNewFrame() {
    if (std::optional<interpreter::FigureFrame> frame = interpreter::FigureHub::instance().takeFrame(number_)) {
        canvas_->showFrame(*frame);
    }
}

void FigureWindow::apply(const interpreter::FigureChange& change) {
    using Kind = interpreter::FigureChange::Kind;
    switch (change.kind) {
        case Kind::Show:
            if (!shownBefore_) {
                // The canvas opens at the figure's size (the toolkit may have laid the hidden
                // window out smaller).
                shownBefore_ = true;
                SetClientSize(openingSize_);
            }
            // The console keeps the keyboard: the user goes on typing there (keys on the figure
            // would be its one-letter commands: "s" saves, "k" and "l" change the scales).
            showWithoutFocus(*this);
            // The size is sent after showing, because sendSize does nothing while the window is
            // hidden.
            canvas_->sendSize();
            break;
        case Kind::Frame: showNewFrame(); break;
        case Kind::Title: SetTitle(wxString::FromUTF8(change.text)); break;
        case Kind::Message: SetStatusText(wxString::FromUTF8(change.text)); break;
        case Kind::Rubberband: canvas_->setRubberband(change); break;
        case Kind::Cursor: canvas_->setCursorName(change.text); break;
        case Kind::Navigation:
            // change.text holds the mode: "PAN", "ZOOM" or anything else, which clears both
            // toggles. flag and flag2 enable Back and Forward.
            tools_->ToggleTool(kPan, change.text == "PAN");
            tools_->ToggleTool(kZoom, change.text == "ZOOM");
            tools_->EnableTool(kBack, change.flag);
            tools_->EnableTool(kForward, change.flag2);
            break;
        // The figure asks for a size in frame pixels. The size also replaces openingSize_, which a
        // first Show restores.
        case Kind::Resize: {
            const double scale = GetContentScaleFactor();
            openingSize_ = wxSize(static_cast<int>(std::lround(change.x / scale)),
                                  static_cast<int>(std::lround(change.y / scale)));
            SetClientSize(openingSize_);
            break;
        }
        case Kind::AskSave: askSave(wxString::FromUTF8(change.text)); break;
        case Kind::Open:
        case Kind::Close: break;  // FigureWindows does these
    }
}

wxWindow* FigureWindow::canvas() const { return canvas_; }

long FigureWindow::framesShown() const { return canvas_->framesShown(); }

wxSize FigureWindow::frameSize() const { return canvas_->frameSize(); }

wxImage FigureWindow::shownImage() const { return canvas_->image(); }

wxString FigureWindow::statusText() const { return GetStatusBar() ? GetStatusBar()->GetStatusText() : wxString(); }

void FigureWindows::post(interpreter::FigureChange change) {
    // The change moves into the posted task, and FigureWindows::apply handles it when the poster
    // runs that task.
    poster_.post([this, change = std::move(change)] { apply(change); });
}

void FigureWindows::apply(const interpreter::FigureChange& change) {
    if (change.kind == interpreter::FigureChange::Kind::Open) {
        auto* window = new FigureWindow(change.window, change);
        windows_[change.window] = window;
        // A window that goes (closed by the figure or at the end) leaves the list.
        window->Bind(wxEVT_DESTROY, [this, number = change.window, window](wxWindowDestroyEvent& event) {
            event.Skip();
            if (event.GetEventObject() != window) return;
            const auto found = windows_.find(number);
            if (found != windows_.end() && found->second == window) windows_.erase(found);
        });
        return;
    }
    FigureWindow* window = find(change.window);
    // Changes for a number with no open window are dropped.
    if (!window) return;
    if (change.kind == interpreter::FigureChange::Kind::Close) {
        // The entry is erased before Destroy, so the destroy handler finds nothing left to erase.
        windows_.erase(change.window);
        window->Destroy();
        return;
    }
    window->apply(change);
}

void FigureWindows::closeAll() {
    // A copy is walked and the map cleared first, because each window's destroy handler erases
    // from windows_.
    const std::map<int, FigureWindow*> open = windows_;
    windows_.clear();
    for (const auto& [number, window] : open) window->Destroy();
}

// Returns nullptr when no window has that number.
FigureWindow* FigureWindows::find(int number) const {
    const auto found = windows_.find(number);
    return found == windows_.end() ? nullptr : found->second;
}

}  // namespace valdane::gui
