#pragma once
// A virtual optical amplifier on a pseudo-terminal: it answers the ":SYSTEM:" text commands at
// 9600 baud. Queries get "<label> <value> <unit>;" or "<label> <text>;" (the labels are options);
// setting the wavelength gets no reply. A command is everything up to and including its ";".
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <memory>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "sim/pty_server.h"

namespace valdane::sim {

// The labels that begin the replies to the four queries. Amplifiers differ in them; tests set
// other ones to show that the host takes any label but another query's.
struct AmplifierLabels {
    std::string wavelength = "WL";
    std::string power = "PWR";
    std::string serial = "SN";
    std::string model = "MODEL";
};

struct AmplifierOptions {
    unsigned wavelength = 1550;  // nm
    double power = 12.5;         // dBm
    std::string serial = "AMB0000001";
    std::string model = "AMB-20";
    AmplifierLabels labels;
    LinePace pace;  // at once, or in the line's time (valdane-sim, --simulate)
};

// Labels from their text "WAVELENGTH,POWER,SERIAL,MODEL" (four labels in that order, each of 1
// to 32 printable ASCII characters without a blank, "," or ";"); nothing when the text is not such a list.
std::optional<AmplifierLabels> parseAmplifierLabels(std::string_view text);

// The amplifier's answers, apart from the line: what one command changes and what it answers.
class AmplifierState {
public:
    static constexpr unsigned kBaud = 9600;

    explicit AmplifierState(AmplifierOptions options) : options_(std::move(options)) {}
    // The reply to one command (empty: none).
    std::string handle(std::string_view command);
    unsigned wavelength() const { return options_.wavelength; }

private:
    AmplifierOptions options_;
};

class VirtualAmplifier {
public:
    // Opens the pseudo-terminal and starts serving. SerialError when no pseudo-terminal can be had.
    explicit VirtualAmplifier(AmplifierOptions options = {});
    ~VirtualAmplifier();  // stops the server
    VirtualAmplifier(const VirtualAmplifier&) = delete;
    VirtualAmplifier& operator=(const VirtualAmplifier&) = delete;

    const std::string& devicePath() const { return server_->devicePath(); }
    // Stops the server thread and waits for it; safe to call more than once.
    void stop() { server_->stop(); }

    unsigned wavelength() const;
    // The commands received, oldest first; clearCommands() empties the list.
    std::vector<std::string> commands() const;
    void clearCommands();
    // The next command that gets a reply is answered with exactly these bytes instead.
    void replaceNextReply(std::string bytes);
    // While silent the amplifier hears commands but answers none.
    void setSilent(bool silent);
    // The next reply goes out only after this pause (later than a host waits for it).
    void delayNextReply(std::chrono::milliseconds pause);

private:
    // Answers the complete commands at the front of `pending` (runs on the server thread).
    Bytes answer(Bytes& pending, unsigned line_baud);

    mutable std::mutex mutex_;  // guards everything below but the server
    AmplifierState state_;
    std::vector<std::string> commands_;
    std::optional<std::string> next_reply_;
    bool silent_ = false;
    std::chrono::milliseconds next_delay_{0};
    std::unique_ptr<PtyServer> server_;  // last: it serves from the state above
};

}  // namespace valdane::sim
