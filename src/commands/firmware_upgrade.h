#pragma once
// Writing a new application image into the module: abort any download, announce a write, stream
// the image two bytes at a time into EAR, declare the download done, have the module check the
// image, confirm that it is valid and run it. Through a chassis controller the controller is
// asked to be quiet for the duration.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "commands/command_table.h"
#include "link/itla.h"

namespace valdane {

class FirmwareUpgrade {
public:
    // Larger than the memory of any module: a bigger file is not an image (OSError, EFBIG).
    static constexpr std::size_t kMaxImageBytes = 16 * 1024 * 1024;
    // The result for an image file of no bytes: nothing is sent.
    static constexpr const char* kEmptyImage = "Aborting. Image file is empty";
    // Image words in a row without any reply after which the module is taken to have stopped
    // answering and the upgrade gives up.
    static constexpr std::size_t kSilentLimit = 10;

    // The pauses and the limit of the image check are the link's timings (upgrade_*).
    explicit FirmwareUpgrade(ITLA& itla) : itla_(itla) {}

    // The upgrade steps for the image in `filename`: a result text, or nothing when the chassis
    // controller could not be made quiet. Whenever "quiet 1;" went out, "quiet 0;" follows; when
    // that is not confirmed a warning is printed beside the result. Holds the link lock
    // throughout. Errors of the port or of a bridge reply propagate, and so does the FileError
    // of an image file over kMaxImageBytes; a file that cannot be read (only regular files are)
    // gives "Aborting. File not found", an empty one kEmptyImage, both before anything is sent.
    // An interrupt ends it with WorkInterrupted that says how far it got. However it ends, a
    // last progress report with `finished` set goes to the progress sink.
    std::optional<std::string> run(const std::string& filename);

    // "app", "Application" and "" name the application image; anything else fails with
    // ValueError "Target type unknown.".
    static void checkTarget(const std::string& target);

private:
    std::optional<std::string> runLocked(const Bytes& image, std::chrono::steady_clock::time_point start);
    std::optional<std::string> steps(const Bytes& image);
    // Streams the image; a text when the module stopped answering and the upgrade gives up.
    std::optional<std::string> stream(const Bytes& image);
    static bool accepted(const Bytes& reply);
    bool quietLine(bool on);
    bool quietOff();
    TransactionStatus dlConfig(std::uint16_t data, RegisterPtr* reply = nullptr);

    ITLA& itla_;
    LinkTimings timings_;  // taken from the link when the upgrade runs
    std::string last_run_status_;
    // How far the image went, for the progress display and the interrupt's word.
    std::size_t words_sent_ = 0, words_total_ = 0;
    bool streamed_ = false;
};

// The line of an interrupted upgrade: how far it got, and what that means for the module.
std::string interruptedUpgradeText(std::size_t sent, std::size_t total, bool streamed);

// "Upgrade: 1200 of 50000 words (2 %), 310 words/s, 157.4 s left": one line, for a terminal or a
// status bar.
std::string describeProgress(const Progress& progress);

}  // namespace valdane
