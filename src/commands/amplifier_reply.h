#pragma once
// The amplifier's replies to its ":SYSTEM:" queries: "<label> <value> ..." for numbers and
// "<label> <text>;" for texts. A reply that lacks what the parse needs, or whose value is not a
// number, is a UsageError that quotes the command and what arrived.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace valdane {

// How long the amplifier is given to answer before its reply is read, and the most read of it.
inline constexpr std::chrono::milliseconds kAmplifierAnswerTime{500};
inline constexpr std::size_t kAmplifierReplyLimit = 4096;

// The text after the first blank, up to the next blank, as a whole or a real number.
long long parseAmplifierWhole(std::string_view command, std::string_view reply);
double parseAmplifierReal(std::string_view command, std::string_view reply);
// The text after the first blank, up to the first ";".
std::string parseAmplifierText(std::string_view command, std::string_view reply);

}  // namespace valdane
