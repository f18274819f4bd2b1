#pragma once
// The link behind a command object `it`, for the parts of the program that show or follow its
// state without going through Python (the console's status bar and upgrade progress).
#include <pybind11/pybind11.h>

#include <memory>

namespace valdane {
class ITLA;
}

namespace valdane::binding {

// The GIL is held. A cast error when the object is not a command object.
std::shared_ptr<ITLA> commandLink(pybind11::handle commandObject);

}  // namespace valdane::binding
