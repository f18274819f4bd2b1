// The two frame types as the console sees them.
#include "base/errors.h"
#include "base/utf8.h"
#include "binding/bindings.h"
#include "binding/conversions.h"
#include "link/packet.h"
#include "link/value.h"

namespace py = pybind11;

namespace valdane::binding {

namespace {

// Casts the shared bit field to a Python object and, through keep_alive_impl, keeps the owning
// frame object alive for as long as the returned field object lives, so the field never outlives
// the frame it reads from.
py::object fieldOf(const BitFieldPtr& field, py::handle owner) {
    py::object obj = py::cast(field);
    py::detail::keep_alive_impl(obj, owner);
    return obj;
}

// A str is turned into character codes, while bytes and bytearray go through toValue as a
// BytesValue; any other type, including int and None, raises TypeError.
void setBuffer(Packet& p, py::handle v) {
    if (PyUnicode_Check(v.ptr())) {
        p.setBufferFromCodes(characterCodes(v));
    } else if (PyBytes_Check(v.ptr()) || PyByteArray_Check(v.ptr())) {
        p.setBuffer(toValue(v).as<BytesValue>().bytes);
    } else {
        throw TypeError("A frame is filled from 4 bytes, e.g. b'\\x60\\x30\\x00\\x05'.");
    }
}

// A symbol text (or its UTF-8 bytes); numbers are refused.
std::string symbolArgument(py::handle v, const char* field) {
    // Unlike setBuffer, a bytearray is not accepted here and ends in the TypeError, as do ints and
    // floats.
    if (PyUnicode_Check(v.ptr()) || PyBytes_Check(v.ptr())) return textOrUtf8Bytes(v, field);
    throw TypeError(std::string(field) + " is written with its symbol text, not a number.");
}

// A number, a truth value or a symbol text.
template <class P>
void numberOrSymbol(P& p, py::handle v, void (P::*byNumber)(std::uint64_t), void (P::*bySymbol)(std::string_view)) {
    // Text or bytes choose the symbol setter and anything else goes through toUnsigned, so the
    // error text for a bad symbol always names "The field" rather than the field itself.
    if (PyUnicode_Check(v.ptr()) || PyBytes_Check(v.ptr())) {
        (p.*bySymbol)(symbolArgument(v, "The field"));
    } else {
        (p.*byNumber)(toUnsigned(v));
    }
}

// Adds the accessors both frame classes share: each is a getter when called with no argument,
// since value defaults to None, and otherwise a setter that returns None; for example p.data()
// reads the field and p.data(5) writes it.
template <class P>
void addCommon(py::class_<P, Packet, std::shared_ptr<P>>& c) {
    c.def("checksum", [](P& p, py::object v) -> py::object {
         if (v.is_none()) return py::int_(p.checksum());
         p.setChecksum(toUnsigned(v));
         return py::none();
     }, py::arg("value") = py::none())
        .def("register", [](P& p, py::object v) -> py::object {
            if (v.is_none()) return py::int_(p.registerNumber());
            p.setRegisterNumber(toUnsigned(v));
            return py::none();
        }, py::arg("value") = py::none())
        .def("data", [](P& p, py::object v) -> py::object {
            if (v.is_none()) return py::int_(p.data());
            p.setData(toUnsigned(v));
            return py::none();
        }, py::arg("value") = py::none())
        .def("dataLow", [](P& p, py::object v) -> py::object {
            if (v.is_none()) return py::int_(p.dataLow());
            p.setDataLow(toUnsigned(v));
            return py::none();
        }, py::arg("value") = py::none())
        .def("dataHigh", [](P& p, py::object v) -> py::object {
            if (v.is_none()) return py::int_(p.dataHigh());
            p.setDataHigh(toUnsigned(v));
            return py::none();
        }, py::arg("value") = py::none())
        .def("buffer", [](P& p, py::object v) -> py::object {
            // The getter always returns bytes, while the setter also takes a str, as setBuffer
            // shows.
            if (v.is_none()) return py::bytes(p.buffer());
            setBuffer(p, v);
            return py::none();
        }, py::arg("value") = py::none())
        .def("computedChecksum", &P::computedChecksum)
        .def("__str__", &P::text)
        .def("__repr__", &P::display)
        .def("__copy__", [](const P& p) {
            // A copy is a new frame filled from the original's buffer, so the shallow and the deep
            // copy are made the same way and the memo argument is unused.
            auto copy = std::make_shared<P>();
            copy->setBuffer(p.buffer());
            return copy;
        })
        .def("__deepcopy__", [](const P& p, py::object) {
            auto copy = std::make_shared<P>();
            copy->setBuffer(p.buffer());
            return copy;
        }, py::arg("memo"));
}

}  // namespace

void bindPackets(py::module_& m) {
    // Packet is registered before its subclasses because both name it as their base; no
    // constructor is bound for it.
    py::class_<Packet, std::shared_ptr<Packet>>(m, "Packet", "Common base of the two 4-byte frames.");

    py::class_<ModuleBoundPacket, Packet, std::shared_ptr<ModuleBoundPacket>> mb(
        m, "ModuleBoundPacket", "Frame from the host to the module.");
    mb.def(py::init<>());
    addCommon(mb);
    mb.def("mode", [](ModuleBoundPacket& p, py::object v) -> py::object {
          if (v.is_none()) return py::str(p.mode());
          // setMode is overloaded, and the member-pointer parameter types of numberOrSymbol pick
          // the uint64 overload for numbers and the string_view overload for symbols; lastResponse
          // below works the same way.
          numberOrSymbol<ModuleBoundPacket>(p, v, &ModuleBoundPacket::setMode, &ModuleBoundPacket::setMode);
          return py::none();
      }, py::arg("value") = py::none())
        .def("lastResponse", [](ModuleBoundPacket& p, py::object v) -> py::object {
            if (v.is_none()) return py::str(p.lastResponse());
            numberOrSymbol<ModuleBoundPacket>(p, v, &ModuleBoundPacket::setLastResponse,
                                              &ModuleBoundPacket::setLastResponse);
            return py::none();
        }, py::arg("value") = py::none());

    py::class_<HostBoundPacket, Packet, std::shared_ptr<HostBoundPacket>> hb(
        m, "HostBoundPacket", "Frame from the module to the host.");
    hb.def(py::init<>());
    addCommon(hb);
    // self is taken as a py::object rather than a C++ reference, so that fieldOf can tie the
    // returned field to this frame's Python object.
    hb.def("status", [](py::object self, py::object v) -> py::object {
          auto& p = self.cast<HostBoundPacket&>();
          if (v.is_none()) return fieldOf(p.status(), self);
          // These setters take only symbol text; a number raises TypeError through symbolArgument.
          p.setStatus(symbolArgument(v, "STATUS"));
          return py::none();
      }, py::arg("value") = py::none())
        .def("communicationError", [](py::object self, py::object v) -> py::object {
            auto& p = self.cast<HostBoundPacket&>();
            if (v.is_none()) return fieldOf(p.communicationError(), self);
            p.setCommunicationError(symbolArgument(v, "CE"));
            return py::none();
        }, py::arg("value") = py::none());
}

}  // namespace valdane::binding
