/*
 * Holds the fixed register catalogue: for each register address, its name and the fields its 16
 * data bits divide into, with optional symbol tables that give field values a text.
 * `buildCatalogue` assembles the list. `catalogue()` builds it once on first use and shares it
 * after that. `lookupRegister` turns it into a 256-slot index by address. `accessorName`,
 * `accessorNames` and `constantName` derive identifiers from the catalogued names, so callers can
 * reach fields and addresses under generated names.
 */
#include "register_model/catalogue.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace valdane {

namespace {

// Symbols for the 4-bit ERROR_FIELD of NOP; the values 11 to 14 have no entry.
const CipherPtr kErrorCodes = std::make_shared<const Cipher>(Cipher{{0, "OK"},   {1, "RNI"}, {2, "RNW"}, {3, "RVE"}, {4, "CIP"}, {5, "CII"},
                         {6, "ERE"},  {7, "ERO"}, {8, "EXF"}, {9, "CIE"}, {10, "IVC"}, {15, "VSE"}});
// Covers all four values of the 2-bit RAI and WAI fields.
const CipherPtr kAddressChange = std::make_shared<const Cipher>(Cipher{{0, "No address change"},
                            {1, "Address auto post increment by INCR"},
                            {2, "Address auto post decrement by INCR"},
                            {3, "Undefined"}});
// Only values 0 to 4 have an entry, although both fields that use this table are 4 bits wide.
const CipherPtr kBaudRates = std::make_shared<const Cipher>(Cipher{{0, "9600"}, {1, "19200"}, {2, "38400"}, {3, "57600"}, {4, "115200"}});
// Shared by the TYPE and RUNV fields of DLCONFIG; values 5 to 15 of those 4-bit fields have no
// entry.
const CipherPtr kDownloadTypes = std::make_shared<const Cipher>(Cipher{{0, "NO CHANGE"},
                            {1, "Non-Service Interrupting 1"},
                            {2, "Non-Service Interrupting 2"},
                            {3, "Service Interrupting A"},
                            {4, "Service Interrupting B"}});

// One-bit flags listed from the highest bit down.
std::vector<FieldSpec> flags(std::initializer_list<std::pair<const char*, unsigned>> list) {
    // The list order is kept, so the register's fields come out highest bit first, as written at
    // the call site.
    std::vector<FieldSpec> out;
    // Each flag is one bit long at position `bit`, with no symbol table: {"SDC", 15} becomes a
    // field covering bit 15 only.
    for (const auto& [name, bit] : list) out.push_back({name, 1, bit, nullptr});
    return out;
}

// Entries are written in ascending address order, which `catalogue()` promises its callers. An
// address left out, such as 0x0C, has no entry, so `lookupRegister` gives null for it.
std::vector<RegisterSpec> buildCatalogue() {
    // Layout: RAI is bits 15-14, WAI 13-12, EAM 11-9, INCR 8-7 and HIGH_ORDER_ADDRESS 5-0; bit 6
    // belongs to no field.
    std::vector<FieldSpec> extendedAddress = {{"RAI", 2, 14, kAddressChange},
                                              {"WAI", 2, 12, kAddressChange},
                                              {"EAM", 3, 9, nullptr},
                                              {"INCR", 2, 7, nullptr},
                                              {"HIGH_ORDER_ADDRESS", 6, 0, nullptr}};
    // The copy holds the same cipher pointers, so resetting its two entries leaves
    // `extendedAddress` untouched: AEA_EAC shows RAI and WAI as symbols, and EAC shows them as
    // plain numbers.
    std::vector<FieldSpec> plainExtendedAddress = extendedAddress;
    plainExtendedAddress[0].cipher = {};
    plainExtendedAddress[1].cipher = {};

    // NOP layout: PENDING is bits 15-8, LOCKED 7-6, MRDY bit 4 and ERROR_FIELD 3-0; bit 5 is
    // covered by no field. The name at 0x64 keeps a trailing blank, which `constantName` strips.
    return {
        {0x00, "NOP", {{"PENDING", 8, 8, nullptr}, {"LOCKED", 2, 6, nullptr}, {"MRDY", 1, 4, nullptr},
                       {"ERROR_FIELD", 4, 0, kErrorCodes}}},
        {0x01, "DEVTYP", {}},
        {0x02, "MFGR", {}},
        {0x03, "MODEL", {}},
        {0x04, "SERNO", {}},
        {0x05, "MFGDATE", {}},
        {0x06, "RELEASE", {}},
        {0x07, "RELBACK", {}},
        {0x08, "GENCFG", flags({{"SDC", 15}, {"RCS", 0}})},
        {0x09, "AEA_EAC", extendedAddress},
        {0x0A, "AEA_EA", {}},
        {0x0B, "AEA_EAR", {}},
        {0x0D, "IOCAP", {{"RMS", 1, 12, nullptr}, {"CURRENT_BAUD_RATE", 4, 4, kBaudRates},
                         {"SUPPORTED_BAUD_RATE", 4, 0, kBaudRates}}},
        {0x0E, "EAC", plainExtendedAddress},
        {0x0F, "EA", {}},
        {0x10, "EAR", {}},
        {0x11, "WCRC", {}},
        {0x12, "RCRC", {}},
        {0x13, "LSTRESP", {}},
        {0x14, "DLCONFIG", {{"TYPE", 4, 12, kDownloadTypes}, {"RUNV", 4, 8, kDownloadTypes},
                            {"INIT_RUN", 1, 5, nullptr}, {"INIT_CHECK", 1, 4, nullptr},
                            {"INIT_READ", 1, 3, nullptr}, {"DONE", 1, 2, nullptr},
                            {"ABRT", 1, 1, nullptr}, {"INIT_WRITE", 1, 0, nullptr}}},
        {0x15, "DLSTATUS", flags({{"IN_USE", 1}, {"VALID", 0}})},
        {0x16, "LOCK", {}},
        {0x20, "STATUSF", flags({{"SRQ", 15}, {"ALM", 14}, {"FATAL", 13}, {"DIS", 12}, {"FVSF", 11},
                                 {"FFREQ", 10}, {"FTHERM", 9}, {"FPWR", 8}, {"XEL", 7}, {"CEL", 6},
                                 {"MRL", 5}, {"CRL", 4}, {"FVSFL", 3}, {"FFREQL", 2}, {"FTHERML", 1},
                                 {"FPWRL", 0}})},
        {0x21, "STATUSW", flags({{"SRQ", 15}, {"ALM", 14}, {"FATAL", 13}, {"DIS", 12}, {"WVSF", 11},
                                 {"WFREQ", 10}, {"WTHERM", 9}, {"WPWR", 8}, {"XEL", 7}, {"CEL", 6},
                                 {"MRL", 5}, {"CRL", 4}, {"WVSFL", 3}, {"WFREQL", 2}, {"WTHERML", 1},
                                 {"WPWRL", 0}})},
        {0x22, "FPOWTH", {}},
        {0x23, "WPOWTH", {}},
        {0x24, "FFREQTH", {}},
        {0x25, "WFREQTH", {}},
        {0x26, "FTHERMTH", {}},
        {0x27, "WTHERMTH", {}},
        {0x28, "SRQT", flags({{"DIS", 12}, {"WVSFL", 11}, {"WFREQL", 10}, {"WTHERML", 9}, {"WPWRL", 8},
                              {"XEL", 7}, {"CEL", 6}, {"MRL", 5}, {"CRL", 4}, {"FVSFL", 3},
                              {"FFREQL", 2}, {"FTHERML", 1}, {"FPWRL", 0}})},
        {0x29, "FATALT", flags({{"WVSFL", 11}, {"WFREQL", 10}, {"WTHERML", 9}, {"WPWRL", 8}, {"MRL", 5},
                                {"FVSFL", 3}, {"FFREQL", 2}, {"FTHERML", 1}, {"FPWRL", 0}})},
        {0x2A, "ALMT", flags({{"WVSF", 11}, {"WFREQ", 10}, {"WTHERM", 9}, {"WPWR", 8}, {"FVSF", 3},
                              {"FFREQ", 2}, {"FTHERM", 1}, {"FPWR", 0}})},
        {0x30, "CHANNEL", {}},
        {0x31, "PWR", {}},
        {0x32, "RESENA", flags({{"SENA", 3}, {"SR", 1}, {"MR", 0}})},
        {0x33, "MCB", flags({{"Firmomode", 6}, {"Murrastart", 5}, {"Ditherreduce", 4}, {"Autostart", 3},
                             {"SDF", 2}, {"ADT", 1}})},
        {0x34, "GRID", {}},
        {0x35, "FCF1", {}},
        {0x36, "FCF2", {}},
        {0x40, "LF1", {}},
        {0x41, "LF2", {}},
        {0x42, "OOP", {}},
        {0x43, "CTEMP", {}},
        {0x4F, "FTFR", {}},
        {0x50, "OPSL", {}},
        {0x51, "OPSH", {}},
        {0x52, "LFL1", {}},
        {0x53, "LFL2", {}},
        {0x54, "LFH1", {}},
        {0x55, "LFH2", {}},
        {0x56, "LGRID", {}},
        {0x57, "CURRENTS", {}},
        {0x58, "TEMPS", {}},
        {0x59, "DITHERE", {{"WF", 2, 4, nullptr}, {"DE", 2, 0, nullptr}}},
        {0x5A, "DITHERR", {}},
        {0x5B, "DITHERF", {}},
        {0x5C, "DITHERA", {}},
        {0x5D, "TBTFL", {}},
        {0x5E, "TBTFH", {}},
        {0x5F, "FAGETH", {}},
        {0x60, "WAGETH", {}},
        {0x61, "AGE", {}},
        {0x62, "FTF", {}},
        {0x63, "FFREQTH2", {}},
        {0x64, "WFREQTH2 ", {}},
        {0x65, "CHANNELH", {}},
        {0x66, "GRID2", {}},
        {0x67, "FCF3", {}},
        {0x68, "LF3", {}},
        {0x69, "LFL3", {}},
        {0x6A, "LFH3", {}},
        {0x6B, "LGRID2", {}},
        {0x80, "ICRTIA", {}},
        {0x81, "ICRPDMODE", {}},
        {0x82, "ICRPDCURRENT", {}},
        {0x83, "ICRMGCAGC", {}},
        {0x84, "ICROUTADJUST", {}},
        {0x85, "ICROUTGAIN", {}},
        {0x86, "ICRSHUTDOWN", {}},
        {0x87, "ICRPEAKV", {}},
        {0x88, "ICRVOA", {}},
        {0x89, "ICRTIACURRENT", {}},
        {0x90, "SYLKMODE", {}},
        {0x91, "FIRMO_ENABLE", {}},
        {0x93, "ADC_INPUT", {}},
        {0x94, "DAC_OUTPUT", {}},
        {0x95, "DITHERADJUST", {}},
        {0x9A, "ICRDEBUGRESISTANCE", {}},
        {0x9B, "ICRDEBUGSAMPLE", {}},
        {0x9C, "ICRDEBUGDOMAIN", {}},
        {0x9D, "ICRDEBUGOUTGAIN", {}},
        {0x9E, "ICRDEBUGOUTADJUST", {}},
        {0xD0, "SYLKJUMP_ENABLECORVEL", {}},
        {0xD1, "SYLKJUMP_ERROR", {}},
        {0xD2, "SYLKJUMP_CALSTART", {}},
        {0xE4, "SYLKSWEEP_AMPLITUDE", {}},
        {0xE5, "SYLKSWEEP_ENABLE", {}},
        {0xE6, "SYLKSWEEP_OFFSET", {}},
        {0xE7, "SYLKSWEEP_RATE", {}},
        {0xE8, "SYLKSWEEP_TRIGGERS", {}},
        {0xEA, "SYLKJUMP_THZ", {}},
        {0xEB, "SYLKJUMP_GHZ", {}},
        {0xEC, "SYLKJUMP_SLED", {}},
        {0xED, "SYLKJUMP_ENABLE", {}},
        {0xF0, "SYLKSCAN_SETSLED", {}},
        {0xF1, "SYLKSCAN_SETF1", {}},
        {0xF2, "SYLKSCAN_SETF2", {}},
        {0xF8, "SYLKSWEEP_CONSTANTS", {}},
        {0xFD, "DEBUG", {}},
    };
}

}  // namespace

// The tables of this file are never destroyed: a thread that is still inside a command while the
// process exits may look a register up after static destruction has begun.
const std::vector<RegisterSpec>& catalogue() {
    // The function-local static is initialised once, even under concurrent first calls. Because
    // the vector is never modified or freed, pointers to its elements stay valid for the life of
    // the process, and `lookupRegister` relies on that.
    static const std::vector<RegisterSpec>& table = *new std::vector<RegisterSpec>(buildCatalogue());
    return table;
}

const RegisterSpec* lookupRegister(unsigned address) {
    // The index is built on the first lookup. Slots without an entry stay null from the
    // value-initialised array, and each slot points into the vector returned by `catalogue()`.
    static const std::array<const RegisterSpec*, 256> index = [] {
        std::array<const RegisterSpec*, 256> a{};
        // If two entries shared an address, the later one would take the slot.
        for (const auto& spec : catalogue()) a[spec.address] = &spec;
        return a;
    }();
    // Addresses of 256 or more fall outside the index and give null rather than an out-of-range
    // read.
    return address < 256 ? index[address] : nullptr;
}

// Each underscore is dropped and starts a new capitalised part; every other character is
// lowercased. For example, "WFREQL" gives "fieldWfreql" and "Firmomode" gives "fieldFirmomode".
// Runs of underscores act like one, and an empty name gives just "field".
std::string accessorName(std::string_view field_name) {
    std::string out = "field";
    bool start = true;
    for (char c : field_name) {
        if (c == '_') {
            start = true;
            continue;
        }
        unsigned char u = static_cast<unsigned char>(c);
        out.push_back(static_cast<char>(start ? std::toupper(u) : std::tolower(u)));
        start = false;
    }
    return out;
}

const std::vector<std::string>& accessorNames() {
    // Built once and never freed, like the catalogue. Names shared by several registers (SRQ in
    // STATUSF and STATUSW) appear only once, at the place of their first use.
    static const std::vector<std::string>& names = *new std::vector<std::string>([] {
        std::vector<std::string> out;
        for (const auto& spec : catalogue())
            for (const auto& f : spec.fields) {
                std::string n = accessorName(f.name);
                // A linear search keeps the first-appearance order. Names that differ only in case
                // or underscore placement collapse into one accessor.
                if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
            }
        return out;
    }());
    return names;
}

// For example, "WFREQTH2 " gives "WFREQTH2", matching the `reg::WFREQTH2` constant; names without
// trailing blanks come back unchanged.
std::string constantName(const RegisterSpec& spec) {
    std::string n = spec.name;
    while (!n.empty() && n.back() == ' ') n.pop_back();
    return n;
}

}  // namespace valdane
