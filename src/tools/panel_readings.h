#pragma once
// The front panel's readings: the module's main quantities, read about once a second on a thread
// of their own through the user's command object, and kept as one snapshot that the window
// copies whenever it draws. The window never waits for the link: it only takes the snapshot.
//
// Sharing the link: like a monitor, each read takes the link lock for itself and lets it go
// before the next, so that a statement typed at the console waits at most for the read in
// progress (the lock is fair). While a statement, a script segment or an upgrade holds the link,
// the reader waits its turn, and the snapshot says how long it has waited and for what.
// The names, units and resolutions are the quantity table's (quantities.h).
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_context.h"
#include "tools/background_job.h"

namespace valdane {

struct PanelSnapshot {
    bool connected = false;  // the link is open to a laser module (direct or through a chassis)
    std::string link;        // the link as the status bar names it ("COM1  9600 baud  direct  connected")
    // The reader has waited for the link longer than PanelReader::Options::waitShown; `waitingFor`
    // says for what ("the upgrade", "a statement or a script").
    bool waiting = false;
    std::string waitingFor;
    // The last round of reads: each quantity by name (the flag registers by column name,
    // "statusF_FPWR"), nothing where a read failed.
    std::map<std::string, std::optional<double>> values;
    std::optional<bool> emission;  // RESENA SENA
    // Whether the module answered the last round; when not, why ("Communication error").
    bool answering = true;
    std::string problem;
    // The identity, read once per connection.
    std::string serialNumber, model, firmware;
    std::uint64_t rounds = 0;  // rounds of reads finished since the start
};

class PanelReader {
public:
    struct Options {
        std::chrono::milliseconds period{1000};    // from the start of one round to the next
        std::chrono::milliseconds waitShown{300};  // a shorter wait for the link is not shown
        // Runs the reader's body on its thread (the window captures what the reads print there);
        // by default the body runs as it is.
        std::function<void(const std::function<void()>&)> threadFrame;
    };

    // Starts reading at once.
    PanelReader(std::shared_ptr<CommandContext> it, Options options);
    // Stops, waiting at most BackgroundJob::kEndLimit.
    ~PanelReader();
    PanelReader(const PanelReader&) = delete;
    PanelReader& operator=(const PanelReader&) = delete;

    // The newest readings. Never waits for the link.
    PanelSnapshot snapshot() const;
    // Reads again now rather than at the end of the period (after a control's statement ran).
    void refresh() { job_->nudge(); }
    // Asks the reader to end; never waits.
    void requestStop();
    // The reader's thread has ended (after requestStop()).
    bool ended() const { return job_->ended(); }

    // The quantities of the panel, in the order it shows them.
    static const std::vector<std::string>& quantityNames();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<BackgroundJob> job_;
};

}  // namespace valdane
