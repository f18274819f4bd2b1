#pragma once
// Settings, fault kinds and counters of the virtual module.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "link/frame_codec.h"  // ReplyStatus, the STATUS field of a reply frame
#include "sim/line_pace.h"

namespace valdane::sim {

// One-shot faults, each applied to the next answered request (in the order queued).
// Silence, PartialReply, ExtraBytes, StrayByte, BadChecksum, WrongRegister, Late and Split spoil
// the reply on its way back: the module has carried out the request. CommunicationError, StatusXE and StatusCP are refusals:
// the module answers with the CE bit or that status and leaves its registers alone.
enum class Fault {
    Silence,             // no reply at all
    PartialReply,        // only the first 2 bytes of the reply
    ExtraBytes,          // the reply followed by 2 more bytes
    StrayByte,           // the reply followed by 1 more byte
    BadChecksum,         // the reply with a wrong checksum nibble
    CommunicationError,  // CE bit set, register echoed, data 0
    WrongRegister,       // a well-formed reply naming the next register number
    StatusXE,            // STATUS XE, data 0
    StatusCP,            // STATUS CP, data 0
    Late,                // the whole reply, after Options::late_delay (after the host gave up)
    Split,               // the first 2 bytes at once, the other 2 after Options::split_pause
};

// Replaces the module's answer to requests (read or write) for one register.
struct ForcedReply {
    std::uint8_t address = 0;
    ReplyStatus status = ReplyStatus::OK;
    // Data of the forced reply; absent: the data the module answers for the register.
    std::optional<std::uint16_t> data;
    // Requests for the register that pass unchanged before the first forced reply.
    unsigned skip = 0;
    // Number of replies forced; 0: every later request for the register.
    unsigned times = 1;
    // false: the module ignores the request (no state changes, as a refused command);
    // true: the module carries it out as usual and only the reply's status and data are replaced.
    bool process = false;
};

struct Options {
    unsigned baud = 9600;  // 9600, 19200, 38400, 57600 or 115200
    std::string devtyp = "CW ITLA";
    std::string mfgr = "Valdane Sim";
    std::string model = "VSIM-1";
    std::string serno = "SIM0000001";
    std::string mfgdate = "2024-01-15";
    std::string release = "SIM 1.0.0";
    std::string relback = "1.0.0";
    std::vector<std::uint16_t> currents = {1500, 300, 1000};  // mA*10
    std::vector<std::uint16_t> temps = {3500, 2500};          // degrees C*100
    // How long NOP reports PENDING after a tuning write (channel, FCF, grid, power); 0: never.
    // Independently of it, NOP reports PENDING while the laser settles (see noise).
    std::chrono::milliseconds pending_time{0};
    // How far the laser strays from its ideal (see LaserModel): the scale of the noise and drift
    // of its readings (LF1-3, OOP, CTEMP, CURRENTS, TEMPS). Above 0 the laser also settles after a
    // tune or a power change and its lists follow the output power. 0, the default of a module built
    // in a program or test: the ideal laser, whose readings are exactly the set points, the presets
    // and the lists above, and change at once. valdane-sim and --simulate use 1.
    double noise = 0;
    std::uint64_t seed = 0;  // of the noise; the same seed and requests at the same times give the same readings
    // The time source of the laser and of NOP's PENDING; empty: the steady clock. Tests drive time with it.
    std::function<std::chrono::steady_clock::time_point()> clock;
    // How long the image check of a firmware download keeps NOP PENDING set (DLCONFIG answers CP
    // meanwhile); 0: the check is immediate.
    std::chrono::milliseconds image_check_time{300};
    // How late a Late reply comes, and the pause inside a Split one.
    std::chrono::milliseconds late_delay{2500};
    std::chrono::milliseconds split_pause{400};
    // A frame whose bytes stop arriving for this long is dropped, so that the module falls back
    // into step with the host after a stray byte; 0: never drop.
    std::chrono::milliseconds frame_gap{500};
    // Most request frames kept in the log; older ones are dropped first.
    std::size_t log_limit = 100000;
    // At once (the default of a module built in a program or test) or in the line's time, as
    // valdane-sim and --simulate serve it.
    LinePace pace;
};

struct Counters {
    std::uint64_t requests = 0;         // complete 4-byte frames received
    std::uint64_t replies = 0;          // replies written (spoilt ones included)
    std::uint64_t checksum_errors = 0;  // requests with a wrong BIP-4 (answered with CE)
    std::uint64_t wrong_baud = 0;       // requests heard at a rate other than the module's
    std::uint64_t faults = 0;           // queued faults and raw replies used
    std::uint64_t forced = 0;           // forced replies used
    std::uint64_t dropped_bytes = 0;    // bytes of incomplete frames dropped after the frame gap
};

// Rate <-> the IOCAP rate code (0..4 = 9600, 19200, 38400, 57600, 115200); nullopt when not one of them.
std::optional<unsigned> baudCode(unsigned baud);
std::optional<unsigned> codeBaud(unsigned code);

}  // namespace valdane::sim
