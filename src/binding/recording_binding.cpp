// valdane.record(it, file): a recording of everything the link of `it` carries, to a pcapng file
// (tools/frame_recording.h), as an object with stop() that is also a context manager.
#include <memory>
#include <string>

#include "base/errors.h"
#include "binding/bindings.h"
#include "binding/command_link.h"
#include "binding/gil_release.h"
#include "tools/frame_recording.h"

namespace py = pybind11;

namespace valdane::binding {

namespace {

// The Python object of a recording. Stopping takes the link lock (after the exchange in
// progress), which is never waited for with the GIL held.
struct RecordingCore {
    std::unique_ptr<FrameRecording> recording;
    void stop() {
        withoutGil([&] {
            recording->stop();
            return true;
        });
    }
    ~RecordingCore() {
        if (!recording) return;
        if (Py_IsInitialized() && PyGILState_Check()) {
            PyThreadState* saved = PyEval_SaveThread();
            recording.reset();
            PyEval_RestoreThread(saved);
        } else {
            recording.reset();
        }
    }
};

std::shared_ptr<ITLA> linkOf(py::handle it) {
    try {
        return commandLink(it);
    } catch (const py::cast_error&) {
        throw TypeError("Expected the command object `it`, not '" +
                        std::string(py::str(py::type::of(it).attr("__name__"))) + "'.");
    }
}

}  // namespace

void bindRecording(py::module_& m) {
    // The recordings that run are kept here, so that one runs until it is stopped also when its
    // object is not kept (`valdane.record(it, "f.pcapng")` typed alone at the prompt).
    m.attr("_recordings") = py::set();
    const auto release = [m](py::handle self) { m.attr("_recordings").attr("discard")(self); };
    py::class_<RecordingCore>(m, "Recording",
                              "A recording of the link to a pcapng file, made by valdane.record(it, file). "
                              "stop() ends it; as a context manager it ends with the block.")
        .def(
            "stop",
            [release](py::object self) {
                self.cast<RecordingCore&>().stop();
                release(self);
            },
            "Ends the recording and closes the file (again: nothing).")
        .def_property_readonly("frames", [](const RecordingCore& self) { return self.recording->frames(); },
                               "Messages in the file so far.")
        .def_property_readonly("path", [](const RecordingCore& self) { return self.recording->path(); })
        .def_property_readonly("running", [](const RecordingCore& self) { return self.recording->running(); })
        .def_property_readonly("status", [](const RecordingCore& self) { return self.recording->statusText(); },
                               "\"recording\", \"stopped\", or why the file could not be written.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__",
             [release](py::object self, py::handle, py::handle, py::handle) {
                 self.cast<RecordingCore&>().stop();
                 release(self);
                 return false;
             })
        .def("__repr__", [](const RecordingCore& self) {
            return "<valdane.Recording " + std::string(py::repr(py::str(self.recording->path()))) + " " +
                   self.recording->statusText() + ", " + std::to_string(self.recording->frames()) + " frames>";
        });

    m.def(
        "record",
        [m](py::handle it, const std::string& file, bool overwrite) {
            std::shared_ptr<ITLA> link = linkOf(it);
            auto core = std::make_unique<RecordingCore>();
            core->recording = withoutGil([&] {
                return std::make_unique<FrameRecording>(std::move(link), file, overwrite, &printToPythonStdout);
            });
            py::object made = py::cast(std::move(core));
            // Those that ended by themselves (a full disk) are let go here.
            py::set kept = m.attr("_recordings");
            for (py::handle r : py::list(kept))
                if (!r.cast<const RecordingCore&>().recording->running()) kept.attr("discard")(r);
            kept.add(made);
            return made;
        },
        py::arg("it"), py::arg("file"), py::arg("overwrite") = false,
        "record(it, file, overwrite=False): records every frame and text line on the link of `it` to the "
        "pcapng file `file` until stop() (or the end of a with block). An existing file is kept unless "
        "overwrite=True. Open it with Wireshark or tshark and the project's dissector.");
}

}  // namespace valdane::binding
