#pragma once
// A recording of the link (valdane.record): every message that the command object's link carries
// while it runs -- the module's frames both ways, a chassis controller's text lines, an
// amplifier's lines -- written to a pcapng file, one interface per kind of line (link types
// 147-149), with each message's direction and its time in microseconds. Each message goes to the
// file as it passes (one write, no buffer of ours), so a killed process leaves a file that reads
// up to its last message. The pass line's password never reaches it (maskPassword).
//
// The file follows the rules of the CSV files: a regular file only, an existing one kept unless
// `overwrite`, and a write that fails (a full disk) ends the recording: the file is cut back to
// its last whole block, the link is let go, and one line says so.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/itla.h"

namespace valdane {

class FrameRecording final : public LinkTap {
public:
    // ValueError for a name that names no file (empty, a zero byte); FileError when the file
    // cannot be made as asked; UsageError when a recording of this link runs already (the file
    // made for this one is removed again). Takes the link lock to attach itself. `print` gets the
    // line that a failed write ends the recording with.
    FrameRecording(std::shared_ptr<ITLA> it, const std::string& path, bool overwrite, OutputSink print);
    ~FrameRecording() override;
    FrameRecording(const FrameRecording&) = delete;
    FrameRecording& operator=(const FrameRecording&) = delete;

    // Lets the link go (after the exchange in progress) and closes the file. Idempotent.
    void stop();

    bool running() const { return running_.load(); }
    // Messages in the file.
    std::uint64_t frames() const { return frames_.load(); }
    const std::string& path() const { return path_; }
    // "recording", "stopped", or "stopped: <why the file could not be written>".
    std::string statusText() const;
    // Tells the recordings of the process apart: 1 for the first, then one by one.
    std::uint64_t id() const { return id_; }

    void carried(LinkKind kind, LinkDirection direction, std::string_view bytes,
                 std::string_view note) override;

    // What the file starts with: the section header and the three interfaces, in LinkKind order.
    static std::string fileHeader();

private:
    bool writeAll(const std::string& bytes);
    void close();

    std::shared_ptr<ITLA> it_;
    std::string path_;
    OutputSink print_;
    int fd_ = -1;
    std::uint64_t written_ = 0;  // bytes of whole blocks in the file
    std::string block_;          // the block being written, kept for its room
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> frames_{0};
    mutable std::mutex mutex_;  // the status text, the file's closing
    std::string status_ = "recording";
    std::uint64_t id_ = 0;
};

// The recordings that run, for the status bar: their files and frame counts. Thread-safe; never
// waits for the link.
struct RecordingSummary {
    std::string path;
    std::uint64_t frames = 0;
    std::uint64_t id = 0;
};
std::vector<RecordingSummary> runningRecordings();
// "Recording session.pcapng: 120 frames", "2 recordings: 240 frames", or nothing when none runs.
std::string recordingStatusText();

}  // namespace valdane
