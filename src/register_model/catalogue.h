#pragma once
// The constant table of module registers: address -> name and field layout.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "register_model/bit_field.h"

namespace valdane {

struct FieldSpec {
    std::string name;
    unsigned length;
    unsigned position;
    CipherPtr cipher;  // null: no symbol table
};

struct RegisterSpec {
    std::uint8_t address;
    std::string name;  // exactly as catalogued, trailing blank included
    std::vector<FieldSpec> fields;
};

// The entry for an address, or null when the address has none.
const RegisterSpec* lookupRegister(unsigned address);
// Every entry, in ascending address order.
const std::vector<RegisterSpec>& catalogue();
// "field" + each underscore-separated part in title case: CURRENT_BAUD_RATE -> fieldCurrentBaudRate.
std::string accessorName(std::string_view field_name);
// The distinct accessor names in order of first appearance in the catalogue.
const std::vector<std::string>& accessorNames();
// Name of the address constant for an entry (its register name less any trailing blank).
std::string constantName(const RegisterSpec& spec);

// Address constants, one per catalogue entry.
namespace reg {
inline constexpr std::uint8_t NOP = 0x00, DEVTYP = 0x01, MFGR = 0x02, MODEL = 0x03, SERNO = 0x04,
    MFGDATE = 0x05, RELEASE = 0x06, RELBACK = 0x07, GENCFG = 0x08, AEA_EAC = 0x09, AEA_EA = 0x0A,
    AEA_EAR = 0x0B, IOCAP = 0x0D, EAC = 0x0E, EA = 0x0F, EAR = 0x10, WCRC = 0x11, RCRC = 0x12,
    LSTRESP = 0x13, DLCONFIG = 0x14, DLSTATUS = 0x15, LOCK = 0x16, STATUSF = 0x20, STATUSW = 0x21,
    FPOWTH = 0x22, WPOWTH = 0x23, FFREQTH = 0x24, WFREQTH = 0x25, FTHERMTH = 0x26, WTHERMTH = 0x27,
    SRQT = 0x28, FATALT = 0x29, ALMT = 0x2A, CHANNEL = 0x30, PWR = 0x31, RESENA = 0x32, MCB = 0x33,
    GRID = 0x34, FCF1 = 0x35, FCF2 = 0x36, LF1 = 0x40, LF2 = 0x41, OOP = 0x42, CTEMP = 0x43,
    FTFR = 0x4F, OPSL = 0x50, OPSH = 0x51, LFL1 = 0x52, LFL2 = 0x53, LFH1 = 0x54, LFH2 = 0x55,
    LGRID = 0x56, CURRENTS = 0x57, TEMPS = 0x58, DITHERE = 0x59, DITHERR = 0x5A, DITHERF = 0x5B,
    DITHERA = 0x5C, TBTFL = 0x5D, TBTFH = 0x5E, FAGETH = 0x5F, WAGETH = 0x60, AGE = 0x61, FTF = 0x62,
    FFREQTH2 = 0x63, WFREQTH2 = 0x64, CHANNELH = 0x65, GRID2 = 0x66, FCF3 = 0x67, LF3 = 0x68,
    LFL3 = 0x69, LFH3 = 0x6A, LGRID2 = 0x6B, ICRTIA = 0x80, ICRPDMODE = 0x81, ICRPDCURRENT = 0x82,
    ICRMGCAGC = 0x83, ICROUTADJUST = 0x84, ICROUTGAIN = 0x85, ICRSHUTDOWN = 0x86, ICRPEAKV = 0x87,
    ICRVOA = 0x88, ICRTIACURRENT = 0x89, SYLKMODE = 0x90, FIRMO_ENABLE = 0x91, ADC_INPUT = 0x93,
    DAC_OUTPUT = 0x94, DITHERADJUST = 0x95, ICRDEBUGRESISTANCE = 0x9A, ICRDEBUGSAMPLE = 0x9B,
    ICRDEBUGDOMAIN = 0x9C, ICRDEBUGOUTGAIN = 0x9D, ICRDEBUGOUTADJUST = 0x9E,
    SYLKJUMP_ENABLECORVEL = 0xD0, SYLKJUMP_ERROR = 0xD1, SYLKJUMP_CALSTART = 0xD2,
    SYLKSWEEP_AMPLITUDE = 0xE4, SYLKSWEEP_ENABLE = 0xE5, SYLKSWEEP_OFFSET = 0xE6, SYLKSWEEP_RATE = 0xE7,
    SYLKSWEEP_TRIGGERS = 0xE8, SYLKJUMP_THZ = 0xEA, SYLKJUMP_GHZ = 0xEB, SYLKJUMP_SLED = 0xEC,
    SYLKJUMP_ENABLE = 0xED, SYLKSCAN_SETSLED = 0xF0, SYLKSCAN_SETF1 = 0xF1, SYLKSCAN_SETF2 = 0xF2,
    SYLKSWEEP_CONSTANTS = 0xF8, DEBUG = 0xFD;
}  // namespace reg

}  // namespace valdane
