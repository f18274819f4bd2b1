/*
 * Converts between Python objects and the core's Value variant in both directions, and offers the
 * narrower helpers the bindings use for integers, text and type names. toValue walks an argument
 * recursively through toValueAt. It tests the exact built-in kinds first, then the bound classes,
 * then __index__, and it limits how deep containers may nest. fromValue visits the variant and
 * builds the matching Python object, recursing into tuples and lists. Registers take a cached
 * type-info shortcut that noteBoundTypes fills; until then fromValue falls back to a plain
 * pybind11 cast.
 */
#include "binding/conversions.h"

#include <climits>

#include <pybind11/stl.h>

#include "base/errors.h"
#include "base/utf8.h"

namespace py = pybind11;

namespace valdane::binding {

namespace {

// Overflow comes back through the flag, not as an error, and is clamped: 2**70 becomes LLONG_MAX
// and -2**70 becomes LLONG_MIN. A real -1 is told apart from a failure only by PyErr_Occurred.
long long saturatedInt(py::handle obj) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(obj.ptr(), &overflow);
    if (overflow > 0) return LLONG_MAX;
    if (overflow < 0) return LLONG_MIN;
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

}  // namespace

std::string typeName(py::handle obj) { return Py_TYPE(obj.ptr())->tp_name; }

// PyLong_Check also accepts int subclasses, bool among them, which are returned unchanged. Other
// objects go through __index__, and its own exception propagates.
py::int_ toInt(py::handle obj) {
    if (PyLong_Check(obj.ptr())) return py::reinterpret_borrow<py::int_>(obj);
    if (!PyIndex_Check(obj.ptr()))
        throw TypeError("'" + typeName(obj) + "' object cannot be interpreted as an integer");
    // PyNumber_Index returns a new reference, which the result steals.
    PyObject* index = PyNumber_Index(obj.ptr());
    if (!index) throw py::error_already_set();
    return py::reinterpret_steal<py::int_>(index);
}

std::string utf8Text(py::handle text) {
    Py_ssize_t size = 0;
    // The buffer is borrowed from the str object. Copying it with the explicit size keeps embedded
    // NUL characters.
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (!utf8) throw py::error_already_set();
    return std::string(utf8, static_cast<std::size_t>(size));
}

std::vector<std::uint32_t> characterCodes(py::handle text) {
    const Py_ssize_t n = PyUnicode_GetLength(text.ptr());
    if (n < 0) throw py::error_already_set();
    std::vector<std::uint32_t> codes;
    codes.reserve(static_cast<std::size_t>(n));
    // PyUnicode_ReadChar yields code points, so a lone surrogate comes out as 0xD800 and does not
    // raise as UTF-8 encoding would.
    for (Py_ssize_t i = 0; i < n; ++i) codes.push_back(static_cast<std::uint32_t>(PyUnicode_ReadChar(text.ptr(), i)));
    return codes;
}

std::string textOrUtf8Bytes(py::handle obj, const char* what) {
    if (PyUnicode_Check(obj.ptr())) return utf8Text(obj);
    // Only str and bytes are accepted. Bytes are checked by decodeUtf8, and a bytearray falls
    // through to the TypeError.
    if (PyBytes_Check(obj.ptr())) return decodeUtf8(std::string(PyBytes_AS_STRING(obj.ptr()),
                                                                static_cast<std::size_t>(PyBytes_GET_SIZE(obj.ptr()))));
    throw TypeError(std::string(what) + " is a str (or UTF-8 bytes), not '" + typeName(obj) + "'.");
}

std::uint64_t toUnsigned(py::handle obj) {
    // Bools become 0 or 1 before the int path is taken.
    if (PyBool_Check(obj.ptr())) return obj.ptr() == Py_True ? 1 : 0;
    const py::int_ number = toInt(obj);
    // Negatives are refused first, so a failure in PyLong_AsUnsignedLongLong can only mean the
    // value is too large; for example, 2**64 becomes kExceedsLength.
    if (PyObject_RichCompareBool(number.ptr(), py::int_(0).ptr(), Py_LT) == 1)
        throw ValueError("A bit field holds no negative values.");
    unsigned long long v = PyLong_AsUnsignedLongLong(number.ptr());
    // All ones is also a valid result (2**64-1), so only a set error marks a failure. The
    // OverflowError is cleared and replaced.
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        throw ValueError(kExceedsLength);
    }
    return v;
}

namespace {

// Containers inside arguments nest at most this deep; deeper ones (or one that holds itself) are
// refused instead of exhausting the stack.
constexpr int kMaxNesting = 32;

Value toValueAt(py::handle obj, int depth) {
    PyObject* p = obj.ptr();
    // Order matters here. Bool must come before int because PyLong_Check accepts bools, and the
    // built-in kinds come before the bound classes and the __index__ fallback.
    if (obj.is_none()) return Value();
    if (PyBool_Check(p)) return Value(p == Py_True);
    if (PyLong_Check(p)) return Value(saturatedInt(obj));
    if (PyFloat_Check(p)) return Value(PyFloat_AsDouble(p));
    if (PyUnicode_Check(p)) return Value(utf8Text(obj));
    if (PyBytes_Check(p))
        return Value(BytesValue{std::string(PyBytes_AS_STRING(p), static_cast<std::size_t>(PyBytes_GET_SIZE(p)))});
    if (PyByteArray_Check(p))
        return Value(BytesValue{std::string(PyByteArray_AsString(p), static_cast<std::size_t>(PyByteArray_Size(p)))});
    // The Value keeps the shared pointer, so the object is shared with Python and not copied.
    if (py::isinstance<Register>(obj)) return Value(obj.cast<RegisterPtr>());
    if (py::isinstance<ModuleBoundPacket>(obj)) return Value(obj.cast<ModuleBoundPacketPtr>());
    if (py::isinstance<HostBoundPacket>(obj)) return Value(obj.cast<HostBoundPacketPtr>());
    if (py::isinstance<BitField>(obj)) return Value(obj.cast<BitFieldPtr>());
    if (PyTuple_Check(p) || PyList_Check(p)) {
        // Thirty-three nested lists fail when the check reaches depth 32. A list that holds itself
        // reaches the same check instead of recursing without end.
        if (depth >= kMaxNesting)
            throw ValueError("The argument nests lists or tuples more than " + std::to_string(kMaxNesting) +
                             " deep (or holds itself).");
        std::vector<Value> items;
        for (py::handle item : obj) items.push_back(toValueAt(item, depth + 1));
        // The kind is kept so that fromValue rebuilds a tuple as a tuple.
        if (PyTuple_Check(p)) return Value(TupleValue{std::move(items)});
        return Value(ListValue{std::move(items)});
    }
    // Objects that are not ints but have __index__, such as numpy integers, saturate just as ints
    // do.
    if (PyIndex_Check(p)) return Value(saturatedInt(toInt(obj)));
    // Anything else the commands may test for truth only (family switches, write flags); where a
    // number is wanted it is refused by its type name.
    const int truth = PyObject_IsTrue(p);
    // PyObject_IsTrue returns -1 when __bool__ or __len__ raises, and that error is rethrown.
    if (truth < 0) throw py::error_already_set();
    return Value(OtherValue{typeName(obj), truth == 1});
}

}  // namespace

Value toValue(py::handle obj) { return toValueAt(obj, 0); }

namespace {

// Every transaction returns a Register: finding its bound class by the C++ type's name on each
// result would hash that name twice per call.
const py::detail::type_info* register_type = nullptr;

py::object registerObject(const RegisterPtr& r) {
    if (!register_type) return py::cast(r);
    // These are the arguments pybind11 uses to cast a shared_ptr holder, so the instance shares
    // ownership through a copy of r.
    return py::reinterpret_steal<py::object>(py::detail::type_caster_generic::cast(
        r.get(), py::return_value_policy::take_ownership, py::handle(), register_type, nullptr, nullptr, &r));
}

}  // namespace

// This must run after Register is bound; if it runs earlier, the lookup yields null and
// registerObject falls back to py::cast.
void noteBoundTypes() { register_type = py::detail::get_type_info(typeid(Register)); }

py::object fromValue(const Value& value) {
    return std::visit(
        [](const auto& x) -> py::object {
            using T = std::decay_t<decltype(x)>;
            // An OtherValue cannot give back its original object, so it returns only its truth
            // value; Decimal('0') comes back as False.
            if constexpr (std::is_same_v<T, NoneValue>) return py::none();
            else if constexpr (std::is_same_v<T, bool>) return py::bool_(x);
            else if constexpr (std::is_same_v<T, long long>) return py::int_(x);
            else if constexpr (std::is_same_v<T, double>) return py::float_(x);
            else if constexpr (std::is_same_v<T, std::string>) return py::str(x);
            else if constexpr (std::is_same_v<T, BytesValue>) return py::bytes(x.bytes);
            else if constexpr (std::is_same_v<T, TupleValue>) {
                py::tuple t(x.items.size());
                for (std::size_t i = 0; i < x.items.size(); ++i)
                    PyTuple_SET_ITEM(t.ptr(), static_cast<Py_ssize_t>(i), fromValue(x.items[i]).release().ptr());
                return t;
            } else if constexpr (std::is_same_v<T, ListValue>) {
                py::list l;
                for (const auto& item : x.items) l.append(fromValue(item));
                return l;
            } else if constexpr (std::is_same_v<T, OtherValue>) {
                return py::bool_(x.truth);
            } else if constexpr (std::is_same_v<T, RegisterPtr>) {
                if (!x) return py::none();
                return registerObject(x);
            } else {
                // The remaining alternatives are pointers, such as the packet and bit field ones
                // that toValueAt makes. A null one becomes None.
                if (!x) return py::none();
                return py::cast(x);
            }
        },
        value.v);
}

}  // namespace valdane::binding
