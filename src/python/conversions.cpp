/*
 * Converts between Python objects and the core Value variant for the bindings. toValue tests bool
 * before int, because a Python bool is also an int, and it saturates ints at the long long limits
 * instead of failing, so an int that is too large still yields a value that later range checks
 * refuse. fromValue rebuilds nested tuples and lists recursively and maps a null pointer to None.
 * toUnsigned is the strict path for bit field values: it gives negative and too-wide ints their
 * own errors.
 */
#include "python/conversions.h"

#include <climits>

#include <pybind11/stl.h>

#include "register_model/errors.h"

namespace py = pybind11;

namespace valdane::python {

namespace {

long long saturatedInt(py::handle obj) {
    int overflow = 0;
    // overflow becomes +1 or -1 when the int does not fit; for example, 2**70 saturates to
    // LLONG_MAX.
    long long v = PyLong_AsLongLongAndOverflow(obj.ptr(), &overflow);
    if (overflow > 0) return LLONG_MAX;
    if (overflow < 0) return LLONG_MIN;
    // A result of -1 with a Python error set is a real failure, and it is raised again as a Python
    // exception.
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

}  // namespace

std::uint64_t toUnsigned(py::handle obj) {
    // A Python bool is an int, so it is tested first: True gives 1 and False gives 0.
    if (PyBool_Check(obj.ptr())) return obj.ptr() == Py_True ? 1 : 0;
    if (!PyLong_Check(obj.ptr()))
        throw TypeError("'" + std::string(py::str(obj.get_type().attr("__name__"))) +
                        "' object cannot be interpreted as an integer");
    // Negativity is tested by comparison first, so a negative int gets this message and not the
    // width error from the conversion below.
    if (PyObject_RichCompareBool(obj.ptr(), py::int_(0).ptr(), Py_LT) == 1)
        throw ValueError("A bit field holds no negative values.");
    unsigned long long v = PyLong_AsUnsignedLongLong(obj.ptr());
    // 2**64 and above make the conversion return all ones with an error set, which is replaced by
    // the width error; 2**64-1 also gives all ones but sets no error, so it passes.
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        throw ValueError(kExceedsLength);
    }
    return v;
}

Value toValue(py::handle obj) {
    PyObject* p = obj.ptr();
    if (obj.is_none()) return Value();
    // Tested before PyLong_Check, because a bool would otherwise become the integer 0 or 1.
    if (PyBool_Check(p)) return Value(p == Py_True);
    if (PyLong_Check(p)) return Value(saturatedInt(obj));
    if (PyFloat_Check(p)) return Value(PyFloat_AsDouble(p));
    if (PyUnicode_Check(p)) return Value(obj.cast<std::string>());
    if (PyBytes_Check(p)) return Value(BytesValue{obj.cast<std::string>()});
    if (PyByteArray_Check(p))
        return Value(BytesValue{std::string(PyByteArray_AsString(p), static_cast<std::size_t>(PyByteArray_Size(p)))});
    // Objects of the bound classes are carried as shared pointers to the same C++ objects.
    if (py::isinstance<Register>(obj)) return Value(obj.cast<RegisterPtr>());
    if (py::isinstance<ModuleBoundPacket>(obj)) return Value(obj.cast<ModuleBoundPacketPtr>());
    if (py::isinstance<HostBoundPacket>(obj)) return Value(obj.cast<HostBoundPacketPtr>());
    if (py::isinstance<BitField>(obj)) return Value(obj.cast<BitFieldPtr>());
    if (PyTuple_Check(p) || PyList_Check(p)) {
        std::vector<Value> items;
        // Items are converted recursively, and the outer kind, tuple or list, is kept.
        for (py::handle item : obj) items.push_back(toValue(item));
        if (PyTuple_Check(p)) return Value(TupleValue{std::move(items)});
        return Value(ListValue{std::move(items)});
    }
    // Anything else the commands may test for truth only (family switches).
    return Value(PyObject_IsTrue(p) == 1);
}

py::object fromValue(const Value& value) {
    return std::visit(
        [](const auto& x) -> py::object {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, NoneValue>) return py::none();
            else if constexpr (std::is_same_v<T, bool>) return py::bool_(x);
            else if constexpr (std::is_same_v<T, long long>) return py::int_(x);
            else if constexpr (std::is_same_v<T, double>) return py::float_(x);
            else if constexpr (std::is_same_v<T, std::string>) return py::str(x);
            else if constexpr (std::is_same_v<T, BytesValue>) return py::bytes(x.bytes);
            else if constexpr (std::is_same_v<T, TupleValue>) {
                // The tuple is made at its final size and then filled by index.
                py::tuple t(x.items.size());
                for (std::size_t i = 0; i < x.items.size(); ++i) t[i] = fromValue(x.items[i]);
                return t;
            } else if constexpr (std::is_same_v<T, ListValue>) {
                py::list l;
                for (const auto& item : x.items) l.append(fromValue(item));
                return l;
            } else {
                // The remaining alternatives are the object pointers that toValue fills from the
                // bound classes; a null one becomes None.
                if (!x) return py::none();
                return py::cast(x);
            }
        },
        value.v);
}

}  // namespace valdane::python
