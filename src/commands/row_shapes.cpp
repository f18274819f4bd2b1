/*
 * Builds the rows of the command table from a few shared shapes. Encoders turn a given argument
 * into a checked data word, and decoders turn the reply register into the value returned beside
 * the status. The Rows builder wraps each shape in a closure that runs one or two transactions
 * when the command is called. Every row passes through add, which for a gated builder first checks
 * the family's switch. The field, status and trigger shapes build their request through
 * withFields, so argument errors are raised before any frame goes out.
 */
#include "commands/row_shapes.h"

#include <cctype>
#include <cmath>
#include <mutex>

#include "base/errors.h"
#include "commands/families/aea_read.h"
#include "commands/arguments.h"

namespace valdane {

namespace {

// The data word may take values from the signed 16-bit low end to the unsigned 16-bit high end, so
// -1 and 65535 both fit. -32769 and 65536 raise the width error in checkedWord and in scaled.
constexpr long long kLowestWord = -32768, kHighestWord = 65535;

// True when at least one argument was passed explicitly. An empty argument list gives false, so
// fieldPattern and triggerPattern then read.
bool anyGiven(const Args& args) {
    for (std::size_t i = 0; i < args.size(); ++i)
        if (args.given(i)) return true;
    return false;
}

// Unlike anyGiven, this looks at each value's truth, so a status command called with every
// parameter at its default 0 stays a read.
bool anyTrue(const Args& args) {
    for (std::size_t i = 0; i < args.size(); ++i)
        if (truthy(args[i])) return true;
    return false;
}

// Makes one optional parameter per field, in field order, so parameter index i lines up with
// fields[i] in withFields.
std::vector<ParamSpec> fieldParamSpecs(const FieldParams& fields, const Value& default_value) {
    std::vector<ParamSpec> out;
    for (const FieldParam& f : fields) out.push_back(optional(f.param, default_value));
    return out;
}

// Builds the request: data, then the field of every given parameter in parameter order. Errors of
// use (a value too wide for its field, a real number) come from here, before anything is sent.
RegisterPtr withFields(unsigned address, long long data, const FieldParams& fields, const Args& args) {
    RegisterPtr reg = makeRegister(address, data);
    // The field at index i takes the argument at the same position. Fields whose argument was not
    // given keep their bits of data.
    for (std::size_t i = 0; i < fields.size(); ++i) setFieldIfGiven(*reg, fields[i].field, args, i);
    return reg;
}

// Field command: data 0 with the field of every given parameter set; a write when any is given.
Value fieldPattern(ITLA& itla, unsigned address, const FieldParams& fields, const Args& args) {
    // The base data is 0, so on a write every field not given goes out as 0 rather than keeping
    // the register's current bits.
    return result(itla.transact(withFields(address, 0, fields, args), anyGiven(args)));
}

// Status command: every field set from its parameter; a write when any parameter is true.
Value statusPattern(ITLA& itla, unsigned address, const FieldParams& fields, const Args& args) {
    return result(itla.transact(withFields(address, 0, fields, args), anyTrue(args)));
}

// Trigger command: with any parameter given, reads the register and writes it back with the given
// fields changed, holding the link lock across both so that no other exchange falls between. A
// read that fails ends it with that read's pair. Without parameters a single read with data 0.
Value triggerPattern(ITLA& itla, unsigned address, const FieldParams& fields, const Args& args) {
    // The request is built before any exchange, so a bad argument throws before the lock is taken.
    // On the path without arguments this is also the request that is sent.
    RegisterPtr request = withFields(address, 0, fields, args);
    if (!anyGiven(args)) return result(itla.transact(request, false));

    // Held until the function returns, covering the read, the rebuild of the request and the
    // write.
    std::lock_guard hold(itla.linkLock());
    // This read sends data 0. Only its reply data is used, as the base on which the given fields
    // are laid.
    TransactionResult current = itla.transact(makeRegister(address), false);
    if (!current.first.ok()) return result(current);
    // The given fields are laid over the data just read, so fields not given keep the register's
    // current value. In fieldPattern they would become 0.
    request = withFields(address, current.second->data(), fields, args);
    return result(itla.transact(request, true));
}

// Threshold word: (status, data unsigned) for "OK", else (status, 0).
Value thresholdPattern(ITLA& itla, unsigned address, std::optional<long long> value) {
    // A value makes the exchange a write with that value as its data. Without one, the exchange is
    // a read with data 0.
    auto [status, reply] = itla.transact(makeRegister(address, value.value_or(0)), value.has_value());
    // On any status other than OK the reply data is replaced with 0, so the caller never gets data
    // from an exchange that did not succeed.
    if (!status.ok()) return result(status, 0);
    return result(status, static_cast<long long>(reply->data()));
}

}  // namespace

// --- encoders -----------------------------------------------------------------------------------

long long checkedWord(long long data) {
    // Both ends are inclusive: -32768 and 65535 pass, while -32769 and 65536 throw.
    if (data < kLowestWord || data > kHighestWord) throw ValueError(kExceedsLength);
    return data;
}

long long wholeWord(const Args& args, std::size_t i) {
    if (!args.given(i)) return requiredInt(args, i);  // the error for a missing number
    return *optionalDataWord(args, i);
}

long long truncatedWord(const Args& args, std::size_t i) {
    if (!args.given(i)) return requiredInt(args, i);  // the error for a missing number
    return *optionalTruncatedWord(args, i);
}

// Saturates instead of throwing. With clamped(0, 100), 150 is sent as 100 and -5 as 0.
Encode clamped(long long lowest, long long highest) {
    return [lowest, highest](const Args& args, std::size_t i) {
        const long long v = requiredInt(args, i);
        return v < lowest ? lowest : v > highest ? highest : v;
    };
}

// The offset is subtracted first, then the result is multiplied. With scaled(100), 1.239 becomes
// 123.9, which is cut to 123, and -0.019 becomes -1.9, which is cut to -1.
Encode scaled(double factor, double offset) {
    return [factor, offset](const Args& args, std::size_t i) {
        const double value = (requiredReal(args, i) - offset) * factor;
        // NaN is tested first because every comparison with NaN is false, so it would slip past
        // the range check below. Infinities fail that check instead.
        if (std::isnan(value)) throw ValueError("cannot convert float NaN to integer");
        const double whole = std::trunc(value);
        // The range is checked on the truncated value, so 65535.9 truncates to 65535 and passes.
        if (whole < static_cast<double>(kLowestWord) || whole > static_cast<double>(kHighestWord))
            throw ValueError(kExceedsLength);
        return static_cast<long long>(whole);
    };
}

// An absent argument gives data 0 without calling encode, so an encoder used through argument only
// ever sees given arguments.
DataFn argument(std::size_t i, Encode encode) {
    return [i, encode = std::move(encode)](const Args& args) { return args.given(i) ? encode(args, i) : 0LL; };
}

DataFn constant(long long data) {
    return [data](const Args&) { return data; };
}

// --- decoders -----------------------------------------------------------------------------------

Value unsignedData(const RegisterPtr& reply) { return static_cast<long long>(reply->data()); }
Value signedData(const RegisterPtr& reply) { return signedWord(reply->data()); }
Value wholeRecord(const RegisterPtr& reply) { return reply; }

// Multiplies in double precision: scaledData(0.01) turns data 1234 into 12.34.
Decode scaledData(double factor) {
    return [factor](const RegisterPtr& reply) { return Value(static_cast<double>(reply->data()) * factor); };
}

Decode scaledSignedData(double factor) {
    return [factor](const RegisterPtr& reply) { return Value(static_cast<double>(signedWord(reply->data())) * factor); };
}

// Each byte is lowered through unsigned char, which keeps std::tolower defined for bytes above
// 127. The field name itself is kept as given.
FieldParams lowerCaseParams(const std::vector<std::string>& fields) {
    FieldParams out;
    for (const std::string& field : fields) {
        std::string param;
        for (char c : field) param.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        out.push_back({param, field});
    }
    return out;
}

Value exchangeOnce(ITLA& itla, unsigned address, long long data, bool write, const Decode& decode) {
    auto [status, reply] = itla.transact(makeRegister(address, checkedWord(data)), write);
    return result(status, decode(reply));
}

// --- rows ---------------------------------------------------------------------------------------

Rows::Rows(CommandTable& table, Family family, bool gated) : table_(table), family_(family), gated_(gated) {}

// Rows are appended in call order, and measured relies on that order.
void Rows::add(std::string name, std::vector<ParamSpec> params, Category category, std::string help, CommandFn run) {
    if (gated_) {
        // The family is copied into the wrapper when the row is built. The gate text is returned
        // before inner runs, so the arguments are never examined while the family is off.
        run = [family = family_, inner = std::move(run)](CommandContext& it, const Args& a) -> Value {
            if (!familyOn(it, family)) return Value(familyRow(family)->gate_text);
            return inner(it, a);
        };
    }
    table_.push_back({std::move(name), std::move(params), category, family_, std::move(help), std::move(run), true});
}

// Changes table_.back(), so it must be called right after the row it describes. Calling it on an
// empty table is undefined behaviour.
void Rows::measured(Measure measure) { table_.back().measure = measure; }

void Rows::exchange(std::string name, std::vector<ParamSpec> params, unsigned address, WriteWhen write, DataFn data,
                    Decode decode, Category category, std::string help) {
    add(std::move(name), std::move(params), category, std::move(help),
        [address, write, data = std::move(data), decode = std::move(decode)](ITLA& it, const Args& a) {
            // The data word and the write flag are computed afresh from the arguments at each
            // call.
            return exchangeOnce(it, address, data(a), write(a), decode);
        });
}

void Rows::word(std::string name, std::optional<std::string> param, unsigned address, Decode decode,
                Category category, std::string help, Encode encode) {
    // Without a parameter the row takes no arguments, never writes and always sends data 0, and
    // encode goes unused.
    if (!param) {
        exchange(std::move(name), {}, address, never, constant(0), std::move(decode), category, std::move(help));
        return;
    }
    // Parameter 0 both decides the write and supplies the data, so a call without it is a read
    // with data 0.
    exchange(std::move(name), {optional(*param)}, address, whenGiven(0), argument(0, std::move(encode)),
             std::move(decode), category, std::move(help));
}

void Rows::query(std::string name, std::string param, unsigned address, Category category, std::string help) {
    // The parameter goes out as data through wholeWord but never makes the exchange a write. The
    // reply is decoded as signed.
    exchange(std::move(name), {optional(std::move(param))}, address, never, argument(0), signedData, category,
             std::move(help));
}

void Rows::read(std::string name, unsigned address, Category category, std::string help) {
    // Returns the transaction's pair as result builds it, with no decoder.
    add(std::move(name), {}, category, std::move(help),
        [address](ITLA& it, const Args&) { return result(it.transact(makeRegister(address), false)); });
}

void Rows::field(std::string name, unsigned address, FieldParams fields, Category category, std::string help) {
    // The default is Value() here and in trigger, but Value(0) in status. field and trigger test
    // whether a parameter is present, while status tests its truth.
    std::vector<ParamSpec> params = fieldParamSpecs(fields, Value());
    add(std::move(name), std::move(params), category, std::move(help),
        [address, fields](ITLA& it, const Args& a) { return fieldPattern(it, address, fields, a); });
}

void Rows::status(std::string name, unsigned address, FieldParams fields, Category category, std::string help) {
    std::vector<ParamSpec> params = fieldParamSpecs(fields, Value(0));
    add(std::move(name), std::move(params), category, std::move(help),
        [address, fields](ITLA& it, const Args& a) { return statusPattern(it, address, fields, a); });
}

void Rows::trigger(std::string name, unsigned address, FieldParams fields, Category category, std::string help) {
    std::vector<ParamSpec> params = fieldParamSpecs(fields, Value());
    add(std::move(name), std::move(params), category, std::move(help),
        [address, fields](ITLA& it, const Args& a) { return triggerPattern(it, address, fields, a); });
}

void Rows::threshold(std::string name, std::optional<std::string> param, unsigned address, Category category,
                     std::string help) {
    // With no parameter the list stays empty. The size check in the lambda then passes nullopt,
    // which makes the exchange a read.
    std::vector<ParamSpec> params;
    if (param) params.push_back(optional(*param));
    add(std::move(name), std::move(params), category, std::move(help), [address](ITLA& it, const Args& a) {
        return thresholdPattern(it, address, a.size() > 0 ? optionalDataWord(a, 0) : std::nullopt);
    });
}

void Rows::switchSetter(std::string name, Family which, std::string help) {
    // Sends nothing: a[0] is stored as passed, and the command returns an empty Value.
    add(std::move(name), {required("value")}, Category::WriteOnly, std::move(help),
        [which](CommandContext& it, const Args& a) {
            it.setFamilySwitch(which, a[0]);
            return Value();
        });
}

// Both extended rows take no arguments and hand the address to the extended-address readers.
void Rows::extendedString(std::string name, unsigned address, std::string help) {
    add(std::move(name), {}, Category::ReadOnly, std::move(help),
        [address](ITLA& it, const Args&) { return aeaString(it, address); });
}

void Rows::extendedList(std::string name, unsigned address, std::string help) {
    add(std::move(name), {}, Category::ReadOnly, std::move(help),
        [address](ITLA& it, const Args&) { return aeaList(it, address); });
}

}  // namespace valdane
