#pragma once
// The shapes that rows of the command table share, so that a family file reads like its table.
//
//   word      read or write: the parameter, when given, is written as the data word; absent, a read
//             with data 0. Returns (status, received data word decoded), whatever the status.
//             Without a parameter (a read-only row, signedData for signed values) it is a
//             plain read.
//   query     a read that carries a value: the parameter travels as the data of a read frame, never a write.
//             Returns (status, received data word signed).
//   exchange  one transaction with any data, write condition and decoding: the accessory rows.
//   read      one read with data 0, returning the transaction's pair unchanged.
//   field, status, trigger   registers whose fields are set from parameters of the same names.
//   threshold (status, data unsigned) for "OK", else (status, 0).
//   extendedString, extendedList   the extended-address reads.
//   switchSetter  stores its one parameter in a switch of the command object.
// A builder made for a family marks its rows with it; a gated one also makes them answer the
// family's gate text, without building a record or looking at the arguments, while the family's
// switch is off.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.h"

namespace valdane {

// --- how a given argument becomes the data word sent ------------------------------------------
// Each refuses what the register cannot carry, with the width error, before anything is sent.
using Encode = std::function<long long(const Args&, std::size_t)>;
// A whole number from -32768 to 65535 (a negative one goes out as its 16-bit two's complement).
long long wholeWord(const Args& args, std::size_t i);
// A whole or real number, a real one cut toward zero first.
long long truncatedWord(const Args& args, std::size_t i);
// A whole number limited to lowest..highest.
Encode clamped(long long lowest, long long highest);
// trunc((x - offset) * factor) of a whole or real number, computed in double precision.
Encode scaled(double factor, double offset = 0.0);
// A data word computed by a command from its arguments, checked as wholeWord checks a given one.
long long checkedWord(long long data);

// --- how the reply becomes the value beside the status ----------------------------------------
using Decode = std::function<Value(const RegisterPtr&)>;
Value unsignedData(const RegisterPtr& reply);
Value signedData(const RegisterPtr& reply);
Value wholeRecord(const RegisterPtr& reply);
// The data word times factor, as a real number (unsigned or two's complement data).
Decode scaledData(double factor);
Decode scaledSignedData(double factor);

// --- when an exchange is a write ---------------------------------------------------------------
struct WriteWhen {
    enum Kind { Never, Always, Given, Truthy } kind;
    std::size_t param = 0;  // Given, True: the parameter whose presence or truth makes it a write
    bool operator()(const Args& args) const {
        return kind == Always || (kind == Given && args.given(param)) || (kind == Truthy && truthy(args[param]));
    }
};
inline constexpr WriteWhen never{WriteWhen::Never};
inline constexpr WriteWhen always{WriteWhen::Always};
inline constexpr WriteWhen whenGiven(std::size_t param) { return {WriteWhen::Given, param}; }
inline constexpr WriteWhen whenTrue(std::size_t param) { return {WriteWhen::Truthy, param}; }

// The data word of an exchange, computed from the arguments.
using DataFn = std::function<long long(const Args&)>;
// Parameter i through encode when given, else 0.
DataFn argument(std::size_t i, Encode encode = wholeWord);
// A fixed data word.
DataFn constant(long long data);

// A command parameter and the register field it sets.
struct FieldParam {
    std::string param;
    std::string field;
};
using FieldParams = std::vector<FieldParam>;
// Parameters named after the fields in lower case ("XEL" -> xel).
FieldParams lowerCaseParams(const std::vector<std::string>& fields);

// One transaction on the register: data and write flag from the arguments, (status, decoded reply).
Value exchangeOnce(ITLA& itla, unsigned address, long long data, bool write, const Decode& decode);

class Rows {
public:
    static constexpr bool kGated = true;

    explicit Rows(CommandTable& table, Family family = Family::None, bool gated = false);

    // Any row: its own implementation.
    void add(std::string name, std::vector<ParamSpec> params, Category category, std::string help, CommandFn run);

    void exchange(std::string name, std::vector<ParamSpec> params, unsigned address, WriteWhen write, DataFn data,
                  Decode decode, Category category, std::string help);
    // param: the parameter's name, or nullopt for a command without one.
    void word(std::string name, std::optional<std::string> param, unsigned address, Decode decode, Category category,
              std::string help, Encode encode = wholeWord);
    void query(std::string name, std::string param, unsigned address, Category category, std::string help);
    void read(std::string name, unsigned address, Category category, std::string help);

    void field(std::string name, unsigned address, FieldParams fields, Category category, std::string help);
    void status(std::string name, unsigned address, FieldParams fields, Category category, std::string help);
    void trigger(std::string name, unsigned address, FieldParams fields, Category category, std::string help);
    // With a parameter ("dB100") a write when given; without one a read.
    void threshold(std::string name, std::optional<std::string> param, unsigned address, Category category,
                   std::string help);

    // setX(value): stores value, unchanged, in the command object's switch; sends nothing.
    void switchSetter(std::string name, Family which, std::string help);

    void extendedString(std::string name, unsigned address, std::string help);
    void extendedList(std::string name, unsigned address, std::string help);

    // The unit, scale and resolution of what the row added last reads (see Measure).
    void measured(Measure measure);

private:
    CommandTable& table_;
    Family family_;
    bool gated_;
};

}  // namespace valdane
