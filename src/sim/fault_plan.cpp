/*
 * take scans the queue for the first entry that applies to the register. It either counts down
 * that entry's skip or removes the entry and returns it. The module then asks refusal whether the
 * fault replaces the request's answer, and spoil how the outgoing bytes are changed. Raw-reply
 * entries carry neither a fault nor an address, so they match the next request.
 */
#include "sim/fault_plan.h"

#include <utility>

#include "link/frame_codec.h"

namespace valdane::sim {

void FaultPlan::queue(Fault fault, std::optional<std::uint8_t> address, unsigned skip) {
    queue_.push_back({fault, {}, address, skip});
}

void FaultPlan::queueRawReply(Bytes bytes) { queue_.push_back({std::nullopt, std::move(bytes), std::nullopt, 0}); }

std::optional<PlannedFault> FaultPlan::take(std::uint8_t address) {
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        // An entry without an address matches any register. A matching entry that is still
        // skipping absorbs the request, and the entries behind it are not reached. With a skip of
        // 2, the third request gets the fault.
        if (it->address && *it->address != address) continue;
        if (it->skip > 0) {
            --it->skip;
            return std::nullopt;
        }
        PlannedFault taken = std::move(*it);
        queue_.erase(it);
        return taken;
    }
    return std::nullopt;
}

std::optional<Bytes> FaultPlan::refusal(const PlannedFault& planned, std::uint8_t address) {
    // The CE bit is set, with status OK and data 0.
    if (planned.fault == Fault::CommunicationError) return encodeReply(true, ReplyStatus::OK, address, 0);
    if (planned.fault == Fault::StatusXE) return encodeReply(false, ReplyStatus::XE, address, 0);
    if (planned.fault == Fault::StatusCP) return encodeReply(false, ReplyStatus::CP, address, 0);
    return std::nullopt;
}

FaultPlan::Spoilt FaultPlan::spoil(const PlannedFault& planned, Bytes reply, std::uint8_t address) const {
    if (!planned.fault) return {planned.raw, std::nullopt};
    switch (*planned.fault) {
        case Fault::Silence: reply.clear(); break;
        // Only the first two bytes of the frame go out.
        case Fault::PartialReply: reply.resize(2); break;
        case Fault::ExtraBytes: reply += "\xA5\x5A"; break;
        case Fault::StrayByte: reply += "\xA5"; break;
        case Fault::Late: return {Bytes(), DeferredReply{late_delay_, std::move(reply)}};
        case Fault::Split: {
            // The first two bytes go out now, and the rest follows after split_pause_.
            DeferredReply rest{split_pause_, reply.substr(2)};
            reply.resize(2);
            return {std::move(reply), std::move(rest)};
        }
        // The XOR flips bits in the high nibble of the first byte, where the checksum sits, so the
        // check fails.
        case Fault::BadChecksum: reply[0] = static_cast<char>(static_cast<std::uint8_t>(reply[0]) ^ 0x50); break;
        case Fault::WrongRegister:
            // The checksum is recomputed after the register byte changes, so the frame passes its
            // check but names the next register.
            reply[1] = static_cast<char>(address + 1);
            reply = withChecksum(std::move(reply));
            break;
        case Fault::CommunicationError: case Fault::StatusXE: case Fault::StatusCP:
            break;  // refusals: the reply already is their answer
    }
    return {std::move(reply), std::nullopt};
}

}  // namespace valdane::sim
