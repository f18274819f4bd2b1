/*
 * Runs the extended-address read sequence behind aeaString and aeaList. A first read of the
 * register must answer with AEA status, its data giving the byte count; then AEA_EA must be
 * nonzero and AEA_EAC must show an increment of 2 with auto post increment, after which each
 * AEA_EAR read yields the next two bytes, high byte first. In bridge mode the payload the link
 * holds is taken and cleared instead. Both readers hold the link lock for the whole sequence, so
 * no other thread's exchange falls between the reads.
 */
#include "commands/families/aea_read.h"

#include <mutex>

#include "base/utf8.h"
#include "commands/arguments.h"
#include "register_model/catalogue.h"

namespace valdane {

namespace {

// AEA_EAC's INCR must equal this, matching the two bytes each AEA_EAR read delivers.
constexpr unsigned kIncrementByTwo = 2;
constexpr unsigned kAutoPostIncrement = 1;  // RAI: address auto post increment by INCR

Value stringResult(const std::string& status, const std::string& text) {
    return result(status, pair(characterCount(text), text));
}
// The step is 0 for a failed first read or check, 1 or 2 for the AEA_EA or AEA_EAC read, 3 for a
// full-word read and 4 for the last odd byte.
Value stringFailure(const std::string& status, long long step) { return result(status, pair(step, "Error")); }
Value listResult(const std::string& status, long long byte_count, ListValue words = {}) {
    return result(status, pair(byte_count, std::move(words)));
}

TransactionResult readRegister(ITLA& itla, unsigned address) { return itla.transact(makeRegister(address), false); }

// Takes the bridge payload and leaves none behind, also when what it holds proves unusable.
Bytes takeBridgePayload(ITLA& itla) {
    Bytes payload = itla.calvixAea();
    itla.setCalvixAea({});
    return payload;
}

// The outcome of the AEA_EA and AEA_EAC checks that both readers make before AEA_EAR.
struct Setup {
    bool ok = false;     // AEA_EAR may be read
    std::string status;  // why not, when it may not
    int failed_read = -1;  // 1: AEA_EA read failed, 2: AEA_EAC read failed, -1: a check failed or none
};

Setup checkExtendedAddress(ITLA& itla) {
    auto [ea_status, ea] = readRegister(itla, reg::AEA_EA);
    if (!ea_status.ok()) return {false, ea_status.text(), 1};
    if (ea->data() == 0) return {false, "Invalid extended address", -1};
    auto [eac_status, eac] = readRegister(itla, reg::AEA_EAC);
    if (!eac_status.ok()) return {false, eac_status.text(), 2};
    if (eac->field("INCR").value() != kIncrementByTwo || eac->field("RAI").value() != kAutoPostIncrement)
        return {false, "Extended address not configured", -1};
    return {true, "OK", -1};
}

}  // namespace

std::string aeaText(std::string_view bytes) {
    // Bytes after the first zero byte are dropped, so zero padding is never decoded.
    const std::size_t zero = bytes.find('\0');
    if (zero != std::string_view::npos) bytes = bytes.substr(0, zero);
    return decodeUtf8(bytes);
}

long long characterCount(std::string_view utf8) {
    long long count = 0;
    // Only UTF-8 continuation bytes (10xxxxxx) are skipped, so the two bytes 0xC3 0xA9 of é count
    // as one.
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

ListValue aeaWords(std::string_view bytes) {
    ListValue words;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const auto high = static_cast<unsigned char>(bytes[i]);
        // For the bytes 01 02 03 the words are 258 and 768.
        const unsigned low = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0u;
        words.items.emplace_back(static_cast<long long>(high * 256u + low));
    }
    return words;
}

Value aeaString(ITLA& itla, unsigned address) {
    std::lock_guard hold(itla.linkLock());
    auto [status, reply] = readRegister(itla, address);
    // Any status but AEA, OK included, counts as a failure at step 0.
    if (!status.is(ReplyStatus::AEA)) return stringFailure(status.text(), 0);
    if (itla.calvix()) return stringResult(status.text(), aeaText(takeBridgePayload(itla)));

    const unsigned byte_count = reply->data();
    const Setup setup = checkExtendedAddress(itla);
    // A failed check (failed_read -1) reports step 0; a failed read reports its own step.
    if (!setup.ok) return stringFailure(setup.status, setup.failed_read > 0 ? setup.failed_read : 0);

    // The bytes are gathered first and decoded as a whole, so that a character whose UTF-8 bytes
    // straddle two words still decodes.
    Bytes bytes;
    for (unsigned i = 0; i < byte_count / 2; ++i) {
        auto [word_status, word] = readRegister(itla, reg::AEA_EAR);
        if (!word_status.ok()) return stringFailure(word_status.text(), 3);
        bytes.push_back(static_cast<char>(word->data() >> 8));
        bytes.push_back(static_cast<char>(word->data() & 0xFF));
    }
    // With 5 bytes, two reads give four bytes and a third read contributes only its low byte.
    if (byte_count % 2) {
        auto [word_status, word] = readRegister(itla, reg::AEA_EAR);
        if (!word_status.ok()) return stringFailure(word_status.text(), 4);
        bytes.push_back(static_cast<char>(word->data() & 0xFF));
    }
    return stringResult(setup.status, aeaText(bytes));
}

Value aeaList(ITLA& itla, unsigned address) {
    std::lock_guard hold(itla.linkLock());
    auto [status, reply] = readRegister(itla, address);
    if (!status.is(ReplyStatus::AEA)) return listResult(status.text(), 0);
    if (itla.calvix()) {
        const Bytes payload = takeBridgePayload(itla);
        return listResult(status.text(), static_cast<long long>(payload.size()), aeaWords(payload));
    }

    const unsigned byte_count = reply->data();
    const Setup setup = checkExtendedAddress(itla);
    if (!setup.ok) return listResult(setup.status, 0);
    // Unlike the text reader, the word list refuses an odd count and reports the count with an
    // empty list.
    if (byte_count % 2) return listResult("Invalid byte count", byte_count);

    ListValue words;
    for (unsigned i = 0; i < byte_count / 2; ++i) {
        auto [word_status, word] = readRegister(itla, reg::AEA_EAR);
        if (!word_status.ok()) return listResult(word_status.text(), 0);
        words.items.emplace_back(static_cast<long long>(word->data()));
    }
    return listResult(setup.status, byte_count, std::move(words));
}

}  // namespace valdane
