// Frequency, channel and power commands.
#include "commands/arguments.h"
#include "commands/frequency_parts.h"
#include "commands/register_patterns.h"
#include "register_model/catalogue.h"
#include "register_model/errors.h"

namespace valdane {

namespace {

// The largest channel the CHANNELH:CHANNEL pair can hold. CHANNEL holds the low 16 bits and
// CHANNELH the high 16 bits. channel() refuses anything above this before it writes either half.
constexpr long long kLargestChannel = 0xFFFFFFFFLL;  // CHANNELH:CHANNEL

// A register word command: the parameter (if any) is the data; real numbers are refused, or, with
// truncate, cut toward zero.
void addWordRow(CommandTable& t, std::string name, unsigned address, std::optional<std::string> param,
                Conversion conversion, std::string help, bool truncate = false) {
    std::vector<ParamSpec> params;
    if (param) params.push_back(optional(*param));
    t.push_back({std::move(name), std::move(params), std::move(help),
                 [address, conversion, truncate](ITLA& it, const Args& a) {
                     std::optional<long long> value;
                     // An empty value makes registerPattern read the register; a present value is
                     // written. With truncate set, a real argument is cut toward zero instead of
                     // being refused, so the fcf1 to fcf3 rows accept it.
                     if (a.size() > 0) value = truncate ? optionalTruncatedWord(a, 0) : optionalDataWord(a, 0);
                     return registerPattern(it, address, value, conversion);
                 }});
}

// The -1 beside the text marks the value as unusable. The same -1 is returned for a failed read of
// a channel half.
Value inconsistentName(const std::string& expected, const Register& reply) {
    return result("Inconsistent register name (expected " + expected + ", received " + reply.name() + ")", -1);
}

// channel1 / channel2: one half of the channel number.
Value channelHalf(ITLA& it, unsigned address, const std::string& name, std::optional<long long> channel) {
    // The write flag follows whether a channel was given, so a read sends data 0.
    auto [status, reply] = it.transact(makeRegister(address, channel.value_or(0)), channel.has_value());
    // Reads and writes are checked differently. A read fails on a non-OK status but does not check
    // the reply's name. A write checks that the reply names the expected register, but its status
    // passes through unchecked.
    if (!channel) {
        if (status != "OK") return result(status, -1);
    } else if (reply->name() != name) {
        return inconsistentName(name, *reply);
    }
    return result(status, static_cast<long long>(reply->data()));
}

Value channel(ITLA& it, const Args& a) {
    const std::optional<long long> channel = optionalInt(a, 0);
    if (!channel) {
        // The low half is read first, and its failure ends the read with -1.
        auto [status, low] = it.transact(makeRegister(reg::CHANNEL), false);
        if (status != "OK") return result(status, -1);
        auto [high_status, high] = it.transact(makeRegister(reg::CHANNELH), false);
        // A failed CHANNELH read counts as 0, so the low half alone is reported. For example, a
        // low half of 100 with a failed high read gives 100.
        const long long high_part = high_status == "OK" ? high->data() : 0;
        // Worked example: a low half of 4660 (0x1234) and a high half of 2 give 4660 + 2 × 65536 =
        // 135732.
        return result(status, static_cast<long long>(low->data()) + 65536 * high_part);
    }
    // Refused before the first write, so that a bad number never leaves half a channel behind.
    if (*channel > kLargestChannel) throw ValueError(kExceedsLength);
    if (*channel < 0) throw ValueError("A channel number cannot be negative; give 1 or more.");
    // Worked example: channel 70000 (0x11170) writes 0x1170 (4464) here and 1 to CHANNELH.
    auto [status, low] = it.transact(makeRegister(reg::CHANNEL, *channel & 0xFFFF), true);
    // A mismatched reply name returns before CHANNELH is written. The status of the high write is
    // never checked, and the result carries the low write's status.
    if (low->name() != "CHANNEL") return inconsistentName("CHANNEL", *low);
    auto high = it.transact(makeRegister(reg::CHANNELH, *channel >> 16), true).second;
    return result(status, static_cast<long long>(low->data()) + 65536LL * high->data());
}

Value fcf(ITLA& it, const Args& a) {
    if (const std::optional<double> frequency = optionalReal(a, 0)) {
        // Every part is checked before the first write.
        const FrequencyParts parts = splitFrequency(*frequency);
        // The parts are written MHz first and THz last. Only the FCF1 status is checked, and a
        // failure there returns that status with 0.
        it.transact(makeRegister(reg::FCF3, parts.mhz), true);
        it.transact(makeRegister(reg::FCF2, parts.ghz10), true);
        const std::string status = it.transact(makeRegister(reg::FCF1, parts.thz), true).first;
        if (status != "OK") return result(status, 0);
    }
    // Both reads and successful writes end with reading the frequency back from the three
    // registers.
    return readFrequency(it, reg::FCF1, reg::FCF2, reg::FCF3);
}

void addFrequencyRow(CommandTable& t, std::string name, unsigned thz, unsigned ghz10, unsigned mhz,
                     std::string help) {
    // Read-only compound rows take no parameters and combine three registers into one frequency.
    t.push_back({std::move(name), {}, std::move(help),
                 [thz, ghz10, mhz](ITLA& it, const Args&) { return readFrequency(it, thz, ghz10, mhz); }});
}

}  // namespace

// Rows are added in table order here; the help index sorts them by name itself.
void addFrequencyCommands(CommandTable& t) {
    using enum Conversion;
    t.push_back({"channel", {optional("channel")}, "Read/Write; Compound command; Set/Get channel1 and channel2",
                 channel});
    t.push_back({"channel1", {optional("channel")}, "Read/Write; Set/Get lower 2 bytes of channel",
                 [](ITLA& it, const Args& a) { return channelHalf(it, reg::CHANNEL, "CHANNEL", optionalDataWord(a, 0)); }});
    t.push_back({"channel2", {optional("channel")}, "Read/Write; Set/Get upper 2 bytes of channel (MSA1.3)",
                 [](ITLA& it, const Args& a) {
                     return channelHalf(it, reg::CHANNELH, "CHANNELH", optionalDataWord(a, 0));
                 }});
    // Signed rows turn the reply's 16-bit data into a signed number; Unsigned rows return it as
    // received.
    addWordRow(t, "pwr", reg::PWR, "power", Signed, "Read/Write; Get/Set power set point in dBm*100");
    addWordRow(t, "grid", reg::GRID, "frequency", Signed, "Read/Write; Get/Set grid spacing in GHz*10");
    addWordRow(t, "grid2", reg::GRID2, "frequency", Signed, "Read/Write; Get/Set grid2 spacing in MHz (MSA1.3)");
    t.push_back({"fcf", {optional("frequency")},
                 "Read/Write; Compound command; Get/Set first channel frequency in THz (fcf1, fcf2, fcf3)", fcf});
    addWordRow(t, "fcf1", reg::FCF1, "fTHz", Unsigned, "Read/Write; Get/Set first channel frequency THz portion",
               true);
    addWordRow(t, "fcf2", reg::FCF2, "fGHz10", Unsigned,
               "Read/Write; Get/Set first channel frequency 100MHz portion", true);
    addWordRow(t, "fcf3", reg::FCF3, "MHz", Unsigned, "Read/Write; Get/Set first channel frequency MHz portion",
               true);
    addFrequencyRow(t, "lf", reg::LF1, reg::LF2, reg::LF3,
                    "Read only; Compound command; Get channel frequency in THz (lf1, lf2, lf3)");
    addFrequencyRow(t, "lfl", reg::LFL1, reg::LFL2, reg::LFL3,
                    "Read only; Compound command; Get laser first frequency in THz (lfl1, lfl2, lfl3)");
    addFrequencyRow(t, "lfh", reg::LFH1, reg::LFH2, reg::LFH3,
                    "Read only; Compound command; Get laser last frequency in THz in THz (lfh1, lfh2, lfh3)");
    addWordRow(t, "oop", reg::OOP, std::nullopt, Signed, "Read only; Get optical output power in dBm*100");
    addWordRow(t, "ctemp", reg::CTEMP, std::nullopt, Signed, "Read only; Get current temperature in degreeC*100");
    addWordRow(t, "ftfR", reg::FTFR, std::nullopt, Signed, "Read only; Get maximum range for FTF (MHz)");
    addWordRow(t, "opsl", reg::OPSL, std::nullopt, Signed, "Read only; Get minimum power setting in dBm*100");
    addWordRow(t, "opsh", reg::OPSH, std::nullopt, Signed, "Read only; Get maximum power setting in dBm*100");
    addWordRow(t, "lgrid", reg::LGRID, std::nullopt, Unsigned,
               "Read only; Get laser minimum supported grid spacing in GHz*10");
    addWordRow(t, "lgrid2", reg::LGRID2, std::nullopt, Unsigned,
               "Read only; Get laser minimum supported grid spacing, MHz portion");
    // Each parameter maps to a register field: wf to WF and de to DE. Giving either one writes
    // DITHERE, and giving neither reads it.
    const FieldParams dither_enable = {{"wf", "WF"}, {"de", "DE"}};
    t.push_back({"ditherE", fieldParamSpecs(dither_enable, Value()), "Read/Write; Get/Set dither enable",
                 [dither_enable](ITLA& it, const Args& a) { return fieldPattern(it, reg::DITHERE, dither_enable, a); }});
    addWordRow(t, "ditherR", reg::DITHERR, "rate", Unsigned, "Read/Write; Get/Set dither rate in KHz");
    addWordRow(t, "ditherF", reg::DITHERF, "width", Unsigned, "Read/Write; Get/Set dither width in GHz * 10");
    addWordRow(t, "ditherA", reg::DITHERA, "gain", Unsigned, "Read/Write; Get/Set dither gain in percent");
    addWordRow(t, "fAgeTh", reg::FAGETH, "threshold", Unsigned,
               "Read/Write; Get/Set fatal laser age threshold in percentage");
    addWordRow(t, "wAgeTh", reg::WAGETH, "threshold", Unsigned,
               "Read/Write; Get/Set warning laser age threshold in percentage");
    addWordRow(t, "age", reg::AGE, std::nullopt, Unsigned, "Read only; Get laser age in percentage");
    addWordRow(t, "ftf", reg::FTF, "MHz", Signed, "Read/Write; Get/Set the fine tune frequency in MHz");
}

}  // namespace valdane
