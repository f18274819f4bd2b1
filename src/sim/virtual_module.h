#pragma once
// A virtual laser module on a pseudo-terminal: open devicePath() like a serial port and talk the
// 4-byte register protocol to it. A server thread answers each request frame; it answers sensibly
// only while the client's line runs at the module's rate, like a real module.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/module_state.h"
#include "sim/module_types.h"
#include "sim/pty_server.h"

namespace valdane::sim {

class VirtualModule {
public:
    // Opens the pseudo-terminal and starts serving. SerialError when no pseudo-terminal can be had,
    // ValueError for a rate that is not one of the five module rates.
    explicit VirtualModule(Options options = {});
    ~VirtualModule();  // stops the server
    VirtualModule(const VirtualModule&) = delete;
    VirtualModule& operator=(const VirtualModule&) = delete;

    // The path to open as the module's serial device, e.g. /dev/pts/3.
    const std::string& devicePath() const { return server_->devicePath(); }
    // Stops the server thread and waits for it; safe to call more than once.
    void stop() { server_->stop(); }
    // False once stopped or after the server failed (see serverError()).
    bool running() const { return server_->running(); }
    // Why the server thread ended on its own; empty while it runs or after a plain stop().
    std::string serverError() const { return server_->serverError(); }

    // The module's current rate (changes after a rate write to IOCAP has been answered).
    unsigned baud() const;

    // --- fault injection ---
    void injectFault(Fault fault);
    // The fault for the request after `requests` others, whatever their registers.
    void injectFaultAfter(Fault fault, unsigned requests);
    // The fault for the request for one register after `skip` others for it have passed.
    void injectFault(Fault fault, std::uint8_t address, unsigned skip = 0);
    // The next reply is replaced by exactly these bytes (any length, also none).
    void injectRawReply(Bytes bytes);
    void forceReply(const ForcedReply& forced);
    // Every later request for the register is answered with this status (data as the module has it)
    // and otherwise ignored.
    void setRegisterStatus(std::uint8_t address, ReplyStatus status);
    // Drops queued faults and forced replies.
    void clearFaults();

    // --- registers ---
    // What a read of the register would answer now, without its side effects.
    std::uint16_t registerValue(std::uint8_t address) const;
    // Presets a stored register; computed ones (NOP, IOCAP, LF1-3, OOP, AEA_EAR, the strings and
    // lists) ignore it.
    void setRegister(std::uint8_t address, std::uint16_t value);

    // --- observation ---
    // The request frames received, 4 bytes each, oldest first (at most Options::log_limit).
    std::vector<Bytes> requests() const;
    Counters counters() const;
    // Empties the request log and resets the counters.
    void clearLog();

private:
    Bytes answer(Bytes& pending, unsigned line_baud);

    Options options_;
    mutable std::mutex mutex_;  // guards the state
    ModuleState state_;
    std::unique_ptr<PtyServer> server_;  // last: it serves from the state above
};

}  // namespace valdane::sim
