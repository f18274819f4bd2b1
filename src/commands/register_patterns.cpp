/*
 * These are the shared bodies of register commands. Each builds a request register from an
 * optional data word, or from named field parameters, and sends it through transact. The write
 * flag comes from the arguments, and the status and reply are returned as a Value. The field
 * patterns differ only in when they write: fieldPattern on any given parameter, statusPattern on
 * any truthy one, and triggerPattern by merging the given fields into the register's current data.
 */
#include "commands/register_patterns.h"

#include <cctype>
#include <mutex>

#include "commands/arguments.h"

namespace valdane {

// Each parameter name is its field name in lower case, so "WF" becomes "wf".
FieldParams lowerCaseParams(const std::vector<std::string>& fields) {
    FieldParams out;
    for (const std::string& field : fields) {
        std::string param;
        // The unsigned char cast keeps tolower defined for negative char values.
        for (char c : field) param.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        out.push_back({param, field});
    }
    return out;
}

std::vector<ParamSpec> fieldParamSpecs(const FieldParams& fields, const Value& default_value) {
    std::vector<ParamSpec> out;
    for (const FieldParam& f : fields) out.push_back(optional(f.param, default_value));
    return out;
}

namespace {

bool anyGiven(const Args& args) {
    for (std::size_t i = 0; i < args.size(); ++i)
        if (args.given(i)) return true;
    return false;
}

bool anyTrue(const Args& args) {
    for (std::size_t i = 0; i < args.size(); ++i)
        if (truthy(args[i])) return true;
    return false;
}

// Builds the request: data, then the field of every given parameter in parameter order. Errors of
// use (a value too wide for its field, a real number) come from here, before anything is sent.
RegisterPtr withFields(unsigned address, long long data, const FieldParams& fields, const Args& args) {
    RegisterPtr reg = makeRegister(address, data);
    for (std::size_t i = 0; i < fields.size(); ++i) setFieldIfGiven(*reg, fields[i].field, args, i);
    return reg;
}

}  // namespace

Value fieldPattern(ITLA& itla, unsigned address, const FieldParams& fields, const Args& args) {
    RegisterPtr request = withFields(address, 0, fields, args);
    return result(itla.transact(request, anyGiven(args)));
}

Value statusPattern(ITLA& itla, unsigned address, const FieldParams& fields, const Args& args) {
    RegisterPtr request = withFields(address, 0, fields, args);
    return result(itla.transact(request, anyTrue(args)));
}

Value triggerPattern(ITLA& itla, unsigned address, const FieldParams& fields, const Args& args) {
    RegisterPtr request = withFields(address, 0, fields, args);
    // With no field given this is a plain read.
    if (!anyGiven(args)) return result(itla.transact(request, false));

    // The lock spans the read and the write, so no other transaction can change the register
    // between them.
    std::lock_guard hold(itla.linkLock());
    TransactionResult current = itla.transact(makeRegister(address), false);
    if (current.first != "OK") return result(current);
    // Fields that are not given keep the values just read.
    request = withFields(address, current.second->data(), fields, args);
    return result(itla.transact(request, true));
}

Value wordPattern(ITLA& itla, unsigned address, std::optional<long long> value) {
    auto [status, reply] = itla.transact(makeRegister(address, value.value_or(0)), value.has_value());
    // A failed transaction reports 0 rather than reading the reply's data.
    if (status != "OK") return result(status, 0);
    return result(status, static_cast<long long>(reply->data()));
}

long long converted(unsigned data, Conversion conversion) {
    return conversion == Conversion::Signed ? signedWord(data) : static_cast<long long>(data);
}

Value registerPattern(ITLA& itla, unsigned address, std::optional<long long> value, Conversion conversion) {
    auto [status, reply] = itla.transact(makeRegister(address, value.value_or(0)), value.has_value());
    // The reply data is converted whatever the status is.
    return result(status, converted(reply->data(), conversion));
}

}  // namespace valdane
