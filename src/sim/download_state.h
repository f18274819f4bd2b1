#pragma once
// The firmware download of the virtual module: DLCONFIG starts, aborts and ends a download, EAR
// collects the image one word at a time, the image check takes a moment (NOP PENDING) and finds
// the image VALID only when it is intact, and running it switches the release string to the
// image's version.
//
// Image layout (what the tests and the README's example write): the version text, a zero byte,
// any body bytes, then the CRC-32 of everything before it, most significant byte first. The host
// pads an odd image with one zero byte; the check allows for it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/bytes.h"

namespace valdane::sim {

class DownloadState {
public:
    using Clock = std::chrono::steady_clock;

    // Bits of DLCONFIG and the pending flag that the image check raises in NOP's PENDING field.
    static constexpr std::uint16_t kInitWrite = 0x0001, kAbort = 0x0002, kDone = 0x0004, kInitCheck = 0x0010,
                                   kInitRun = 0x0020;
    static constexpr std::uint16_t kCheckPending = 0x0100;

    explicit DownloadState(std::chrono::milliseconds check_time) : check_time_(check_time) {}

    struct Result {
        bool command_pending = false;  // answer CP with kCheckPending as data
        std::optional<std::string> run_version;  // the image was run: the new release string
    };
    // A write of DLCONFIG.
    Result configure(std::uint16_t data);
    // A write of EAR: true when the word went into the image (a download is under way).
    bool word(std::uint16_t data);
    // DLSTATUS: IN_USE (bit 1) while a download runs, VALID (bit 0) once the check found the image intact.
    std::uint16_t status() const;
    // True while the image check runs.
    bool checking() const { return Clock::now() < check_until_; }

    // CRC-32 (IEEE) as the image trailer uses it.
    static std::uint32_t crc32(std::string_view bytes);
    // A valid image for a version text and body.
    static Bytes makeImage(const std::string& version, const Bytes& body);

private:
    bool intact() const;

    std::chrono::milliseconds check_time_;
    bool writing_ = false;
    bool valid_ = false;
    Bytes image_;
    Clock::time_point check_until_{};
};

}  // namespace valdane::sim
