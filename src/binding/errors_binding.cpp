#include "binding/bindings.h"

#include "base/errors.h"
#include "base/wait_cancel.h"
#include "binding/main_thread_interrupt.h"

namespace py = pybind11;

namespace valdane::binding {

void bindErrors(py::module_& m) {
    static py::exception<SerialError> serial_error(m, "SerialPortError", PyExc_OSError);
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const ValueError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const KeyError& e) {
            PyErr_SetObject(PyExc_KeyError, py::str(e.what()).ptr());
        } catch (const TypeError& e) {
            PyErr_SetString(PyExc_TypeError, e.what());
        } catch (const UsageError& e) {
            PyErr_SetString(PyExc_RuntimeError, e.what());
        } catch (const SerialError& e) {
            PyErr_SetString(serial_error.ptr(), e.what());
        } catch (const FileError& e) {
            // OSError(errno, reason, file name), as Python's own file functions raise it.
            py::object number = e.errnum ? py::object(py::int_(e.errnum)) : py::object(py::none());
            py::object name = py::reinterpret_steal<py::object>(
                PyUnicode_DecodeFSDefaultAndSize(e.path.data(), static_cast<Py_ssize_t>(e.path.size())));
            if (!name) return;  // the decoding error is the one raised
            PyErr_SetObject(PyExc_OSError, py::make_tuple(number, e.reason, name).ptr());
        } catch (const DecodeError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const py::cast_error& e) {
            // An argument of a kind no conversion expected: an error of use, not an internal one.
            PyErr_SetString(PyExc_TypeError, e.what());
        } catch (const WorkInterrupted& e) {
            // As below, with the word on what the interrupt ended.
            PyThreadState_SetAsyncExc(PyThread_get_thread_ident(), nullptr);
            PyErr_SetString(PyExc_KeyboardInterrupt, e.message.c_str());
            takeNotedInterrupt();
        } catch (const WaitCancelled&) {
            // An interrupt ended a wait on the line. It may also have been posted to the thread's
            // Python code: the one KeyboardInterrupt is this one.
            PyThreadState_SetAsyncExc(PyThread_get_thread_ident(), nullptr);
            PyErr_SetNone(PyExc_KeyboardInterrupt);
            takeNotedInterrupt();
        }
    });
}

}  // namespace valdane::binding
