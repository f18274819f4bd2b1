// Commands of the chassis bridge: connecting through a chassis controller and the two helpers
// that build a frame line and parse a reply line.
#include "commands/arguments.h"

namespace valdane {

void addBridgeCommands(CommandTable& t) {
    t.push_back({"connectCalvix", {optional("port", 1)}, "General; Connect to a Calvix port.",
                 [](ITLA& it, const Args& a) { return it.connectOrlo(portDesignation(a[0]), 1LL, 1LL, 1LL); }});
    t.push_back({"connectOrlo", {optional("port", 1), optional("chassis", 1), optional("slot", 1), optional("device", 1)},
                 "General; Connect to a Orlo port.",
                 [](ITLA& it, const Args& a) { return it.connectOrlo(portDesignation(a[0]), a[1], a[2], a[3]); }});
    t.push_back({"write_string_Calvix", {required("reg"), required("dat"), required("mod")},
                 "Internal; calculate the string to send to a Calvix unit", [](ITLA& it, const Args& a) {
                     return Value(BytesValue{it.writeStringCalvix(requiredInt(a, 0), requiredInt(a, 1), a[2])});
                 }});
    t.push_back({"read_string_Calvix", {required("input")},
                 "Internal; Convert the string received from Calvix to regular expression",
                 [](ITLA& it, const Args& a) { return Value(BytesValue{it.readStringCalvix(textOrBytes(a, 0))}); }});
}

}  // namespace valdane
