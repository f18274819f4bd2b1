// BitField, binaryString, Register and the address constants as the console sees them.
#include <pybind11/stl.h>

#include <climits>

#include "base/errors.h"
#include "base/utf8.h"
#include "binding/bindings.h"
#include "binding/conversions.h"
#include "link/value.h"
#include "register_model/catalogue.h"
#include "register_model/register.h"

namespace py = pybind11;

namespace valdane::binding {

namespace {

// Accepts whatever textOrUtf8Bytes accepts. The label names the argument in its error messages,
// and both field names and symbol texts use it.
std::string textArgument(py::handle obj) { return textOrUtf8Bytes(obj, "A bit field's name or symbol"); }

// None gives no symbol table at all, which differs from the empty table an empty dict gives. A
// dict is walked through items(), and any other iterable must yield pairs. Keys go through
// toUnsigned and texts through textArgument. Entries keep the order of iteration, and this
// function does not merge duplicate keys.
std::optional<Cipher> cipherArgument(const py::object& obj) {
    if (obj.is_none()) return std::nullopt;
    Cipher c;
    py::iterable items = py::isinstance<py::dict>(obj) ? py::iterable(obj.attr("items")()) : py::iterable(obj);
    for (py::handle item : items) {
        // py::tuple turns any iterable item into a tuple, so [0, 'OK'] works as well as (0, 'OK').
        // An item that cannot be iterated fails in that conversion, before the size check.
        auto kv = py::reinterpret_borrow<py::tuple>(py::tuple(py::reinterpret_borrow<py::object>(item)));
        if (kv.size() != 2) throw TypeError("A symbol table maps whole numbers to texts, e.g. {0: 'OK', 1: 'XE'}.");
        c.emplace_back(toUnsigned(kv[0]), textArgument(kv[1]));
    }
    return c;
}

// Used for both length and position, so a position has the same cap as a length. The check runs on
// the 64-bit value before narrowing, so a large number is rejected rather than cut to fit an
// unsigned.
unsigned unsignedArgument(py::handle obj, const char* what) {
    std::uint64_t v = toUnsigned(obj);
    if (v > BitField::kMaxLength)
        throw ValueError(std::string("A bit field's ") + what + " is at most " + std::to_string(BitField::kMaxLength) +
                         ".");
    return static_cast<unsigned>(v);
}

// Width or cluster length of binaryString: 1 to the longest bit field, so that the text stays
// short and no number is cut to fit.
unsigned bitCountArgument(py::handle obj, const char* what) {
    // Floats are refused here, before toUnsigned, so that the message names the argument being
    // checked.
    if (PyFloat_Check(obj.ptr())) throw TypeError(std::string("The ") + what + " is a whole number of bits, not a float.");
    const std::uint64_t v = toUnsigned(obj);
    // Zero is refused along with anything above kMaxLength.
    if (v < 1 || v > BitField::kMaxLength)
        throw ValueError(std::string("The ") + what + " must be from 1 to " + std::to_string(BitField::kMaxLength) +
                         " bits.");
    return static_cast<unsigned>(v);
}

// The value of a field: a Python int, True/False, a symbol text or its UTF-8 bytes.
void writeField(BitField& f, py::handle obj) {
    // Python's bool is a subclass of int, so True and False are excluded here. They take the
    // toValue path with symbol texts and bytes, and only true ints go straight to setValue.
    if (PyLong_Check(obj.ptr()) && !PyBool_Check(obj.ptr())) {
        f.setValue(toUnsigned(obj));
        return;
    }
    writeFieldValue(f, toValue(obj));
}

// Register data: a whole number (negative ones in two's complement) or a truth value. A real
// number is a TypeError unless it is too large anyway.
long long dataArgument(py::handle obj) {
    // A negative number beyond 64 bits keeps its low 16 bits, as any negative data does.
    if (PyLong_Check(obj.ptr()) || PyIndex_Check(obj.ptr())) {
        // toInt also accepts objects with __index__. Anything below LLONG_MIN is reduced to its
        // low 16 bits. For example, -(2**64)-1 & 0xFFFF is 65535.
        const py::int_ number = toInt(obj);
        if (PyObject_RichCompareBool(number.ptr(), py::int_(LLONG_MIN).ptr(), Py_LT) == 1)
            return py::int_(number.attr("__and__")(py::int_(0xFFFF))).cast<long long>();
    }
    // Numbers that fit fall through to toValue, which also handles floats, bools and other kinds.
    Value d = toValue(obj);
    if (d.is<double>()) {
        // A float above 65535 gets the same ValueError as an oversized word. Any other float, such
        // as 1.5, is a TypeError.
        if (d.as<double>() > 65535.0) throw ValueError(kExceedsLength);
        throw TypeError("'float' object cannot be interpreted as an integer");
    }
    if (d.is<bool>()) return d.as<bool>() ? 1 : 0;
    if (!d.is<long long>()) throw TypeError("'" + kindName(d) + "' object cannot be interpreted as an integer");
    return d.as<long long>();
}

// keep_alive_impl ties the owner's lifetime to the returned Python object, so a field taken out of
// a register or parent stays valid after the owner's own name is dropped.
py::object fieldResult(const BitFieldPtr& field, py::handle owner) {
    py::object obj = py::cast(field);
    // The field lives in its owner's tree: keep the owner alive while the field is in use.
    py::detail::keep_alive_impl(obj, owner);
    return obj;
}

}  // namespace

// The accessors below read when their argument is None and write otherwise. BitField writers
// return self so calls can chain, while Register.data and the register's field accessors return
// None after a write.
void bindRegisterModel(py::module_& m) {
    m.def("binaryString",
          [](py::object value, py::object width, py::object cluster_length) {
              std::optional<unsigned> cluster;
              // The cluster length is checked before the width, so when both are bad the cluster
              // error is the one raised.
              if (!cluster_length.is_none()) cluster = bitCountArgument(cluster_length, "cluster length");
              const unsigned w = bitCountArgument(width, "width");
              // Bits of the value above 64 are ignored along with those above the width.
              py::int_ low = py::int_(toInt(value).attr("__and__")(py::int_(~0ULL)));
              return binaryString(low.cast<std::uint64_t>(), w, cluster);
          },
          py::arg("value"), py::arg("width"), py::arg("cluster_length") = py::none(),
          "Bits of value from width-1 down to 0, grouped by cluster_length with '.' between groups.");

    py::class_<BitField, BitFieldPtr>(m, "BitField", "A named run of bits with optional symbols and children.")
        .def(py::init([](py::object name, py::object length, py::object position, py::object cipher) {
                 return BitField::create(textArgument(name), unsignedArgument(length, "length"),
                                         unsignedArgument(position, "position"), cipherArgument(cipher));
             }),
             py::arg("name"), py::arg("length"), py::arg("position") = 0, py::arg("cipher") = py::none())
        .def(
            "value",
            [](py::object self, py::object v) -> py::object {
                auto& f = self.cast<BitField&>();
                // A call with no argument returns the current value as an int. Because None means
                // "read", None can never be written this way.
                if (v.is_none()) return py::int_(f.value());
                writeField(f, v);
                return self;
            },
            py::arg("value") = py::none())
        .def(
            "name",
            [](py::object self, py::object v) -> py::object {
                auto& f = self.cast<BitField&>();
                if (v.is_none()) return py::str(f.name());
                f.setName(textArgument(v));
                return self;
            },
            py::arg("name") = py::none())
        .def(
            "length",
            [](py::object self, py::object v) -> py::object {
                auto& f = self.cast<BitField&>();
                if (v.is_none()) return py::int_(f.length());
                // A new length goes through the same kMaxLength cap as the constructor's.
                f.setLength(unsignedArgument(v, "length"));
                return self;
            },
            py::arg("length") = py::none())
        .def(
            "position",
            [](py::object self, py::object v) -> py::object {
                auto& f = self.cast<BitField&>();
                if (v.is_none()) return py::int_(f.position());
                f.setPosition(unsignedArgument(v, "position"));
                return self;
            },
            py::arg("position") = py::none())
        .def("addChild", [](BitField& f, const BitFieldPtr& child) { f.addChild(child); }, py::arg("child"))
        .def("__getitem__", [](py::object self, const std::string& name) {
            // childOrThrow raises for an unknown name. The child is returned kept alive by this
            // field.
            return fieldResult(self.cast<BitField&>().childOrThrow(name), self);
        })
        .def("__setitem__",
             [](BitField& f, const std::string& name, py::object v) { writeField(*f.childOrThrow(name), v); })
        .def("cipher",
             [](const BitField& f) -> py::object {
                 auto c = f.cipher();
                 // An empty optional from cipher() becomes None.
                 if (!c) return py::none();
                 return py::str(*c);
             })
        .def("ciphers",
             [](const BitField& f) -> py::object {
                 // Returns None when the field has no table, otherwise a fresh dict of int to str.
                 if (!f.ciphers()) return py::none();
                 py::dict d;
                 for (const auto& [k, v] : *f.ciphers()) d[py::int_(k)] = py::str(v);
                 return d;
             })
        .def("toBinaryString", &BitField::toBinaryString)
        .def("toString", [](const BitField& f) { return py::bytes(f.toBytes()); })
        .def(
            "fromString",
            [](BitField& f, py::object s) {
                // A str is read as one byte per character code. For example, "é" (233) gives the
                // byte 0xE9, while "€" (8364) is a ValueError.
                if (PyUnicode_Check(s.ptr())) {
                    std::string codes;
                    for (std::uint32_t c : characterCodes(s)) {
                        if (c > 255) throw ValueError("Character code " + std::to_string(c) + " does not fit in a byte.");
                        codes.push_back(static_cast<char>(c));
                    }
                    f.fromBytes(codes);
                } else if (PyBytes_Check(s.ptr()) || PyByteArray_Check(s.ptr())) {
                    // bytes and bytearray are passed on unchanged as raw bytes.
                    f.fromBytes(toValue(s).as<BytesValue>().bytes);
                } else {
                    throw TypeError("fromString() takes bytes or a str, not '" + typeName(s) + "'.");
                }
            },
            py::arg("string"))
        .def("__len__", [](const BitField& f) { return f.length(); })
        .def("__str__", &BitField::text)
        .def("__repr__", &BitField::display)
        .def("__copy__", [](const BitField& f) { return f.deepCopy(); })
        .def("__deepcopy__", [](const BitField& f, py::object) { return f.deepCopy(); }, py::arg("memo"));

    py::class_<Register, RegisterPtr>(m, "Register", "A 24-bit register record: 8-bit address and 16 bits of data.")
        .def(py::init([](py::object address, py::object data) {
                 // The register is built with data 0, and data is written only when not None, so
                 // data=None acts like the default 0.
                 std::uint64_t a = toUnsigned(address);
                 auto r = std::make_shared<Register>(a, 0);
                 if (!data.is_none()) r->setData(dataArgument(data));
                 return r;
             }),
             py::arg("address") = 0, py::arg("data") = 0)
        .def("name", &Register::name)
        .def("address", &Register::address)
        .def(
            "data",
            [](Register& r, py::object v) -> py::object {
                if (v.is_none()) return py::int_(r.data());
                r.setData(dataArgument(v));
                // Unlike BitField's writers, a write returns None rather than self.
                return py::none();
            },
            py::arg("data") = py::none())
        .def("header", [](const Register& r) { return py::list(py::cast(r.header())); })
        .def("buffer", [](const Register& r) { return py::bytes(r.buffer()); })
        .def("__str__", &Register::text)
        .def("__repr__", &Register::text)
        .def("__copy__", [](const Register& r) { return r.deepCopy(); })
        .def("__deepcopy__", [](const Register& r, py::object) { return r.deepCopy(); }, py::arg("memo"))
        .def("__getattr__",
             [](py::object self, const std::string& name) -> py::object {
                 // Python calls __getattr__ only after normal lookup fails. Names that
                 // isAccessorName rejects get the usual AttributeError.
                 if (!Register::isAccessorName(name))
                     throw py::attribute_error("'Register' object has no attribute '" + name + "'");
                 // The returned function captures self, so the register lives as long as the
                 // function. Calling it with no argument gives the field (kept alive by the
                 // register); calling it with a value writes the field.
                 return py::cpp_function(
                     [self, name](py::object value) -> py::object {
                         const auto& r = self.cast<const Register&>();
                         BitFieldPtr f = r.fieldByAccessor(name);
                         if (value.is_none()) return fieldResult(f, self);
                         writeField(*f, value);
                         return py::none();
                     },
                     py::arg("value") = py::none(), py::name(name.c_str()));
             })
        .def("__dir__", [](py::object self) {
            py::list names = py::module_::import("builtins").attr("object").attr("__dir__")(self);
            // Each header field's accessor name is added to the default listing, so tab completion
            // shows the accessors that __getattr__ serves.
            for (const auto& field : self.cast<const Register&>().header()) names.append(accessorName(field));
            return names;
        });

    // One module constant is made per catalogue entry, named by constantName and holding that
    // entry's address.
    for (const auto& spec : catalogue()) m.attr(constantName(spec).c_str()) = py::int_(spec.address);
}

}  // namespace valdane::binding
