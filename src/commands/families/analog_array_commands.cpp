// The analog array (AA) family: per-channel power and VOA settings behind the AnalogArray switch.
// A channel given to a VOA command is made current for that one transaction and then restored.
#include <cmath>
#include <mutex>

#include "base/errors.h"
#include "commands/arguments.h"
#include "commands/row_shapes.h"
#include "register_model/catalogue.h"

namespace valdane {

namespace {

constexpr unsigned kChannelPower = 0x70;
constexpr unsigned kVoaMode = 0x71;
constexpr unsigned kVoaAbsorptionTarget = 0x72;
constexpr unsigned kVoaPowerTarget = 0x73;
constexpr unsigned kPassthrough = 0x80;
constexpr double kHundredth = 0.01;

// The power target in hundredths of a dBm: below 0 the 16-bit two's complement of the hundredths,
// from 0 up rounded to the nearest hundredth. Below -327.68 dBm the hundredths do not fit 16 bits
// and would wrap round to a high positive target, so such a value is refused.
long long dbmCode(const Args& args, std::size_t i) {
    const double dbm = requiredReal(args, i);
    if (std::isnan(dbm)) throw ValueError("cannot convert float NaN to integer");
    const double code = dbm < 0 ? std::trunc(100.0 * (dbm + 655.36)) : std::trunc(100.0 * dbm + 0.5);
    if (dbm < -327.68 || code > 65535.0) throw ValueError(kExceedsLength);
    return static_cast<long long>(code);
}

// One VOA transaction: on the current channel without ch (parameter 0), else inside a temporary
// channel switch that holds the link lock across its four transactions. The status returned is the
// command's own when it is not OK, else the restore's, so that neither failure is hidden. When
// the current channel cannot be read, or the switch to ch is refused, the command's own
// transaction is not made (it would reach the wrong channel); that status comes back with None.
Value onChannel(ITLA& it, const Args& a, unsigned address, const DataFn& data_of, const Decode& decode) {
    const long long data = checkedWord(data_of(a));
    const bool write = a.given(1);
    if (!a.given(0)) return exchangeOnce(it, address, data, write, decode);

    const long long channel = wholeWord(a, 0);
    std::lock_guard hold(it.linkLock());
    const TransactionResult current = it.transact(makeRegister(reg::CHANNEL), false);
    if (!current.first.ok()) return result(current.first, Value());
    const auto restore = [&] { return it.transact(makeRegister(reg::CHANNEL, current.second->data()), true).first; };
    const TransactionStatus switch_status = it.transact(makeRegister(reg::CHANNEL, channel), true).first;
    if (!switch_status.ok()) {
        restore();
        return result(switch_status, Value());
    }
    auto [status, reply] = it.transact(makeRegister(address, data), write);
    const TransactionStatus restore_status = restore();
    return result(firstFailure({&status, &restore_status}), decode(reply));
}

void voaRow(Rows& rows, std::string name, std::string value_param, unsigned address, DataFn data, Decode decode,
            std::string help) {
    rows.add(std::move(name), {optional("ch"), optional(std::move(value_param))}, Category::ReadWrite,
             std::move(help), [address, data = std::move(data), decode = std::move(decode)](ITLA& it, const Args& a) {
                 return onChannel(it, a, address, data, decode);
             });
}

}  // namespace

void addAnalogArrayCommands(CommandTable& t) {
    using enum Category;
    Rows marked(t, Family::AnalogArray);
    Rows aa(t, Family::AnalogArray, Rows::kGated);

    marked.switchSetter("setAnalogArray", Family::AnalogArray,
                        "Write only; Set status for support of Analog Array. By default False");
    aa.add("AAPower", {optional("ch")}, ReadOnly,
           "Read only; Get power of particular channel (dBm). Reads active channel if no channel entered. Analog Array",
           [](ITLA& it, const Args& a) {
               return exchangeOnce(it, a.given(0) ? kChannelPower : reg::OOP, argument(0)(a), false,
                                   scaledSignedData(kHundredth));
           });
    voaRow(aa, "AAVOAMode", "mode", kVoaMode, argument(1), unsignedData,
           "Read/Write; Get/Set VOA Mode (0 for constant absorption or 1 for constant power). If channel is not given "
           "use current channel. Analog Array");
    voaRow(aa, "AAVOAAbsTarget", "dB", kVoaAbsorptionTarget, argument(1, scaled(100.0)), scaledData(kHundredth),
           "Read/Write; Get/Set VOA Absorption Target (0.01dB). If channel is not given use current channel. Analog "
           "Array");
    voaRow(aa, "AAVOAPowerTarget", "dBm", kVoaPowerTarget, argument(1, dbmCode), scaledSignedData(kHundredth),
           "Read/Write; Get/Set VOA Power Target (0.01dBm). If channel is not given use current channel. Analog Array");
    aa.exchange("AAPassthrough", {optional("array", 0)}, kPassthrough, always, argument(0), wholeRecord, WriteOnly,
                "Write only; Set direct communication with array. Analog Array");
}

}  // namespace valdane
