#pragma once
// The amplifier's replies to its ":SYSTEM:" queries: "<label> <value> ..." for numbers and
// "<label> <text>;" for texts. Amplifiers differ in their labels ("PWR", "PW", "POWER" for the
// power), so any label is taken, except an error reply ("ERR...") and a label known to answer
// another query (a "WL ..." reply to the power query is the late answer of a wavelength query).
// Those, and a reply that lacks what the parse needs or whose value is not a number, are
// UsageErrors that quote the command and what arrived.
#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace valdane {

// The most read of the amplifier's reply (the time it is given to answer is a link timing).
inline constexpr std::size_t kAmplifierReplyLimit = 4096;

// A query and the labels (upper case; empty: none) known to begin its answer. Only the labels of
// the other queries matter when a reply is judged: a label that none of them knows is taken.
struct AmplifierQuery {
    std::string_view command;
    std::array<std::string_view, 2> labels;
};
inline constexpr AmplifierQuery kWavelengthQuery{":SYSTEM:WAVELENGTH ?;", {"WL", "WAVELENGTH"}};
inline constexpr AmplifierQuery kPowerQuery{":SYSTEM:POWER ?;", {"PWR", "POWER"}};
inline constexpr AmplifierQuery kSerialQuery{":SYSTEM:CONFIG:SERIAL ?;", {"SN", "SERIAL"}};
inline constexpr AmplifierQuery kModelQuery{":SYSTEM:CONFIG:MODEL ?;", {"MODEL", ""}};
inline constexpr std::array<const AmplifierQuery*, 4> kAmplifierQueries{&kWavelengthQuery, &kPowerQuery,
                                                                        &kSerialQuery, &kModelQuery};

// The text after the first blank, up to the next blank, as a whole or a real number.
long long parseAmplifierWhole(const AmplifierQuery& query, std::string_view reply);
double parseAmplifierReal(const AmplifierQuery& query, std::string_view reply);
// The text after the first blank, up to the first ";".
std::string parseAmplifierText(const AmplifierQuery& query, std::string_view reply);

}  // namespace valdane
