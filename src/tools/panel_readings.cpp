#include "tools/panel_readings.h"

#include <atomic>

#include "base/errors.h"
#include "commands/command_table.h"
#include "link/link_status.h"
#include "tools/quantities.h"

namespace valdane {

namespace {

using Clock = std::chrono::steady_clock;

const std::string& statusOf(const Value& result) { return result.as<TupleValue>().items.at(0).as<std::string>(); }

// The text of an identity read ("OK", (10, "SIM0000001")); "" when it failed.
std::string identityText(CommandContext& it, const char* command) {
    try {
        const Value result = runCommand(it, *findCommand(command), {});
        const auto& items = result.as<TupleValue>().items;
        if (statusOf(result) != "OK") return {};
        const auto& pair = items.at(1).as<TupleValue>().items;
        if (!pair.at(1).is<std::string>()) return {};
        return pair.at(1).as<std::string>();
    } catch (const SerialError&) {
        throw;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

struct PanelReader::Shared {
    std::shared_ptr<CommandContext> it;
    Options options;
    mutable std::mutex mutex;  // the snapshot and the wait; never held across a read
    PanelSnapshot snapshot;
    std::optional<Clock::time_point> waitingSince;
    std::string identityOf;  // the link the identity was read on
    std::atomic<bool> stopping{false};

    void publish(PanelSnapshot next) {
        // The link as it is after the reads (a lost reply shows in it until one comes again).
        if (next.connected) next.link = linkStatusText(it->linkReport());
        std::lock_guard guard(mutex);
        next.rounds = snapshot.rounds + 1;
        snapshot = std::move(next);
    }
    void setWaiting(bool on) {
        std::lock_guard guard(mutex);
        if (on) {
            waitingSince = Clock::now();
        } else {
            waitingSince.reset();
        }
    }

    // Takes the link lock for one read; false when the reader is to stop.
    bool takeLink(BackgroundJob::Control& control) {
        FairLinkLock& lock = it->linkLock();
        if (lock.try_lock()) return true;
        setWaiting(true);
        const bool taken = lock.lockUnless([&] { return stopping.load(); });
        setWaiting(false);
        if (taken && control.stopping()) {
            // Had at the moment of the stop: given back at once.
            lock.unlock();
            return false;
        }
        return taken;
    }

    // One read under the link lock; the reply's failure as text. Throws SerialError when the
    // link failed, WaitCancelled when the reader is stopped during the read.
    template <class Read>
    bool underLock(BackgroundJob::Control& control, Read read) {
        if (!takeLink(control)) return false;
        std::unique_lock hold(it->linkLock(), std::adopt_lock);
        if (!it->isOpen()) return false;
        read();
        return true;
    }

    void round(BackgroundJob::Control& control);
};

void PanelReader::Shared::round(BackgroundJob::Control& control) {
    const ITLA::LinkReport report = it->linkReport();
    PanelSnapshot next;
    next.link = linkStatusText(report);
    next.connected = report.mode == ITLA::LinkReport::Mode::Direct || report.mode == ITLA::LinkReport::Mode::Bridge;
    if (!next.connected) {
        identityOf.clear();
        if (report.mode == ITLA::LinkReport::Mode::Accessory)
            next.problem = "The link goes to the " + report.accessory + ", not to a laser module.";
        publish(std::move(next));
        return;
    }
    {
        // The identity stays from the round before until it is read anew.
        std::lock_guard guard(mutex);
        next.serialNumber = snapshot.serialNumber;
        next.model = snapshot.model;
        next.firmware = snapshot.firmware;
    }
    const std::string linkKey = report.port + "|" + report.unit + "|" + report.network;
    try {
        for (const std::string& name : quantityNames()) {
            const Quantity* q = findQuantity(name);
            const std::vector<Column> columns = columnsOf(*q);
            QuantityReading reading;
            if (!underLock(control, [&] { reading = readQuantity(*it, *q, columns.size()); })) return;
            for (std::size_t i = 0; i < columns.size(); ++i) next.values[columns[i].name] = reading.values.at(i);
            if (reading.error.empty() && it->linkReport().reply == ITLA::LinkReport::Reply::None)
                reading.error = name + ": no reply";
            if (!reading.error.empty()) {
                // A module that does not answer costs the link's whole time-out per read: the
                // round ends at the first silent one, so that the console waits for no more.
                next.answering = false;
                next.problem = reading.error;
                publish(std::move(next));
                return;
            }
        }
        underLock(control, [&] {
            const Value result = runCommand(*it, *findCommand("resena"), {});
            if (statusOf(result) == "OK")
                next.emission = ((result.as<TupleValue>().items.at(1).as<RegisterPtr>()->data() >> 3) & 1) != 0;
        });
        if (identityOf != linkKey) {
            std::string serial, model, firmware;
            const bool read = underLock(control, [&] {
                serial = identityText(*it, "serNo");
                model = identityText(*it, "model");
                firmware = identityText(*it, "release");
            });
            if (read) {
                next.serialNumber = serial;
                next.model = model;
                next.firmware = firmware;
                if (!serial.empty() || !model.empty() || !firmware.empty()) identityOf = linkKey;
            }
        }
    } catch (const SerialError& e) {
        next.answering = false;
        next.problem = std::string("the link failed: ") + e.what();
    } catch (const WaitCancelled&) {
        return;  // stopped
    } catch (const std::exception& e) {
        next.answering = false;
        next.problem = e.what();
    }
    publish(std::move(next));
}

PanelReader::PanelReader(std::shared_ptr<CommandContext> it, Options options)
    : shared_(std::make_shared<Shared>()) {
    shared_->it = std::move(it);
    shared_->options = std::move(options);
    job_ = std::make_unique<BackgroundJob>([shared = shared_](BackgroundJob::Control& control) {
        const auto body = [&] {
            while (!control.stopping()) {
                const auto start = Clock::now();
                shared->round(control);
                const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
                if (!control.pause(std::max(std::chrono::milliseconds(0), shared->options.period - spent))) break;
            }
        };
        if (shared->options.threadFrame) {
            shared->options.threadFrame(body);
        } else {
            body();
        }
    });
}

PanelReader::~PanelReader() { requestStop(); }

void PanelReader::requestStop() {
    shared_->stopping.store(true);
    job_->requestStop();
    shared_->it->linkLock().wake();
}

PanelSnapshot PanelReader::snapshot() const {
    std::lock_guard guard(shared_->mutex);
    PanelSnapshot out = shared_->snapshot;
    if (shared_->waitingSince && Clock::now() - *shared_->waitingSince >= shared_->options.waitShown) {
        out.waiting = true;
        const std::string holder = shared_->it->busyWith();
        out.waitingFor = holder.empty() ? "a statement or a script" : "the " + holder;
    }
    return out;
}

const std::vector<std::string>& PanelReader::quantityNames() {
    static const std::vector<std::string> names{"oop", "pwr", "lf", "channel", "ftf", "ctemp", "statusF", "statusW"};
    return names;
}

}  // namespace valdane
