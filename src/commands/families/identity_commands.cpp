// Extended-address reads and identity commands.
#include "base/errors.h"
#include "commands/families/aea_read.h"
#include "commands/arguments.h"
#include "commands/row_shapes.h"
#include "register_model/catalogue.h"

namespace valdane {

namespace {

// Register addresses fit in one byte, so anything outside 0 to 255 fails with the width error
// before any transaction.
unsigned addressArgument(const Args& args, std::size_t i) {
    const long long address = requiredInt(args, i);
    if (address < 0 || address > 255) throw ValueError(kExceedsLength);
    return static_cast<unsigned>(address);
}

}  // namespace

void addIdentityCommands(CommandTable& t) {
    using enum Category;
    Rows rows(t);
    // Each identity string is an extended-address read with a row of its own.
    rows.extendedString("devTyp", reg::DEVTYP, "Read only; Device Type");
    rows.extendedString("mfgr", reg::MFGR, "Read only; Manufacturer");
    rows.extendedString("model", reg::MODEL, "Read only; Model");
    rows.extendedString("serNo", reg::SERNO, "Read only; Serial Number");
    rows.extendedString("mfgDate", reg::MFGDATE, "Read only; Manufacturing Date");
    rows.extendedString("release", reg::RELEASE, "Read only; Release information");
    rows.extendedString("relBack", reg::RELBACK, "Read only; Release backwards compatibility");
    // currents and temps are extended reads of a list of numbers; their units are given in the
    // help text.
    rows.extendedList("currents", reg::CURRENTS, "Read only; Device currents in mA*10");
    rows.measured({"mA", 10, 1, MeasureShape::List, "device currents", 8});
    rows.extendedList("temps", reg::TEMPS, "Read only; Device temperatures in C*100");
    rows.measured({"°C", 100, 2, MeasureShape::List, "device temperatures", 9});

    rows.read("aeaEac", reg::AEA_EAC, ReadOnly, "Read only; AEA EAC register");
    rows.read("aeaEa", reg::AEA_EA, ReadOnly, "Read only; AEA EA register");
    // Writes only when the write flag is true, and then sends 0 as the data.
    rows.exchange("aeaEar", {optional("write", false)}, reg::AEA_EAR, whenTrue(0), constant(0), wholeRecord, ReadOnly,
                  "Read only; AEA EAR register");
    rows.read("eac", reg::EAC, ReadOnly, "Read only; AEA EAC register");
    rows.read("ea", reg::EA, ReadOnly, "Read only; AEA EA register");
    // Writes the given value when there is one; otherwise it reads.
    rows.exchange("ear", {optional("value")}, reg::EAR, whenGiven(0), argument(0), wholeRecord, ReadOnly,
                  "Read only; AEA EAR register");
    rows.read("lstResp", reg::LSTRESP, ReadOnly, "Read only; Last response register");

    // Both internal rows pass the address through addressArgument, so aeaString and aeaList only
    // ever receive 0 to 255.
    rows.add("aeaString", {required("address")}, Internal, "Internal only. Return tuple (byte_count, string)",
             [](ITLA& it, const Args& a) { return aeaString(it, addressArgument(a, 0)); });
    rows.add("aeaList", {required("address")}, Internal, "Internal command. Return tuple (status, (byte_count, list))",
             [](ITLA& it, const Args& a) { return aeaList(it, addressArgument(a, 0)); });
}

}  // namespace valdane
