// Frequency, channel and power commands.
#include "base/errors.h"
#include "commands/arguments.h"
#include "commands/families/frequency_parts.h"
#include "commands/row_shapes.h"
#include "register_model/catalogue.h"

namespace valdane {

namespace {

// The largest number the two 16-bit channel registers can hold together; channel() refuses
// anything above it before writing either half.
constexpr long long kLargestChannel = 0xFFFFFFFFLL;  // CHANNELH:CHANNEL

// Used when a reply names a different register than the one sent, so the caller sees both names,
// with -1 in place of data.
Value inconsistentName(const std::string& expected, const Register& reply) {
    return result("Inconsistent register name (expected " + expected + ", received " + reply.name() + ")", -1);
}

// channel1 / channel2: one half of the channel number.
Value channelHalf(ITLA& it, unsigned address, const std::string& name, std::optional<long long> channel) {
    // The data word goes out only on a write; a read sends 0 and takes its value from the reply.
    auto [status, reply] = it.transact(makeRegister(address, channel.value_or(0)), channel.has_value());
    // A failed read gives -1. A write is judged by the reply's register name instead, and its
    // status, failed or not, is passed on with the reply's data.
    if (!channel) {
        if (!status.ok()) return result(status, -1);
    } else if (reply->name() != name) {
        return inconsistentName(name, *reply);
    }
    return result(status, static_cast<long long>(reply->data()));
}

// A read joins the halves as low + 65536 * high. A write splits the number, sends the low half
// first and rebuilds the answer from the two replies, not from the argument.
Value channel(ITLA& it, const Args& a) {
    const std::optional<long long> channel = optionalInt(a, 0);
    if (!channel) {
        auto [status, low] = it.transact(makeRegister(reg::CHANNEL), false);
        // A failed low read ends here, without reading CHANNELH.
        if (!status.ok()) return result(status, -1);
        auto [high_status, high] = it.transact(makeRegister(reg::CHANNELH), false);
        // A failed high read counts as 0, so the low half is still returned under the high read's
        // failure. For example, low 0x1234 and high 2 give 4660 + 131072 = 135732.
        const long long high_part = high_status.ok() ? high->data() : 0;
        return result(firstFailure({&status, &high_status}), static_cast<long long>(low->data()) + 65536 * high_part);
    }
    // Refused before the first write, so that a bad number never leaves half a channel behind.
    if (*channel > kLargestChannel) throw ValueError(kExceedsLength);
    // Checked after the upper bound, still before either register is written.
    if (*channel < 0) throw ValueError("A channel number cannot be negative; give 1 or more.");
    // For example, channel 70000 sends 4464 (70000 & 0xFFFF) to CHANNEL and then 1 (70000 >> 16)
    // to CHANNELH.
    auto [status, low] = it.transact(makeRegister(reg::CHANNEL, *channel & 0xFFFF), true);
    // A reply for another register stops the command before CHANNELH is written.
    if (low->name() != "CHANNEL") return inconsistentName("CHANNEL", *low);
    auto [high_status, high] = it.transact(makeRegister(reg::CHANNELH, *channel >> 16), true);
    // The 65536LL literal makes the product at least long long.
    return result(firstFailure({&status, &high_status}), static_cast<long long>(low->data()) + 65536LL * high->data());
}

// With a frequency, the three parts are written MHz first and THz last, then read back. Without
// one, it only reads.
Value fcf(ITLA& it, const Args& a) {
    if (const std::optional<double> frequency = optionalReal(a, 0)) {
        // Every part is checked before the first write.
        const FrequencyParts parts = splitFrequency(*frequency);
        // Each write's status is kept separately, so the first failure among them can still be
        // reported after the read back.
        const TransactionStatus mhz = it.transact(makeRegister(reg::FCF3, parts.mhz), true).first;
        const TransactionStatus ghz10 = it.transact(makeRegister(reg::FCF2, parts.ghz10), true).first;
        const TransactionStatus thz = it.transact(makeRegister(reg::FCF1, parts.thz), true).first;
        // When the THz write fails, nothing is read back and the value is 0.
        if (!thz.ok()) return result(firstFailure({&mhz, &ghz10, &thz}), 0);
        // The read back's value, under the first failed write's status if one failed.
        Value read = readFrequency(it, reg::FCF1, reg::FCF2, reg::FCF3);
        const TransactionStatus& writes = firstFailure({&mhz, &ghz10});
        // Item 1 of the read's tuple is its frequency, which is kept even when the MHz or GHz*10
        // write failed.
        if (!writes.ok()) return result(writes, read.as<TupleValue>().items[1]);
        return read;
    }
    // With no argument, this is a plain three-register read.
    return readFrequency(it, reg::FCF1, reg::FCF2, reg::FCF3);
}

// A frequency read from the three registers of its parts.
void frequencyRow(Rows& rows, std::string name, unsigned thz, unsigned ghz10, unsigned mhz, std::string help) {
    // The row takes no arguments. The lambda keeps the three addresses and reads them in THz,
    // GHz*10, MHz order at each call.
    rows.add(std::move(name), {}, Category::ReadOnly, std::move(help),
             [thz, ghz10, mhz](ITLA& it, const Args&) { return readFrequency(it, thz, ghz10, mhz); });
}

}  // namespace

// Each command is one row of the table. The compound rows (channel, fcf, lf, lfl, lfh) run the
// functions above, while each word row maps to a single register.
void addFrequencyCommands(CommandTable& t) {
    using enum Category;
    Rows rows(t);
    rows.add("channel", {optional("channel")}, ReadWrite, "Read/Write; Compound command; Set/Get channel1 and channel2",
             channel);
    rows.measured({"", 1, 0, MeasureShape::Number, "channel number", 5});
    // channel1 and channel2 each reach one half through channelHalf, which checks the reply
    // against the name given here.
    rows.add("channel1", {optional("channel")}, ReadWrite, "Read/Write; Set/Get lower 2 bytes of channel",
             [](ITLA& it, const Args& a) { return channelHalf(it, reg::CHANNEL, "CHANNEL", optionalDataWord(a, 0)); });
    rows.add("channel2", {optional("channel")}, ReadWrite, "Read/Write; Set/Get upper 2 bytes of channel (MSA1.3)",
             [](ITLA& it, const Args& a) { return channelHalf(it, reg::CHANNELH, "CHANNELH", optionalDataWord(a, 0)); });
    rows.word("pwr", "power", reg::PWR, signedData, ReadWrite, "Read/Write; Get/Set power set point in dBm*100");
    rows.measured({"dBm", 100, 2, MeasureShape::Number, "power set point", 4});
    rows.word("grid", "frequency", reg::GRID, signedData, ReadWrite, "Read/Write; Get/Set grid spacing in GHz*10");
    rows.word("grid2", "frequency", reg::GRID2, signedData, ReadWrite,
              "Read/Write; Get/Set grid2 spacing in MHz (MSA1.3)");
    rows.add("fcf", {optional("frequency")}, ReadWrite,
             "Read/Write; Compound command; Get/Set first channel frequency in THz (fcf1, fcf2, fcf3)", fcf);
    rows.word("fcf1", "fTHz", reg::FCF1, unsignedData, ReadWrite,
              "Read/Write; Get/Set first channel frequency THz portion", truncatedWord);
    rows.word("fcf2", "fGHz10", reg::FCF2, unsignedData, ReadWrite,
              "Read/Write; Get/Set first channel frequency 100MHz portion", truncatedWord);
    rows.word("fcf3", "MHz", reg::FCF3, unsignedData, ReadWrite,
              "Read/Write; Get/Set first channel frequency MHz portion", truncatedWord);
    // lf, lfl and lfh are read-only. Their addresses are passed in THz, GHz*10, MHz order, the
    // order frequencyRow expects.
    frequencyRow(rows, "lf", reg::LF1, reg::LF2, reg::LF3,
                 "Read only; Compound command; Get channel frequency in THz (lf1, lf2, lf3)");
    rows.measured({"THz", 1, 6, MeasureShape::Number, "laser frequency (LF1-LF3)", 3});
    frequencyRow(rows, "lfl", reg::LFL1, reg::LFL2, reg::LFL3,
                 "Read only; Compound command; Get laser first frequency in THz (lfl1, lfl2, lfl3)");
    frequencyRow(rows, "lfh", reg::LFH1, reg::LFH2, reg::LFH3,
                 "Read only; Compound command; Get laser last frequency in THz in THz (lfh1, lfh2, lfh3)");
    rows.word("oop", {}, reg::OOP, signedData, ReadOnly, "Read only; Get optical output power in dBm*100");
    rows.measured({"dBm", 100, 2, MeasureShape::Number, "optical output power", 1});
    rows.word("ctemp", {}, reg::CTEMP, signedData, ReadOnly, "Read only; Get current temperature in degreeC*100");
    rows.measured({"°C", 100, 2, MeasureShape::Number, "laser temperature", 2});
    rows.word("ftfR", {}, reg::FTFR, signedData, ReadOnly, "Read only; Get maximum range for FTF (MHz)");
    rows.word("opsl", {}, reg::OPSL, signedData, ReadOnly, "Read only; Get minimum power setting in dBm*100");
    rows.word("opsh", {}, reg::OPSH, signedData, ReadOnly, "Read only; Get maximum power setting in dBm*100");
    rows.word("lgrid", {}, reg::LGRID, unsignedData, ReadOnly,
              "Read only; Get laser minimum supported grid spacing in GHz*10");
    rows.word("lgrid2", {}, reg::LGRID2, unsignedData, ReadOnly,
              "Read only; Get laser minimum supported grid spacing, MHz portion");
    // ditherE is a field row: each pair maps an argument name to a field of DITHERE.
    rows.field("ditherE", reg::DITHERE, {{"wf", "WF"}, {"de", "DE"}}, ReadWrite, "Read/Write; Get/Set dither enable");
    rows.word("ditherR", "rate", reg::DITHERR, unsignedData, ReadWrite, "Read/Write; Get/Set dither rate in KHz");
    rows.word("ditherF", "width", reg::DITHERF, unsignedData, ReadWrite,
              "Read/Write; Get/Set dither width in GHz * 10");
    rows.word("ditherA", "gain", reg::DITHERA, unsignedData, ReadWrite, "Read/Write; Get/Set dither gain in percent");
    rows.word("fAgeTh", "threshold", reg::FAGETH, unsignedData, ReadWrite,
              "Read/Write; Get/Set fatal laser age threshold in percentage");
    rows.word("wAgeTh", "threshold", reg::WAGETH, unsignedData, ReadWrite,
              "Read/Write; Get/Set warning laser age threshold in percentage");
    rows.word("age", {}, reg::AGE, unsignedData, ReadOnly, "Read only; Get laser age in percentage");
    rows.measured({"%", 1, 0, MeasureShape::Number, "laser age", 7});
    rows.word("ftf", "MHz", reg::FTF, signedData, ReadWrite, "Read/Write; Get/Set the fine tune frequency in MHz");
    rows.measured({"MHz", 1, 0, MeasureShape::Number, "fine-tune frequency offset", 6});
}

}  // namespace valdane
