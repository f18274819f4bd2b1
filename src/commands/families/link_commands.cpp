// Commands of the link itself: connection, raw port access, the transaction and NOP.
#include <cmath>

#include "base/errors.h"
#include "commands/arguments.h"
#include "commands/row_shapes.h"

namespace valdane {

void addLinkCommands(CommandTable& t) {
    using enum Category;
    Rows rows(t);
    // The port defaults to 1. When no baud rate is given, baudRate receives the absent argument.
    rows.add("connect", {optional("port", 1), optional("baud")}, General, "General; Connect to a serial port. When baud is not give, it will try to auto detect.",
                 [](ITLA& it, const Args& a) { return it.connect(portDesignation(a[0]), baudRate(a[1])); });
    // disconnect, flushBuffer and reset return an empty value, since they have no result to give.
    rows.add("disconnect", {}, General, "General; Disconnect from port.", [](ITLA& it, const Args&) {
                     it.disconnect();
                     return Value();
                 });
    rows.add("flushBuffer", {}, General, "General; Read all bytes in receive queue and discard",
                 [](ITLA& it, const Args&) {
                     it.flushBuffer();
                     return Value();
                 });
    rows.add("reset", {}, General, "General; Resynchronize the transmit and receive buffer", [](ITLA& it, const Args&) {
                     it.reset();
                     return Value();
                 });
    // The NOP register's status and record, turned into a result.
    rows.add("nop", {}, ReadOnly, "Read only; NOP register", [](ITLA& it, const Args&) { return result(it.nop()); });
    rows.add("isLocked", {optional("timeout", 25.0)}, ReadOnly, "Read only; Query NOP unitl pending is cleared, timeout in seconds. Return (boolean, "
                 "lock_time_in_seconds)",
                 [](ITLA& it, const Args& a) {
                     // The row default and value_or both use 25.0, so an absent timeout waits 25
                     // seconds.
                     const double timeout = optionalReal(a, 0).value_or(25.0);
                     // The wait ends only once this many seconds have passed: NaN never would.
                     if (!std::isfinite(timeout) || timeout < 0)
                         throw ValueError("isLocked() needs a time-out of 0 or more seconds, for example 25.0, not " +
                                          literal(timeout) + ".");
                     // Passes on the lock flag and the number of seconds the wait took.
                     auto [locked, seconds] = it.isLocked(timeout);
                     return pair(locked, seconds);
                 });
    rows.add("toModulePacket", {}, ReadOnly, "Read Only; Return last packet sent to module.",
                 [](ITLA& it, const Args&) -> Value {
                     // Returns an empty value when toModulePacket gives nothing.
                     if (auto p = it.toModulePacket()) return p;
                     return Value();
                 });
    rows.add("write_string", {required("string")}, WriteOnly, "Write only; Write string directly on serial port",
                 [](ITLA& it, const Args& a) { return Value(it.writeString(textOrBytes(a, 0))); });
    rows.add("read_string", {optional("byte_count", 1)}, ReadOnly, "Read only; Read string directly from serial port",
                 [](ITLA& it, const Args& a) { return Value(it.readString(byteCount(a, 0))); });
    // With no register given, r stays empty and is passed to transact as it is. The second
    // argument decides between a write and a read.
    rows.add("register", {optional("register"), optional("write", 0)}, Internal, "Internal; Get last register sent or set register.", [](ITLA& it, const Args& a) {
                     RegisterPtr r;
                     if (a.given(0)) {
                         // Any other kind of value is a TypeError that names its kind.
                         if (!a[0].is<RegisterPtr>())
                             throw TypeError("register() needs a Register, not " + kindName(a[0]) + ".");
                         r = a[0].as<RegisterPtr>();
                     }
                     auto [status, reply] = it.transact(r, truthy(a[1]));
                     // The status as text, paired with the reply or with an empty value when there
                     // is none.
                     return pair(Value(status.text()), reply ? Value(reply) : Value());
                 });
    rows.add("packet", {optional("packet"), optional("computeChecksum", 1)}, Internal, "Internal; Send packet or return last packet received", [](ITLA& it, const Args& a) -> Value {
                     // Works like register() but for a whole packet; the second argument's truth
                     // is passed to packet() together with it.
                     ModuleBoundPacketPtr p;
                     if (a.given(0)) {
                         if (!a[0].is<ModuleBoundPacketPtr>())
                             throw TypeError("packet() needs a ModuleBoundPacket, not " + kindName(a[0]) + ".");
                         p = a[0].as<ModuleBoundPacketPtr>();
                     }
                     // A missing reply gives an empty value.
                     if (auto reply = it.packet(p, truthy(a[1]))) return reply;
                     return Value();
                 });
    rows.add("write", {required("buffer")}, Internal, "Internal only. Write packet to device",
                 [](ITLA& it, const Args& a) { return Value(it.write(textOrBytes(a, 0))); });
    rows.add("read", {optional("byte_count", 1)}, Internal, "Internal; Read from serial port",
                 [](ITLA& it, const Args& a) { return Value(BytesValue{it.read(byteCount(a, 0))}); });
    // Without a level, optionalInt gives nullopt, and debugLevel receives it as it is.
    rows.add("debugLevel", {optional("level")}, Internal, "Internal; Get/Set debug level",
                 [](ITLA& it, const Args& a) { return Value(it.debugLevel(optionalInt(a, 0))); });
}

}  // namespace valdane
