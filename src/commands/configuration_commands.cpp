// Configuration, status and alarm commands: general configuration, the serial rate, the latched
// status registers, thresholds, trigger masks, reset/enable and module configuration behaviour.
#include <mutex>

#include "commands/arguments.h"
#include "commands/register_patterns.h"
#include "commands/settings.h"
#include "register_model/catalogue.h"
#include "register_model/errors.h"

namespace valdane {

namespace {

// The decimal text of a baud rate given as a whole number or as a text; the IOCAP symbols are
// these texts. A real number is refused like any other non-integer.
std::optional<std::string> rateText(const Args& args, std::size_t i) {
    const Value& v = args[i];
    if (v.isNone()) return std::nullopt;
    if (v.is<std::string>()) return v.as<std::string>();
    // A truth value becomes the text True or False rather than 1 or 0, so it is looked up under
    // that text.
    if (v.is<bool>()) return std::string(v.as<bool>() ? "True" : "False");
    if (v.is<long long>()) return std::to_string(v.as<long long>());
    // A real number, or any other kind, fails here with the kind's name, as a non-integer rate
    // would.
    throw TypeError("'" + kindName(v) + "' object cannot be interpreted as an integer");
}

// The IOCAP request of ioCap: CURRENT_BAUD_RATE by its symbol, then RMS, only with a rate given.
// An unknown rate fails here with the field's "<rate> is an unknown symbol.", before sending.
TransactionResult ioCap(ITLA& it, const std::optional<std::string>& rate, const Value& module_select_no_reset) {
    RegisterPtr request = makeRegister(reg::IOCAP);
    if (rate) {
        // RMS is written only together with a rate, so a call without a rate leaves the request's
        // fields as the catalogue built them.
        request->field("CURRENT_BAUD_RATE")->setSymbol(*rate);
        writeFieldValue(*request->field("RMS"), module_select_no_reset);
    }
    // The flag is true only when a rate was set; the plain reads elsewhere, such as health and the
    // AEA reads, pass false.
    return it.transact(request, rate.has_value());
}

// The symbol of a rate field; nullopt for a code without one (5 to 15).
std::optional<std::string> rateSymbol(const Register& reply, const char* field) {
    try {
        // cipher gives the field's symbol and throws KeyError for a code that has none, which
        // becomes nullopt here.
        return reply.field(field)->cipher();
    } catch (const KeyError&) {
        return std::nullopt;
    }
}

// The symbol of a rate field for a message, or "code N" when the code has none.
std::string rateForMessage(const Register& reply, const char* field) {
    if (auto symbol = rateSymbol(reply, field)) return *symbol;
    // A code with no symbol, such as 7, reads as "code 7".
    return "code " + std::to_string(reply.field(field)->value());
}

// The rate both baudrate checks require of the SUPPORTED_BAUD_RATE field.
constexpr const char* kFastestRate = "115200";

Value baudrate(ITLA& it, const Args& a) {
    // The rate is converted before the lock is taken, so a TypeError leaves the link untouched.
    const std::optional<std::string> rate = rateText(a, 0);
    // The rate change, the reopening and the read back belong together: an exchange of another
    // thread in between would reach the module at a rate it no longer uses.
    std::lock_guard hold(it.linkLock());
    if (rate) {
        // RMS is written as 1 here, whatever the ioCap command's default for
        // module_select_no_reset is.
        auto [status, reply] = ioCap(it, rate, Value(1));
        if (status != "OK") return result(status, 0);
        // The reply must already echo the requested symbol; asking for 9600 and seeing another
        // symbol stops here, before the port is touched.
        if (rateSymbol(*reply, "CURRENT_BAUD_RATE") != *rate)
            return result("Unable to configure baud rate" + *rate, 0);
        if (rateSymbol(*reply, "SUPPORTED_BAUD_RATE") != kFastestRate)
            return result("Supported baud rate mismatched " + rateForMessage(*reply, "SUPPORTED_BAUD_RATE"), 0);
        // The port number is taken before disconnect, which the reopening needs; by now the rate
        // passed setSymbol, and std::stoull turns its decimal text into the rate the port is
        // reopened at.
        const unsigned long port = it.port();
        it.disconnect();
        it.openPort(static_cast<long long>(port), std::stoull(*rate));
    }

    // This read runs at the new rate after a change, or is the whole command when no rate was
    // given.
    auto [status, reply] = ioCap(it, std::nullopt, Value());
    if (status != "OK") return result(status, 0);
    const std::optional<std::string> current = rateSymbol(*reply, "CURRENT_BAUD_RATE");
    // After a change the module must still report the requested rate when reached at that rate.
    if (rate && current != *rate) return result("Unable to configure baud rate " + *rate, 0);
    // Without a requested rate, a current code that has no symbol is reported with its code rather
    // than as a rate.
    if (!current)
        return result("Unknown baud rate (received " + rateForMessage(*reply, "CURRENT_BAUD_RATE") + ")", 0);
    if (rateSymbol(*reply, "SUPPORTED_BAUD_RATE") != kFastestRate)
        return result("Supported baud rate mismatched (expected 115200, received " +
                          rateForMessage(*reply, "SUPPORTED_BAUD_RATE") + ")",
                      0);
    // The current symbol is returned as a whole number, so "115200" gives 115200.
    return result("OK", std::stoll(*current));
}

Value health(ITLA& it) {
    // The address comes only from the environment setting; with none set the command refuses
    // before any exchange.
    const std::optional<unsigned> address = healthAddress();
    if (!address)
        throw UsageError(std::string("health() needs the address of the health status register, which has no "
                                     "built-in value: set the environment variable ") +
                         kHealthAddressVariable + " to it (0 to 255, decimal or with a 0x prefix).");
    // A plain read of that address; the status and reply are passed on unchanged as the result
    // pair.
    return result(it.transact(makeRegister(*address), false));
}

void addFieldRow(CommandTable& t, std::string name, unsigned address, FieldParams fields, std::string help) {
    // Every field parameter defaults to None, so a call without arguments leaves all fields absent
    // for fieldPattern.
    std::vector<ParamSpec> params = fieldParamSpecs(fields, Value());
    t.push_back({std::move(name), std::move(params), std::move(help),
                 [address, fields](ITLA& it, const Args& a) { return fieldPattern(it, address, fields, a); }});
}

void addStatusRow(CommandTable& t, std::string name, unsigned address, FieldParams fields, std::string help) {
    // Status rows differ from field rows in their default: each field is 0 rather than None.
    std::vector<ParamSpec> params = fieldParamSpecs(fields, Value(0));
    t.push_back({std::move(name), std::move(params), std::move(help),
                 [address, fields](ITLA& it, const Args& a) { return statusPattern(it, address, fields, a); }});
}

void addTriggerRow(CommandTable& t, std::string name, unsigned address, FieldParams fields, std::string help) {
    // Trigger rows take None defaults like field rows but hand the arguments to triggerPattern.
    std::vector<ParamSpec> params = fieldParamSpecs(fields, Value());
    t.push_back({std::move(name), std::move(params), std::move(help),
                 [address, fields](ITLA& it, const Args& a) { return triggerPattern(it, address, fields, a); }});
}

void addThresholdRow(CommandTable& t, std::string name, unsigned address, std::string help) {
    // dB100 defaults to None, which optionalDataWord gives as nullopt; a given value must lie in
    // -32768..65535, a negative one going out as its 16-bit two's complement.
    t.push_back({std::move(name), {optional("dB100")}, std::move(help),
                 [address](ITLA& it, const Args& a) { return wordPattern(it, address, optionalDataWord(a, 0)); }});
}

void addThresholdReadRow(CommandTable& t, std::string name, unsigned address, std::string help) {
    // These rows take no parameters and always hand wordPattern nullopt, so they can only read.
    t.push_back({std::move(name), {}, std::move(help),
                 [address](ITLA& it, const Args&) { return wordPattern(it, address, std::nullopt); }});
}

}  // namespace

void addConfigurationCommands(CommandTable& t) {
    addFieldRow(t, "genCfg", reg::GENCFG, {{"sdc", "SDC"}}, "Read/Write; Set/Get General Module Configuration");
    // module_select_no_reset defaults to true but only reaches the register when a rate is given.
    t.push_back({"ioCap", {optional("baudrate"), optional("module_select_no_reset", true)},
                 "Read/Write; Set/Get ioCap register (baudrate)",
                 [](ITLA& it, const Args& a) { return result(ioCap(it, rateText(a, 0), a[1])); }});
    // The fatal and warning status rows share XEL, CEL, MRL and CRL and differ only in their F- or
    // W-prefixed fields.
    addStatusRow(t, "statusF", reg::STATUSF,
                 lowerCaseParams({"XEL", "CEL", "MRL", "CRL", "FVSFL", "FFREQL", "FTHERML", "FPWRL"}),
                 "Read/Write; Get/Set status fatal");
    addStatusRow(t, "statusW", reg::STATUSW,
                 lowerCaseParams({"XEL", "CEL", "MRL", "CRL", "WVSFL", "WFREQL", "WTHERML", "WPWRL"}),
                 "Read/Write; Get/Set status warning");
    addThresholdRow(t, "fPowTh", reg::FPOWTH, "Read/Write; Set/Get fatal power threshold in dB*100");
    addThresholdRow(t, "wPowTh", reg::WPOWTH, "Read/Write; Set/Get warning power threshold in dB*100");
    addThresholdReadRow(t, "fFreqTh", reg::FFREQTH, "Read/Write; Get fatal frequency threshold in GHz*10");
    addThresholdReadRow(t, "wFreqTh", reg::WFREQTH, "Read/Write; Get warning frequency threshold in GHz*10");
    addThresholdReadRow(t, "fThermTh", reg::FTHERMTH, "Read/Write; Get fatal thermal threshold in degC*100");
    addThresholdReadRow(t, "wThermTh", reg::WTHERMTH, "Read/Write; Get warning thermal threshold in degC*100");
    addTriggerRow(t, "srqT", reg::SRQT,
                  lowerCaseParams({"DIS", "WVSFL", "WFREQL", "WTHERML", "WPWRL", "XEL", "CEL", "MRL", "CRL", "FVSFL",
                                   "FFREQL", "FTHERML", "FPWRL"}),
                  "Read/Write; Set/Get SRQ triggers");
    addTriggerRow(t, "fatalT", reg::FATALT,
                  lowerCaseParams({"WVSFL", "WFREQL", "WTHERML", "WPWRL", "MRL", "FVSFL", "FFREQL", "FTHERML", "FPWRL"}),
                  "Read/Write; Set/Get fatal triggers");
    addTriggerRow(t, "almT", reg::ALMT,
                  lowerCaseParams({"WVSF", "WFREQ", "WTHERM", "WPWR", "FVSF", "FFREQ", "FTHERM", "FPWR"}),
                  "Read/Write; Set/Get alarm triggers");
    addFieldRow(t, "resena", reg::RESENA, lowerCaseParams({"SENA", "SR", "MR"}), "Read/Write; Get/Set reset/enable");
    // The parameter names here are given one by one because the field names are not all upper
    // case.
    addTriggerRow(t, "mcb", reg::MCB,
                  {{"sdf", "SDF"},
                   {"adt", "ADT"},
                   {"autostart", "Autostart"},
                   {"murrastart", "Murrastart"},
                   {"ditherreduce", "Ditherreduce"},
                   {"firmomode", "Firmomode"}},
                  "Read/Write; Get/Set module configuration behavior");
    // The baudrate row passes the function itself; it changes the rate, reopens the port and reads
    // back, all under one lock.
    t.push_back({"baudrate", {optional("baudrate")},
                 "Read/Write; Compound command; Set/Get (integer) baud rate and reconnect with new baud rate, "
                 "return tuple (status_string, baud_rate)",
                 baudrate});
    t.push_back({"health", {}, "Read only; Get the health status (status_string, 16bit status report)",
                 [](ITLA& it, const Args&) { return health(it); }});
}

}  // namespace valdane
