#include "commands/firmware_upgrade.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "base/errors.h"
#include "base/regular_file.h"
#include "base/wait_cancel.h"
#include "commands/arguments.h"
#include "commands/row_shapes.h"
#include "link/frame_codec.h"
#include "register_model/catalogue.h"

namespace valdane {

namespace {

using Clock = std::chrono::steady_clock;

// DLCONFIG words of the download steps (type and run version 3, "Service Interrupting A").
constexpr std::uint16_t kAbort = 0x0002, kAnnounce = 0x3001, kDone = 0x0004, kCheck = 0x0010, kRun = 0x0320;
constexpr auto kProgressEvery = std::chrono::milliseconds(100);
constexpr const char* kStillQuiet =
    "The chassis controller did not confirm \"quiet 0;\" and may still be quiet; send it.write_string(\"quiet 0;\") "
    "or restart the controller before other tools use it.";

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The image file's bytes, padded to whole words; nothing when it cannot be found, opened or read
// (a folder, a FIFO or a device included). One over the size limit is an error of use.
std::optional<Bytes> readImage(const std::string& filename) {
    Bytes image;
    try {
        image = readRegularFile(filename, FirmwareUpgrade::kMaxImageBytes, "Firmware image");
    } catch (const FileError& error) {
        if (error.overLimit()) throw;
        return std::nullopt;
    }
    if (image.size() % 2) image.push_back('\0');
    return image;
}

// "['0x51', '0x10', '0x12', '0x34']"
std::string byteList(const Bytes& bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%s'0x%x'", i ? ", " : "", static_cast<unsigned char>(bytes[i]));
        out += buf;
    }
    return out + "]";
}

std::string wholeSeconds(std::chrono::milliseconds d) {
    return d.count() % 1000 == 0 ? std::to_string(d.count() / 1000) : literal(Value(d.count() / 1000.0));
}

}  // namespace

void FirmwareUpgrade::checkTarget(const std::string& target) {
    static const std::string kApplication = "APPLICATION";
    bool prefix = target.size() <= kApplication.size();
    for (std::size_t i = 0; prefix && i < target.size(); ++i)
        prefix = std::toupper(static_cast<unsigned char>(target[i])) == kApplication[i];
    if (!prefix) throw ValueError("Target type unknown.");
}

TransactionStatus FirmwareUpgrade::dlConfig(std::uint16_t data, RegisterPtr* reply) {
    auto [status, record] = itla_.transact(makeRegister(reg::DLCONFIG, data), true);
    if (reply) *reply = record;
    return status;
}

// Writes a quiet line and looks for "Quiet" in the controller's answer.
bool FirmwareUpgrade::quietLine(bool on) {
    itla_.writeString(on ? "quiet 1;" : "quiet 0;");
    pauseFor(timings_.upgrade_quiet_pause);
    return itla_.readString(100).find("Quiet") != std::string::npos;
}

// "quiet 0;" after a "quiet 1;": false (and said so) when the controller did not confirm it.
bool FirmwareUpgrade::quietOff() {
    if (quietLine(false)) return true;
    itla_.print("Quiet could not be turned off");
    itla_.print(kStillQuiet);
    return false;
}

std::string interruptedUpgradeText(std::size_t sent, std::size_t total, bool streamed) {
    const char* const risk =
        "the module may be left without working firmware until an upgrade runs to its end.";
    if (streamed)
        return "Upgrade interrupted after all " + std::to_string(total) +
               " image words were sent, before the module ran the new image; " + risk;
    if (sent == 0) return std::string("Upgrade interrupted before the first image word was sent; ") + risk;
    char share[32];
    std::snprintf(share, sizeof share, "%.0f", total ? 100.0 * static_cast<double>(sent) / static_cast<double>(total) : 0.0);
    return "Upgrade interrupted after " + std::to_string(sent) + " of " + std::to_string(total) + " image words (" +
           share + " %); " + risk;
}

std::optional<std::string> FirmwareUpgrade::run(const std::string& filename) {
    timings_ = itla_.timings();
    const auto start = Clock::now();
    const std::optional<Bytes> image = readImage(filename);
    if (!image) return "Aborting. File not found";
    // An upgrade of no words would end with the module running whatever image it checks.
    if (image->empty()) return kEmptyImage;

    std::lock_guard hold(itla_.linkLock());
    // Background users of the link (a monitor) see why it is not free and wait quietly.
    ITLA::BusyScope busy(itla_, "upgrade");
    words_total_ = image->size() / 2;
    words_sent_ = 0;
    streamed_ = false;
    // However the upgrade ends, its progress display goes.
    struct Finished {
        FirmwareUpgrade& up;
        ~Finished() {
            try {
                up.itla_.reportProgress({up.words_sent_, up.words_total_, 0, 0, true});
            } catch (...) {
                // A display that fails does not change how the upgrade ended.
            }
        }
    } finished{*this};
    try {
        return runLocked(*image, start);
    } catch (const WorkInterrupted&) {
        throw;
    } catch (const WaitCancelled&) {
        throw WorkInterrupted{{}, interruptedUpgradeText(words_sent_, words_total_, streamed_)};
    }
}

std::optional<std::string> FirmwareUpgrade::runLocked(const Bytes& image, Clock::time_point start) {
    const bool bridge = itla_.calvix() != 0;
    if (bridge) {
        bool quiet = false;
        try {
            quiet = quietLine(true);
        } catch (...) {
            // "quiet 1;" went out (or may have): the controller is never left quiet.
            try {
                quietLine(false);
            } catch (...) {
                // The error that ended the upgrade is the one to report.
            }
            throw;
        }
        if (!quiet) {
            // Its answer was lost or said no, but the controller may have heard the line.
            itla_.print("Quiet could not be turned on");
            quietOff();
            return std::nullopt;
        }
    }
    std::optional<std::string> outcome;
    try {
        outcome = steps(image);
    } catch (...) {
        // The controller is never left quiet, whatever ended the upgrade.
        if (bridge) {
            try {
                quietLine(false);
            } catch (...) {
                // The error that ended the upgrade is the one to report.
            }
        }
        throw;
    }
    // The upgrade's own result stands whatever the controller answers; a missing confirmation of
    // "quiet 0;" is a warning beside it.
    if (bridge) quietOff();
    if (outcome) return outcome;
    itla_.print("Seconds elapsed " + literal(Value(seconds(Clock::now() - start))));
    return "Init_Run " + last_run_status_;
}

// The download steps; a failure text, or nothing once the image has been run.
std::optional<std::string> FirmwareUpgrade::steps(const Bytes& image) {
    if (const TransactionStatus status = dlConfig(kAbort); !status.ok()) return "Abrt " + status.text();
    if (!dlConfig(kAnnounce).ok()) itla_.print("Did not receive expected response from monitor; Proceeding for now;");
    if (std::optional<std::string> silent = stream(image)) return silent;
    streamed_ = true;
    itla_.flushBuffer();
    if (const TransactionStatus status = dlConfig(kDone); !status.ok()) return "Done " + status.text();

    RegisterPtr check;
    const TransactionStatus check_status = dlConfig(kCheck, &check);
    if (check_status.is(ReplyStatus::CP)) {
        const unsigned flags = check->data() >> 8;
        const auto deadline = Clock::now() + timings_.upgrade_check_limit;
        for (;;) {
            // Only a valid NOP reply with our pending flags clear ends the wait: a silent module, an
            // error status or a reply for another register says nothing about the check.
            const auto [status, nop] = itla_.nop();
            if (status.ok() && (nop->fieldByAccessor("fieldPending")->value() & flags) == 0) break;
            if (Clock::now() >= deadline)
                return "Init_Check timed out: the module's image check was still pending after " +
                       wholeSeconds(timings_.upgrade_check_limit) + " s";
            pauseFor(timings_.upgrade_poll_pause);
        }
    } else if (!check_status.ok()) {
        return "Init_Check " + check_status.text();
    }

    // Only DLSTATUS itself can say that the image is valid: a silent module (whose filler names
    // NOP) or a reply for another register is no such word.
    const RegisterPtr status = itla_.transact(makeRegister(reg::DLSTATUS), false).second;
    if (status->address() != reg::DLSTATUS || status->field("VALID").value() != 1) return "dlStatus invalid";

    last_run_status_ = dlConfig(kRun).text();
    pauseFor(timings_.upgrade_run_pause);
    return std::nullopt;
}

// Whether an image word's reply is the module's acceptance of it: a whole, well-formed reply for
// EAR (no communication error, the right checksum) with status OK.
bool FirmwareUpgrade::accepted(const Bytes& reply) {
    if (reply.size() != kFrameSize) return false;
    const ReplyFrame frame = decodeReply(reply);
    return !frame.communication_error && frame.checksumMatches() && frame.address == reg::EAR &&
           frame.status == ReplyStatus::OK;
}

std::optional<std::string> FirmwareUpgrade::stream(const Bytes& image) {
    const std::size_t total = image.size() / 2;
    const auto begin = Clock::now();
    auto reported = begin;
    std::size_t silent = 0;  // words in a row that got no reply
    for (std::size_t i = 0; i < total; ++i) {
        const unsigned word = static_cast<unsigned>(static_cast<unsigned char>(image[2 * i])) << 8 |
                              static_cast<unsigned char>(image[2 * i + 1]);
        const FrameTransport::Reply reply = itla_.exchangeFrame(encodeRequest(reg::EAR, word, true));
        words_sent_ = i + 1;
        // A frame that got no reply is a failed write too, not a pass on the filler bytes.
        if (reply.filler) {
            itla_.print("Write failed " + std::to_string(2 * i) + " (no reply)");
            if (++silent == kSilentLimit)
                return "Aborting. The module stopped answering: " + std::to_string(silent) +
                       " image words in a row got no reply (the last at byte offset " + std::to_string(2 * i) +
                       "). The download is incomplete and the module may be without working firmware; check the "
                       "link and the module's power, then run the upgrade again.";
        } else {
            silent = 0;
            if (!accepted(reply.bytes)) itla_.print("Write failed " + std::to_string(2 * i) + " " + byteList(reply.bytes));
        }

        const auto now = Clock::now();
        if (now - reported >= kProgressEvery || i + 1 == total) {
            reported = now;
            const double rate = (i + 1) / std::max(seconds(now - begin), 1e-9);
            itla_.reportProgress({i + 1, total, rate, (total - i - 1) / rate});
        }
    }
    return std::nullopt;
}

void addFirmwareCommands(CommandTable& t) {
    Rows rows(t);
    rows.field("dlConfig", reg::DLCONFIG,
               {{"init_write", "INIT_WRITE"}, {"abrt", "ABRT"}, {"done", "DONE"}, {"init_read", "INIT_READ"},
                {"init_check", "INIT_CHECK"}, {"init_run", "INIT_RUN"}, {"runv", "RUNV"}, {"type", "TYPE"}},
               Category::ReadWrite, "Read/Write; dlConfig register");
    rows.read("dlStatus", reg::DLSTATUS, Category::ReadOnly, "Read only; dlStatus register");
    rows.add("upgrade", {required("target"), required("filename"), optional("version", "Interrupting")},
             Category::General, "General; Upgrade firmware", [](ITLA& it, const Args& a) -> Value {
                 if (!a[0].is<std::string>()) throw ValueError("Target type unknown.");
                 FirmwareUpgrade::checkTarget(a[0].as<std::string>());
                 if (!a[1].is<std::string>())
                     throw TypeError("upgrade() needs the file name as a text, not " + kindName(a[1]) + ".");
                 if (auto text = FirmwareUpgrade(it).run(a[1].as<std::string>())) return *text;
                 return Value();
             });
}

std::string describeProgress(const Progress& p) {
    const double share = p.total ? 100.0 * static_cast<double>(p.done) / static_cast<double>(p.total) : 100.0;
    char line[160];
    std::snprintf(line, sizeof line, "Upgrade: %zu of %zu words (%.0f %%), %.0f words/s, %.1f s left", p.done, p.total,
                  share, p.per_second, p.seconds_left);
    return line;
}

}  // namespace valdane
