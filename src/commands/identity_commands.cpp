// Extended-address reads and identity commands.
#include "commands/aea_read.h"
#include "commands/arguments.h"
#include "register_model/catalogue.h"
#include "register_model/errors.h"

namespace valdane {

namespace {

unsigned addressArgument(const Args& args, std::size_t i) {
    const long long address = requiredInt(args, i);
    // Out-of-range addresses raise ValueError before anything is sent.
    if (address < 0 || address > 255) throw ValueError(kExceedsLength);
    return static_cast<unsigned>(address);
}

void addString(CommandTable& t, std::string name, unsigned address, std::string help) {
    // These rows have no parameters and always read their fixed extended address.
    t.push_back({std::move(name), {}, std::move(help),
                 [address](ITLA& it, const Args&) { return aeaString(it, address); }});
}

void addList(CommandTable& t, std::string name, unsigned address, std::string help) {
    t.push_back({std::move(name), {}, std::move(help),
                 [address](ITLA& it, const Args&) { return aeaList(it, address); }});
}

// One read of the register, returning the transaction's pair.
void addRead(CommandTable& t, std::string name, unsigned address, std::string help) {
    t.push_back({std::move(name), {}, std::move(help),
                 [address](ITLA& it, const Args&) { return result(it.transact(makeRegister(address), false)); }});
}

}  // namespace

void addIdentityCommands(CommandTable& t) {
    addString(t, "devTyp", reg::DEVTYP, "Read only; Device Type");
    addString(t, "mfgr", reg::MFGR, "Read only; Manufacturer");
    addString(t, "model", reg::MODEL, "Read only; Model");
    addString(t, "serNo", reg::SERNO, "Read only; Serial Number");
    addString(t, "mfgDate", reg::MFGDATE, "Read only; Manufacturing Date");
    addString(t, "release", reg::RELEASE, "Read only; Release information");
    addString(t, "relBack", reg::RELBACK, "Read only; Release backwards compatibility");
    addList(t, "currents", reg::CURRENTS, "Read only; Device currents in mA*10");
    addList(t, "temps", reg::TEMPS, "Read only; Device temperatures in C*100");

    addRead(t, "aeaEac", reg::AEA_EAC, "Read only; AEA EAC register");
    addRead(t, "aeaEa", reg::AEA_EA, "Read only; AEA EA register");
    t.push_back({"aeaEar", {optional("write", false)}, "Read only; AEA EAR register",
                 [](ITLA& it, const Args& a) { return result(it.transact(makeRegister(reg::AEA_EAR), truthy(a[0]))); }});
    addRead(t, "eac", reg::EAC, "Read only; AEA EAC register");
    addRead(t, "ea", reg::EA, "Read only; AEA EA register");
    t.push_back({"ear", {optional("value")}, "Read only; AEA EAR register", [](ITLA& it, const Args& a) {
                     auto value = optionalDataWord(a, 0);
                     // A given value is written to EAR; otherwise EAR is read with data 0 sent.
                     return result(it.transact(makeRegister(reg::EAR, value.value_or(0)), value.has_value()));
                 }});
    addRead(t, "lstResp", reg::LSTRESP, "Read only; Last response register");

    // These internal rows take the extended address from the caller, limited to 0 to 255.
    t.push_back({"aeaString", {required("address")}, "Internal only. Return tuple (byte_count, string)",
                 [](ITLA& it, const Args& a) { return aeaString(it, addressArgument(a, 0)); }});
    t.push_back({"aeaList", {required("address")}, "Internal command. Return tuple (status, (byte_count, list))",
                 [](ITLA& it, const Args& a) { return aeaList(it, addressArgument(a, 0)); }});
}

}  // namespace valdane
