#pragma once
// A serial port for link tests: every write takes the next scripted response, whose chunks are
// then handed out one per read() call. A read with nothing queued returns no bytes at once, so a
// missing reply costs no time.
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/errors.h"
#include "link/serial_port.h"

namespace valdane::testing {

using Chunks = std::vector<std::string>;

struct PortScript {
    std::mutex mutex;
    std::deque<Chunks> responses;   // one per write
    std::deque<std::string> pending;  // chunks of the current response
    std::string written;
    std::vector<std::string> opened;  // device@baud per successful open
    int opens_before_failure = -1;    // -1: opening never fails
    bool fail_reads = false;

    void respond(Chunks chunks) {
        std::lock_guard g(mutex);
        responses.push_back(std::move(chunks));
    }
};

class ScriptedPort : public SerialPort {
public:
    ScriptedPort(std::shared_ptr<PortScript> script, std::string device, unsigned baud)
        : script_(std::move(script)), device_(std::move(device)), baud_(baud) {}

    std::size_t write(std::string_view bytes) override {
        std::lock_guard g(script_->mutex);
        script_->written += bytes;
        if (!script_->responses.empty()) {
            for (auto& c : script_->responses.front()) script_->pending.push_back(c);
            script_->responses.pop_front();
        }
        return bytes.size();
    }
    Bytes read(std::size_t) override {
        std::lock_guard g(script_->mutex);
        if (script_->fail_reads) throw SerialError(device_ + ": input/output error");
        if (script_->pending.empty()) return {};
        std::string c = script_->pending.front();
        script_->pending.pop_front();
        return c;
    }
    // The next chunk, as read() gives it: a missing reply costs no time here either.
    Bytes readSome(std::size_t max_bytes, std::chrono::milliseconds) override { return read(max_bytes); }
    std::size_t bytesWaiting() override {
        std::lock_guard g(script_->mutex);
        std::size_t n = 0;
        for (auto& c : script_->pending) n += c.size();
        return n;
    }
    void close() noexcept override { open_ = false; }
    bool isOpen() const override { return open_; }
    unsigned baud() const override { return baud_; }
    const std::string& device() const override { return device_; }

private:
    std::shared_ptr<PortScript> script_;
    std::string device_;
    unsigned baud_;
    bool open_ = true;
};

inline SerialPortOpener scriptedOpener(std::shared_ptr<PortScript> script) {
    return [script](const std::string& device, unsigned baud, std::chrono::milliseconds) -> std::unique_ptr<SerialPort> {
        std::lock_guard g(script->mutex);
        if (script->opens_before_failure == 0) throw SerialError(device + ": No such file or directory");
        if (script->opens_before_failure > 0) --script->opens_before_failure;
        script->opened.push_back(device + "@" + std::to_string(baud));
        return std::make_unique<ScriptedPort>(script, device, baud);
    };
}

// A well-formed host-bound reply with its checksum.
std::string reply(unsigned address, unsigned data, unsigned status = 0, bool ce = false);

}  // namespace valdane::testing
