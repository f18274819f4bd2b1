// The built-in module `valdane_figures`: the figures' Python side of the FigureHub.
#include <pybind11/embed.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "interpreter/console_python.h"
#include "interpreter/figure_backend.h"
#include "interpreter/figure_hub.h"
#include "interpreter/python_sources.h"

namespace py = pybind11;

namespace valdane::console {

void installFigureBackendDefault() {
    py::object hook = compileModule("valdane_figure_default", python_sources::kFigureDefault,
                                    "<valdane_figure_default>");
    hook.attr("install")(python_sources::kFigureBackend);
}

void installHeadlessFigureDefault() {
    py::object hook = compileModule("valdane_figure_default", python_sources::kFigureDefault,
                                    "<valdane_figure_default>");
    hook.attr("install")(python_sources::kFigureBackend, "agg");
}

namespace {

using Kind = FigureChange::Kind;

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
    if (info.ndim != 3 || info.shape[2] != 4 || info.itemsize != 1) {
        throw py::value_error("a frame is an RGBA buffer of height x width x 4 bytes");
    }
    const auto expectedStrides = std::vector<py::ssize_t>{info.shape[1] * 4, 4, 1};
    if (info.strides != expectedStrides) throw py::value_error("a frame must be contiguous");
    FigureFrame frame;
    frame.height = static_cast<int>(info.shape[0]);
    frame.width = static_cast<int>(info.shape[1]);
    frame.rgba.resize(static_cast<std::size_t>(info.shape[0] * info.shape[1] * 4));
    std::memcpy(frame.rgba.data(), info.ptr, frame.rgba.size());
    return frame;
}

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

}  // namespace valdane::console

using valdane::console::FigureChange;
using valdane::console::FigureHub;
using valdane::console::FigureInput;

PYBIND11_EMBEDDED_MODULE(valdane_figures, m) {
    namespace vc = valdane::console;
    using Kind = FigureChange::Kind;
    m.doc() = "The hand-over of rendered figures to the console's windows, and their input back.";

    m.def("attached", [] { return FigureHub::instance().attached(); },
          "True when figures open windows (inside the console window).");
    m.def("open",
          [](const std::string& title, int width, int height, const std::string& images) {
              FigureChange opening;
              opening.text = title;
              opening.x = width;
              opening.y = height;
              opening.path = images;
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
                  const auto ms = std::chrono::milliseconds(static_cast<long long>(
                      std::clamp(timeout, 0.0, 3600.0) * 1000.0));
                  wait = FigureHub::instance().nextInput(ms, input);
              }
              if (wait == FigureHub::Wait::TimedOut) return py::none();
              if (wait == FigureHub::Wait::Closed) return py::make_tuple("closed", 0);
              return py::make_tuple(vc::inputName(input.kind), input.window, input.x, input.y,
                                    input.button, input.step, input.flag, input.ratio, input.text);
          },
          py::arg("timeout"),
          "The render thread's next input: (kind, window, x, y, button, step, dblclick, ratio, "
          "text), ('closed', 0) when the windows are gone, None after the time-out.");
}
