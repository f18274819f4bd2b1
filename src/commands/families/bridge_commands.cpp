// Commands of the chassis bridge: connecting through a chassis controller and the two helpers
// that build a frame line and parse a reply line.
#include "commands/arguments.h"
#include "commands/row_shapes.h"

namespace valdane {

void addBridgeCommands(CommandTable& t) {
    using enum Category;
    Rows rows(t);
    rows.add("connectCalvix", {optional("port", 1)}, General, "General; Connect to a Calvix port.",
             [](ITLA& it, const Args& a) { return it.connectOrlo(portDesignation(a[0]), 1LL, 1LL, 1LL); });
    rows.add("connectOrlo", {optional("port", 1), optional("chassis", 1), optional("slot", 1), optional("device", 1)},
             General, "General; Connect to a Orlo port.",
             [](ITLA& it, const Args& a) { return it.connectOrlo(portDesignation(a[0]), a[1], a[2], a[3]); });
    rows.add("write_string_Calvix", {required("reg"), required("dat"), required("mod")}, Internal,
             "Internal; calculate the string to send to a Calvix unit", [](ITLA& it, const Args& a) {
                 return Value(BytesValue{it.writeStringCalvix(requiredInt(a, 0), requiredInt(a, 1), a[2])});
             });
    rows.add("read_string_Calvix", {required("input")}, Internal,
             "Internal; Convert the string received from Calvix to regular expression",
             [](ITLA& it, const Args& a) { return Value(BytesValue{it.readStringCalvix(textOrBytes(a, 0))}); });
}

}  // namespace valdane
