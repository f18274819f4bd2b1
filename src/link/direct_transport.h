#pragma once
// Frames as raw bytes on the line: 4 bytes out, 4 bytes back, a read gathering for a number of
// time-outs before the four zero filler bytes stand in for a missing reply.
#include <functional>
#include <string>

#include "link/frame_transport.h"
#include "link/link_timings.h"

namespace valdane {

class DirectTransport final : public FrameTransport {
public:
    static constexpr const char* kNoData = "No data from port; return packet is not valid.";

    // `print` receives the no-data message.
    explicit DirectTransport(std::function<void(const std::string&)> print) : print_(std::move(print)) {}

    std::size_t send(SerialPort& port, std::string_view frame) override { return port.write(frame); }
    Reply receive(SerialPort& port, std::size_t byte_count) override;
    void reset(SerialPort& port) override;
    void flush(SerialPort& port) noexcept override;

    void setReadAttempts(int attempts) { read_attempts_ = attempts < 1 ? 1 : attempts; }

private:
    int read_attempts_ = LinkTimings{}.read_attempts;
    std::function<void(const std::string&)> print_;
};

}  // namespace valdane
