// The integrated receiver (ICR) family: register commands behind the ICR switch, the switch
// itself and the connection that turns it on.
#include <cmath>

#include "base/errors.h"
#include "commands/arguments.h"
#include "commands/row_shapes.h"
#include "register_model/catalogue.h"

namespace valdane {

namespace {

// 3.3 V is split into 256 steps. channelAndVolts encodes volts with this scale and the volts
// decoder divides back, so a value reads in the unit it was written in.
constexpr double kFullScaleVolts = 3.3;
constexpr double kVoltSteps = 256.0;

// A whole number with only the bits of mask kept (a negative one as its two's complement).
Encode masked(long long mask) {
    // For example, masked(15) keeps 2 of 18 and turns -1 into 15.
    return [mask](const Args& args, std::size_t i) { return requiredInt(args, i) & mask; };
}

// The channel in the top four bits of the data word.
long long channelBits(const Args& args, std::size_t i) { return (requiredInt(args, i) & 15) << 12; }

// (channel bits) + the volts code trunc(256 * volts / 3.3); without volts only the channel bits.
long long channelAndVolts(const Args& a) {
    // The channel goes into bits 12 to 15 first; for example, channel 2 gives 0x2000.
    long long data = argument(0, channelBits)(a);
    if (a.given(1)) {
        // For example, 1 V gives trunc(256 / 3.3) = 77, so channel 2 with 1 V sends 0x2000 + 77 =
        // 8269.
        const double code = std::trunc(kVoltSteps * requiredReal(a, 1) / kFullScaleVolts);
        // Written as a negated test so that a NaN code fails too.
        if (!(std::fabs(code) <= 65535.0)) throw ValueError(kExceedsLength);
        data += static_cast<long long>(code);
    }
    return data;
}

// Connects like connect(), then turns the ICR switch on only when the first item of the outcome is
// a positive whole number.
Value connectIcr(CommandContext& it, const Args& a) {
    Value outcome = it.connect(portDesignation(a[0]), baudRate(a[1]));
    const Value& rate = outcome.as<TupleValue>().items.at(0);
    if (rate.is<long long>() && rate.as<long long>() > 0) {
        it.print("Connection made; enabling ICR commands");
        it.setFamilySwitch(Family::ICR, Value(1));
    } else {
        it.print("No connection; ICR commands are not enabled.");
    }
    return outcome;
}

}  // namespace

// Three builders: rows for commands of no family, marked for ICR commands listed under the family,
// and icr for commands that are also gated by the switch.
void addIcrCommands(CommandTable& t) {
    using enum Category;
    Rows rows(t);
    Rows marked(t, Family::ICR);
    Rows icr(t, Family::ICR, Rows::kGated);

    // setICR is of no family, so it stays reachable while the switch is off.
    rows.switchSetter("setICR", Family::ICR, "Write only; Set status for support of the integrated receiver. By default False");
    // connectICR is marked but not gated, so it can run before ICR is enabled.
    marked.add("connectICR", {optional("port", 1), optional("baud")}, General, "General; Connect to a (micro)ICR port.",
               connectIcr);

    // One step is 3.3 / 256 V, so a read of code 77 shows about 0.99 V.
    const Decode volts = scaledData(kFullScaleVolts / kVoltSteps);
    // Writes only when argument 0 is given; the value keeps only its low four bits.
    icr.exchange("ICRTIA", {optional("channel")}, reg::ICRTIA, whenGiven(0), argument(0, masked(15)), unsignedData,
                 ReadWrite, "Read/Write; Get/Set TIA enable. ICR");
    icr.exchange("ICRPDMode", {optional("value")}, reg::ICRPDMODE, whenGiven(0), argument(0, masked(511)),
                 unsignedData, ReadWrite, "Read/Write; Get/Set Photodiode Mode. ICR");
    // This row never writes, but its read frame still carries the channel in the top four bits of
    // the data word.
    icr.exchange("ICRPDValue", {optional("channel", 0)}, reg::ICRPDCURRENT, never, argument(0, channelBits),
                 unsignedData, ReadOnly, "Read only; Get photodiode current. ICR");
    icr.exchange("ICRMGCAGC", {optional("value")}, reg::ICRMGCAGC, whenGiven(0), argument(0, masked(3)), unsignedData,
                 ReadWrite, "Read/Write; Get/Set manual and automatic gain mode. ICR");
    // Writes only when volts are given; with a channel alone, the frame carries just the channel
    // bits.
    icr.exchange("ICROutputAdjust", {optional("ch", 0), optional("volts")}, reg::ICROUTADJUST, whenGiven(1),
                 channelAndVolts, volts, ReadWrite, "Read/Write; Get/Set outut adjust value. ICR");
    icr.exchange("ICRGain", {optional("ch", 0), optional("volts")}, reg::ICROUTGAIN, whenGiven(1), channelAndVolts,
                 volts, ReadWrite, "Read/Write; Get/Set outut gain value. ICR");
    icr.exchange("ICRShutdown", {optional("value")}, reg::ICRSHUTDOWN, whenGiven(0), argument(0, masked(3)),
                 unsignedData, ReadWrite, "Read/Write; Get/Set shutdown. ICR");
    icr.exchange("ICRPeakV", {optional("channel", 0)}, reg::ICRPEAKV, never, argument(0, channelBits), unsignedData,
                 ReadOnly, "Read only; Get peak value. ICR");
    icr.exchange("ICRVOA", {optional("value")}, reg::ICRVOA, whenGiven(0), argument(0, scaled(100.0)), unsignedData,
                 ReadWrite, "Read/Write; Get/Set VOA voltage in V. ICR");
    icr.exchange("ICRTIACurrent", {optional("channel", 0)}, reg::ICRTIACURRENT, never, argument(0, masked(15)),
                 unsignedData, ReadOnly, "Read only; Get peak value. ICR");
    // Channel times 4096 plus the low byte of the value. For example, channel 1 and value 300 give
    // 4096 + 44 = 4140.
    icr.exchange("ICRDEBUGRESISTANCE", {optional("ch", 0), optional("value")}, reg::ICRDEBUGRESISTANCE, whenGiven(1),
                 [](const Args& a) { return argument(0)(a) * 4096 + argument(1, masked(255))(a); },
                 unsignedData, ReadWrite, "Read/Write; Get/Set resistance reading (debug register). ICR");
    icr.exchange("ICRDEBUGSAMPLE", {optional("value", 0)}, reg::ICRDEBUGSAMPLE, never, argument(0), unsignedData,
                 ReadOnly, "Read only; Get sample reading (debug register). ICR");
    // The reply is scaled by 0.01.
    icr.exchange("ICRDEBUGDOMAIN", {optional("value", 0)}, reg::ICRDEBUGDOMAIN, never, argument(0), scaledData(0.01),
                 ReadOnly, "Read only; Get domain reading (debug register). ICR");
    icr.exchange("ICRDEBUGGAIN", {optional("ch", 0)}, reg::ICRDEBUGOUTGAIN, never, argument(0), unsignedData, ReadOnly,
                 "Read only; Get ouptut gain settng (debug register). ICR");
    icr.exchange("ICRDEBUGOUTADJUST", {optional("ch", 0)}, reg::ICRDEBUGOUTADJUST, never, argument(0), unsignedData,
                 ReadOnly, "Read only; Get ouptut adjust settng (debug register). ICR");
}

}  // namespace valdane
