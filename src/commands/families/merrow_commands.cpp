// The Merrow locked-laser family behind the Merrow switch. Every command is a read frame whose
// data tells the module what to do.
#include "commands/arguments.h"
#include "commands/row_shapes.h"
#include "register_model/catalogue.h"

namespace valdane {

namespace {

// The register address used by MerrowRMSValue, whose read frame carries the longterm argument as
// data.
constexpr unsigned kRmsError = 0x96;
// The lockstate and PZT rows send these words as the data of read frames to DEBUG.
constexpr long long kLockstate = 0x9000;
constexpr long long kPztSignal = 0x9001;
// The base of the feedback word; setFeedback adds the value to it.
constexpr long long kFeedback = 0xE000;
constexpr long long kLowestFeedback = 1, kHighestFeedback = 4095;

Value setFeedback(ITLA& it, const Args& a) {
    const long long value = requiredInt(a, 0);
    // An out-of-range value gives a text answer, not an exception, and nothing is sent. For
    // example, 50 sends 0xE000 + 50 = 0xE032.
    if (value < kLowestFeedback || value > kHighestFeedback) return Value("Invalid range for value");
    // A read frame (write is false) whose data carries the setting.
    return exchangeOnce(it, reg::DEBUG, kFeedback + value, false, wholeRecord);
}

}  // namespace

void addMerrowCommands(CommandTable& t) {
    using enum Category;
    // There is no plain builder here. setMerrow goes through marked, so it is listed under the
    // family but never gated, while every other row is gated.
    Rows marked(t, Family::Merrow);
    Rows merrow(t, Family::Merrow, Rows::kGated);

    marked.switchSetter("setMerrow", Family::Merrow, "Write only; Set status for support Merrow. By default False");
    merrow.exchange("MerrowRMSValue", {optional("longterm", false)}, kRmsError, never, argument(0), wholeRecord,
                    ReadOnly, "Read only; Read RMS error value. Merrow");
    merrow.exchange("MerrowLockstate", {}, reg::DEBUG, never, constant(kLockstate), wholeRecord, ReadOnly,
                    "Read only; Read lockstate. Merrow");
    merrow.exchange("MerrowPZTsignal", {}, reg::DEBUG, never, constant(kPztSignal), wholeRecord, ReadOnly,
                    "Read only; Read signal to PZT. Merrow");
    merrow.exchange("MerrowLocksignal", {}, reg::ADC_INPUT, never, constant(0), wholeRecord, ReadOnly,
                    "Read only; Read signal from photodiode. Merrow");
    merrow.exchange("MerrowOutputsignal", {}, reg::DAC_OUTPUT, never, constant(0), wholeRecord, ReadOnly,
                    "Read only; Read signal from analog output. Merrow");
    // The value defaults to 50 when it is not given.
    merrow.add("MerrowOSetfeedback", {optional("value", 50)}, ReadOnly, "Read only; Set control strength. Merrow",
               setFeedback);
}

}  // namespace valdane
