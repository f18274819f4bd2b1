// Configuration, status and alarm commands: general configuration, the serial rate, the latched
// status registers, thresholds, trigger masks, reset/enable and module configuration behaviour.
#include <mutex>

#include "base/errors.h"
#include "commands/arguments.h"
#include "commands/row_shapes.h"
#include "commands/families/settings.h"
#include "register_model/catalogue.h"

namespace valdane {

namespace {

// The decimal text of a baud rate given as a whole number or as a text; the IOCAP symbols are
// these texts. A real number is refused like any other non-integer.
std::optional<std::string> rateText(const Args& args, std::size_t i) {
    const Value& v = args[i];
    if (v.isNone()) return std::nullopt;
    if (v.is<std::string>()) return v.as<std::string>();
    if (v.is<bool>()) return std::string(v.as<bool>() ? "True" : "False");
    if (v.is<long long>()) return std::to_string(v.as<long long>());
    throw TypeError("'" + kindName(v) + "' object cannot be interpreted as an integer");
}

// The IOCAP request of ioCap: CURRENT_BAUD_RATE by its symbol, then RMS, only with a rate given.
// An unknown rate fails here with the field's "<rate> is an unknown symbol.", before sending.
TransactionResult ioCap(ITLA& it, const std::optional<std::string>& rate, const Value& module_select_no_reset) {
    RegisterPtr request = makeRegister(reg::IOCAP);
    if (rate) {
        request->field("CURRENT_BAUD_RATE").setSymbol(*rate);
        writeFieldValue(request->field("RMS"), module_select_no_reset);
    }
    return it.transact(request, rate.has_value());
}

// The symbol of a rate field; nullopt for a code without one (5 to 15).
std::optional<std::string> rateSymbol(const Register& reply, const char* field) {
    try {
        return reply.field(field).cipher();
    } catch (const KeyError&) {
        return std::nullopt;
    }
}

// The symbol of a rate field for a message, or "code N" when the code has none.
std::string rateForMessage(const Register& reply, const char* field) {
    if (auto symbol = rateSymbol(reply, field)) return *symbol;
    return "code " + std::to_string(reply.field(field).value());
}

constexpr const char* kFastestRate = "115200";

Value baudrate(ITLA& it, const Args& a) {
    const std::optional<std::string> rate = rateText(a, 0);
    // The rate change, the reopening and the read back belong together: an exchange of another
    // thread in between would reach the module at a rate it no longer uses.
    std::lock_guard hold(it.linkLock());
    if (rate) {
        auto [status, reply] = ioCap(it, rate, Value(1));
        if (!status.ok()) return result(status, 0);
        if (rateSymbol(*reply, "CURRENT_BAUD_RATE") != *rate)
            return result("Unable to configure baud rate" + *rate, 0);
        if (rateSymbol(*reply, "SUPPORTED_BAUD_RATE") != kFastestRate)
            return result("Supported baud rate mismatched " + rateForMessage(*reply, "SUPPORTED_BAUD_RATE"), 0);
        const unsigned long port = it.port();
        it.disconnect();
        it.openPort(static_cast<long long>(port), std::stoull(*rate));
    }

    auto [status, reply] = ioCap(it, std::nullopt, Value());
    if (!status.ok()) return result(status, 0);
    const std::optional<std::string> current = rateSymbol(*reply, "CURRENT_BAUD_RATE");
    if (rate && current != *rate) return result("Unable to configure baud rate " + *rate, 0);
    if (!current)
        return result("Unknown baud rate (received " + rateForMessage(*reply, "CURRENT_BAUD_RATE") + ")", 0);
    if (rateSymbol(*reply, "SUPPORTED_BAUD_RATE") != kFastestRate)
        return result("Supported baud rate mismatched (expected 115200, received " +
                          rateForMessage(*reply, "SUPPORTED_BAUD_RATE") + ")",
                      0);
    return result("OK", std::stoll(*current));
}

Value health(ITLA& it) {
    const unsigned address = requiredAddressSetting(kHealthAddressVariable, "health()", "the health status register");
    return result(it.transact(makeRegister(address), false));
}

}  // namespace

void addConfigurationCommands(CommandTable& t) {
    using enum Category;
    Rows rows(t);
    rows.field("genCfg", reg::GENCFG, {{"sdc", "SDC"}}, ReadWrite, "Read/Write; Set/Get General Module Configuration");
    rows.add("ioCap", {optional("baudrate"), optional("module_select_no_reset", true)}, ReadWrite,
             "Read/Write; Set/Get ioCap register (baudrate)",
             [](ITLA& it, const Args& a) { return result(ioCap(it, rateText(a, 0), a[1])); });
    rows.status("statusF", reg::STATUSF,
                lowerCaseParams({"XEL", "CEL", "MRL", "CRL", "FVSFL", "FFREQL", "FTHERML", "FPWRL"}), ReadWrite,
                "Read/Write; Get/Set status fatal");
    rows.measured({"", 1, 0, MeasureShape::Flags, "fatal status flags (0/1)", 10});
    rows.status("statusW", reg::STATUSW,
                lowerCaseParams({"XEL", "CEL", "MRL", "CRL", "WVSFL", "WFREQL", "WTHERML", "WPWRL"}), ReadWrite,
                "Read/Write; Get/Set status warning");
    rows.measured({"", 1, 0, MeasureShape::Flags, "warning status flags (0/1)", 11});
    rows.threshold("fPowTh", "dB100", reg::FPOWTH, ReadWrite, "Read/Write; Set/Get fatal power threshold in dB*100");
    rows.threshold("wPowTh", "dB100", reg::WPOWTH, ReadWrite, "Read/Write; Set/Get warning power threshold in dB*100");
    rows.threshold("fFreqTh", {}, reg::FFREQTH, ReadWrite, "Read/Write; Get fatal frequency threshold in GHz*10");
    rows.threshold("wFreqTh", {}, reg::WFREQTH, ReadWrite, "Read/Write; Get warning frequency threshold in GHz*10");
    rows.threshold("fThermTh", {}, reg::FTHERMTH, ReadWrite, "Read/Write; Get fatal thermal threshold in degC*100");
    rows.threshold("wThermTh", {}, reg::WTHERMTH, ReadWrite, "Read/Write; Get warning thermal threshold in degC*100");
    rows.trigger("srqT", reg::SRQT,
                 lowerCaseParams({"DIS", "WVSFL", "WFREQL", "WTHERML", "WPWRL", "XEL", "CEL", "MRL", "CRL", "FVSFL",
                                  "FFREQL", "FTHERML", "FPWRL"}),
                 ReadWrite, "Read/Write; Set/Get SRQ triggers");
    rows.trigger("fatalT", reg::FATALT,
                 lowerCaseParams({"WVSFL", "WFREQL", "WTHERML", "WPWRL", "MRL", "FVSFL", "FFREQL", "FTHERML", "FPWRL"}),
                 ReadWrite, "Read/Write; Set/Get fatal triggers");
    rows.trigger("almT", reg::ALMT,
                 lowerCaseParams({"WVSF", "WFREQ", "WTHERM", "WPWR", "FVSF", "FFREQ", "FTHERM", "FPWR"}), ReadWrite,
                 "Read/Write; Set/Get alarm triggers");
    rows.field("resena", reg::RESENA, lowerCaseParams({"SENA", "SR", "MR"}), ReadWrite,
               "Read/Write; Get/Set reset/enable");
    rows.trigger("mcb", reg::MCB,
                 {{"sdf", "SDF"},
                  {"adt", "ADT"},
                  {"autostart", "Autostart"},
                  {"murrastart", "Murrastart"},
                  {"ditherreduce", "Ditherreduce"},
                  {"firmomode", "Firmomode"}},
                 ReadWrite, "Read/Write; Get/Set module configuration behavior");
    rows.add("baudrate", {optional("baudrate")}, ReadWrite,
             "Read/Write; Compound command; Set/Get (integer) baud rate and reconnect with new baud rate, "
             "return tuple (status_string, baud_rate)",
             baudrate);
    rows.add("health", {}, ReadOnly, "Read only; Get the health status (status_string, 16bit status report)",
             [](ITLA& it, const Args&) { return health(it); });
}

}  // namespace valdane
