#include "tools/frame_recording.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/errors.h"
#include "base/program_info.h"
#include "base/regular_file.h"
#include "tools/pcapng_blocks.h"

namespace valdane {

namespace {

std::mutex registry_mutex;
std::vector<const FrameRecording*>& registry() {
    static auto* recordings = new std::vector<const FrameRecording*>;  // outlives every recording
    return *recordings;
}
std::uint64_t newest_id = 0;  // under registry_mutex

void checkName(const std::string& path) {
    if (path.empty()) throw ValueError("The recording's file name is empty: give the name of the pcapng file to write.");
    if (path.find('\0') != std::string::npos)
        throw ValueError("The recording's file name holds a zero byte, which no file name can hold: '" +
                         path.substr(0, path.find('\0')) + "\\0...'. Give the name without it.");
}

std::uint64_t nowMicroseconds() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string FrameRecording::fileHeader() {
    std::string out;
    pcapng::appendSectionHeader(out, std::string("Valdane CLI ") + config::VERSION);
    // The interfaces in LinkKind order: the kind is the interface number.
    pcapng::appendInterface(out, pcapng::kLinkFrames, "frames", "register frames to and from the module (4 bytes each)");
    pcapng::appendInterface(out, pcapng::kLinkController, "controller",
                            "text lines to and from the chassis controller (byp, pass, quiet)");
    pcapng::appendInterface(out, pcapng::kLinkAmplifier, "amplifier", "text lines to and from the amplifier");
    return out;
}

FrameRecording::FrameRecording(std::shared_ptr<ITLA> it, const std::string& path, bool overwrite, OutputSink print)
    : it_(std::move(it)), path_(path), print_(std::move(print)) {
    if (!it_) throw UsageError("A recording needs the command object.");
    checkName(path);
    // Checked again when it attaches; asked here first so that no file is touched in vain.
    if (it_->tapped()) throw UsageError("A recording of this link runs already: stop it first.");
    fd_ = createRegularFile(path, overwrite, "; a recording must be one",
                            "Recording file exists; pass overwrite=True to replace it");
    block_.reserve(512);
    try {
        if (!writeAll(fileHeader())) throw FileError(errno, std::strerror(errno), path);
        running_.store(true);
        it_->attachTap(*this);
    } catch (...) {
        running_.store(false);
        close();
        // A file made here that holds no recording is no file of ours.
        if (!overwrite) ::unlink(path.c_str());
        throw;
    }
    std::lock_guard guard(registry_mutex);
    id_ = ++newest_id;
    registry().push_back(this);
}

FrameRecording::~FrameRecording() {
    stop();
    std::lock_guard guard(registry_mutex);
    auto& all = registry();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void FrameRecording::stop() {
    // After this no exchange calls carried() any more, and none is in it.
    it_->detachTap(*this);
    running_.store(false);
    close();
}

void FrameRecording::close() {
    std::lock_guard guard(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (status_ == "recording") status_ = "stopped";
}

std::string FrameRecording::statusText() const {
    std::lock_guard guard(mutex_);
    return status_;
}

bool FrameRecording::writeAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    written_ += bytes.size();
    return true;
}

void FrameRecording::carried(LinkKind kind, LinkDirection direction, std::string_view bytes,
                             std::string_view note) {
    if (!running_.load(std::memory_order_relaxed)) return;
    block_.clear();
    try {
        pcapng::appendPacket(block_, static_cast<std::uint32_t>(kind), nowMicroseconds(),
                             direction == LinkDirection::ToDevice ? pcapng::Direction::Outbound
                                                                  : pcapng::Direction::Inbound,
                             bytes, note);
    } catch (const std::exception&) {
        return;  // no room for the block: this message goes unrecorded
    }
    if (writeAll(block_)) {
        frames_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // A full disk (or a size limit) took part of the block: the file is cut back to its last whole
    // block, so that it reads to its end, and the recording ends here.
    const int error = errno;
    const bool trimmed = ::ftruncate(fd_, static_cast<off_t>(written_)) == 0;
    running_.store(false);
    const FileError failure(error, std::string(std::strerror(error)) +
                                       (trimmed ? "; the file ends with the last whole frame" : ""),
                            path_);
    {
        std::lock_guard guard(mutex_);
        status_ = std::string("stopped: the file could not be written: ") + failure.what();
    }
    close();
    // Let the link go at once (the link lock is held here, and it is re-entrant).
    it_->detachTap(*this);
    try {
        if (print_)
            print_("Recording stopped: the file could not be written: " + std::string(failure.what()) + ". It holds " +
                   std::to_string(frames_.load()) + " frames.\n");
    } catch (const std::exception&) {
        // The message is the only thing lost then (a thread that ends passes on).
    }
}

std::vector<RecordingSummary> runningRecordings() {
    std::lock_guard guard(registry_mutex);
    std::vector<RecordingSummary> out;
    for (const FrameRecording* r : registry())
        if (r->running()) out.push_back({r->path(), r->frames(), r->id()});
    return out;
}

std::string recordingStatusText() {
    const std::vector<RecordingSummary> running = runningRecordings();
    if (running.empty()) return {};
    std::uint64_t frames = 0;
    for (const RecordingSummary& r : running) frames += r.frames;
    const std::string count = std::to_string(frames) + (frames == 1 ? " frame" : " frames");
    if (running.size() == 1) return "Recording " + baseName(running.front().path) + ": " + count;
    return std::to_string(running.size()) + " recordings: " + count;
}

}  // namespace valdane
