// The maker's feature commands: Sylk mode, sweep, scan and jump, Firmo mode, dither adjustment
// and the analog fine-tune range. The older generation sits behind the legacy switch.
#include <array>

#include "base/errors.h"
#include "commands/arguments.h"
#include "commands/row_shapes.h"
#include "commands/families/settings.h"
#include "register_model/catalogue.h"

namespace valdane {

namespace {

constexpr unsigned kAnalogFtfRange = 248;  // shares its address with SYLKSWEEP_CONSTANTS
// Only jumpEnable adds this flag, and only with the legacy switch on.
constexpr long long kSetChannelFlag = 512;

// Two hundredths in one word: the first factor in the high byte, the second in the low byte.
// Without factor2 a read of the register.
Value scanCalibration(ITLA& it, const Args& a) {
    // The address comes from a setting rather than from the catalogue. It is looked up before
    // anything is sent.
    const unsigned address = requiredAddressSetting(kSylkScanCalibrationAddressVariable, "sylkScanCalibration()",
                                                    "the Sylk scan calibration register (SYLKSCAN_CALIBRATION)");
    // factor1 is required but ignored when only it is given; the call is then a plain read.
    if (!a.given(1)) return exchangeOnce(it, address, 0, false, unsignedData);
    const Encode hundredths = scaled(100.0);
    // Example: factor1 1.5 and factor2 0.25 scale to 150 and 25, which pack as 150 * 256 + 25 =
    // 38425.
    const long long data = hundredths(a, 0) * 256 + hundredths(a, 1);
    return exchangeOnce(it, address, data, true, unsignedData);
}

Value jumpCurrent(ITLA& it, const Args& a) {
    const unsigned address = requiredAddressSetting(kSylkJumpCurrentAddressVariable, "sylkJumpCurrent()",
                                                    "the Sylk jump current register (SYLKJUMP_CURRENT)");
    // With no mA10, argument(0) supplies the data of a read, since a.given(0) is false.
    return exchangeOnce(it, address, argument(0)(a), a.given(0), unsignedData);
}

// The legacy switch chooses the register; with it on, setchannel adds its flag to the value.
Value jumpEnable(CommandContext& it, const Args& a) {
    const bool legacy = familyOn(it, Family::Legacy);
    long long data = argument(0)(a);
    // Example: legacy on, enable 100, setchannel 1 gives 612 written to SYLKJUMP_ENABLE. With
    // legacy off, setchannel is ignored and SYLKJUMP_ENABLECORVEL is used.
    if (legacy && a.given(0) && truthy(a[1])) data += kSetChannelFlag;
    return exchangeOnce(it, legacy ? reg::SYLKJUMP_ENABLE : reg::SYLKJUMP_ENABLECORVEL, data, a.given(0),
                        unsignedData);
}

// Eleven read frames, each value times 100, the high-temperature value before the low one. Every
// value is checked before the first frame, so that a refused one never leaves half a table sent.
Value sweepConstants(ITLA& it, const Args& a) {
    // Indices 9 and 10 are swapped, so hightempvalue (parameter 10) is sent before lowtempvalue
    // (parameter 9).
    constexpr std::array<std::size_t, 11> kOrder = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9};
    std::array<long long, 11> data{};
    // The inner checkedWord checks the given value and the outer one checks it times 100; e.g. 25
    // becomes 2500.
    for (std::size_t i = 0; i < kOrder.size(); ++i) data[i] = checkedWord(checkedWord(requiredInt(a, kOrder[i])) * 100);
    Value last;
    // Each frame's result replaces the previous one, so the command returns the eleventh frame's
    // result.
    for (long long d : data) last = exchangeOnce(it, reg::SYLKSWEEP_CONSTANTS, d, false, signedData);
    return last;
}

// The parameters keep the order given, and sweepConstants reads them by that index.
std::vector<ParamSpec> requiredParams(std::initializer_list<const char*> names) {
    std::vector<ParamSpec> out;
    for (const char* n : names) out.push_back(required(n));
    return out;
}

}  // namespace

void addFeatureCommands(CommandTable& t) {
    using enum Category;
    Rows rows(t);
    // These rows are built with Rows::kGated for Family::Legacy. The ungated rows above stay
    // available whatever the switch holds.
    Rows legacy(t, Family::Legacy, Rows::kGated);

    // Besides gating the legacy rows, this switch selects the register and the setchannel flag in
    // jumpEnable.
    rows.switchSetter("setLegacy", Family::Legacy,
                      "Write only; Set status for depricated commands. By default False, True for ITLA commands.");
    rows.word("sylkMode", "sylkmode", reg::SYLKMODE, unsignedData, ReadWrite, "Read/Write; Get/Set Sylk Mode");
    // The written value goes through clamped(2, 8); by the help text, 8 is full amplitude and 2 a
    // quarter.
    rows.word("ditherAdjust", "dither", reg::DITHERADJUST, unsignedData, ReadWrite,
              "Read/Write; Get/Set Dither amplitude 8 is 100 percent; 2 is 25 percent", clamped(2, 8));
    rows.word("sylkSweepAmplitude", "amplitude", reg::SYLKSWEEP_AMPLITUDE, unsignedData, ReadWrite,
              "Read/Write; Get/Set Sylk Sweep Amplitude (GHz)");
    rows.word("sylkSweepEnable", "enable", reg::SYLKSWEEP_ENABLE, unsignedData, ReadWrite,
              "Read/Write; Enable/Disable Sylk Sweep (1/0)");
    rows.word("sylkSweepOffset", {}, reg::SYLKSWEEP_OFFSET, signedData, ReadWrite,
              "Read/Write; Get frequency offset (GHz * 10)");
    rows.query("sylkSweepRate", "rate", reg::SYLKSWEEP_RATE, ReadWrite, "Read/Write; Set maximum sweep rate (GHz/sec)");
    rows.query("sylkSweepTriggers", "triggers", reg::SYLKSWEEP_TRIGGERS, ReadWrite,
               "Read/Write; Set triggers for sylk Sweep");

    // The legacy scan rows reuse the sweep registers SYLKSWEEP_ENABLE and SYLKSWEEP_OFFSET under
    // their older names.
    legacy.word("sylkScanEnable", "enable", reg::SYLKSWEEP_ENABLE, unsignedData, ReadWrite,
                "Read/Write; Enable/Disable Sylk Scan (1/0). Legacy");
    legacy.word("sylkScanOffset", {}, reg::SYLKSWEEP_OFFSET, signedData, ReadWrite,
                "Read/Write; Get frequency offset (GHz * 10). Legacy");
    legacy.add("sylkScanCalibration", {required("factor1"), optional("factor2")}, WriteOnly,
               "Write only; Load the calibration factors for Sylk Scan (2). Legacy", scanCalibration);
    legacy.word("sylkScanSetSled", "degC", reg::SYLKSCAN_SETSLED, unsignedData, ReadWrite,
                "Read/Write; Set target sled temperature for next center point (C). Legacy", scaled(1000.0));
    // Unlike the sled target, the filter targets pass a second argument, 50.0, to scaled.
    legacy.word("sylkScanSetF1", "degC", reg::SYLKSCAN_SETF1, unsignedData, ReadWrite,
                "Read/Write; Set target filter1 temperature for next center point (C). Legacy", scaled(1000.0, 50.0));
    legacy.word("sylkScanSetF2", "degC", reg::SYLKSCAN_SETF2, unsignedData, ReadWrite,
                "Read/Write; Set target filter2 temperature for next center point (C). Legacy", scaled(1000.0, 50.0));
    legacy.add("sylkSweepConstants",
               requiredParams({"Tminus10", "T0", "T10", "T20", "T30", "T40", "T50", "T60", "T70", "lowtempvalue",
                               "hightempvalue"}),
               WriteOnly,
               "Write only; Provide calibration constants to the laser for extended sweep (9 current values at "
               "different temperatures [mA] and 2 correction factors in C/GHz). Legacy",
               sweepConstants);
    legacy.word("sylkJumpTHz", "THz", reg::SYLKJUMP_THZ, unsignedData, ReadWrite,
                "Read/Write; Set THz portion of the next Sylk Jump step (THz). Legacy");
    legacy.word("sylkJumpGHz", "GHz", reg::SYLKJUMP_GHZ, unsignedData, ReadWrite,
                "Read/Write; Set GHz portion of the next Sylk Jump step (10*GHz). Legacy");
    legacy.word("sylkJumpSled", "Cdeg", reg::SYLKJUMP_SLED, unsignedData, ReadWrite,
                "Read/Write; Set sled temperature of the next Sylk Jump step (1000*C). Legacy");
    legacy.add("sylkJumpCurrent", {optional("mA10")}, ReadWrite,
               "Read/Write; Set sled temperature of the next Sylk Jump step (1000*C). Legacy", jumpCurrent);

    // This row is ungated because jumpEnable checks the legacy switch itself to pick its register.
    rows.add("sylkJumpEnable", {optional("enable"), optional("setchannel", 0)}, ReadWrite,
             "Read/Write; Enable/Disable Sylk Jump (1/0).", jumpEnable);
    // With never and constant(0) this is always a read. The reply is decoded with scaledData(0.1).
    rows.exchange("sylkJumpOffset", {}, reg::SYLKJUMP_ERROR, never, constant(0), scaledData(0.1), ReadOnly,
                  "Read only; Provides sylk jump offset");
    rows.word("sylkJumpCalibrate", "channels", reg::SYLKJUMP_CALSTART, unsignedData, ReadWrite,
              "Read/Write; Write starts calibration. Read provides current active calibration channel");
    legacy.word("firmoMode", "enable", reg::FIRMO_ENABLE, unsignedData, ReadWrite,
                "Read/Write; Enable/Disable Firmo Mode (1/0). Legacy");
    // This is address 248, the same as SYLKSWEEP_CONSTANTS, so this row reads and writes the
    // register that sweepConstants sends its frames to.
    rows.word("analogFTF", "range", kAnalogFtfRange, unsignedData, ReadWrite,
              "Read/Write; Get/Set Analog FTF range (MHz)");
}

}  // namespace valdane
