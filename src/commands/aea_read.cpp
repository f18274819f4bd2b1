/*
 * Reads an AEA string or word list behind a register while holding the link lock for the whole
 * exchange. The first read must answer "AEA", and any other status ends at once. On a calvix link,
 * the payload stored on the link is taken and cleared. Otherwise the reply's data is the byte
 * count: AEA_EA and AEA_EAC are checked, and then AEA_EAR is read once per 16-bit word. Results
 * are a status paired with a count and a text or a list of words.
 */
#include "commands/aea_read.h"

#include <mutex>

#include "base/utf8.h"
#include "commands/arguments.h"
#include "register_model/catalogue.h"

namespace valdane {

namespace {

// Reading requires AEA_EAC to have INCR equal to 2 and RAI equal to 1, as checked in
// checkExtendedAddress.
constexpr unsigned kIncrementByTwo = 2;
constexpr unsigned kAutoPostIncrement = 1;  // RAI: address auto post increment by INCR

Value stringResult(const std::string& status, const std::string& text) {
    return result(status, pair(characterCount(text), text));
}
// The number is the step that failed: 0 for the first read or a failed check, 1 for AEA_EA, 2 for
// AEA_EAC, 3 for a full word and 4 for the last odd byte.
Value stringFailure(const std::string& status, long long step) { return result(status, pair(step, "Error")); }
Value listResult(const std::string& status, long long byte_count, ListValue words = {}) {
    return result(status, pair(byte_count, std::move(words)));
}

TransactionResult readRegister(ITLA& itla, unsigned address) { return itla.transact(makeRegister(address), false); }

// Takes the bridge payload and leaves none behind, also when what it holds proves unusable.
Bytes takeBridgePayload(ITLA& itla) {
    // The payload is cleared straight after it is copied, so a later read never sees stale bytes.
    Bytes payload = itla.calvixAea();
    itla.setCalvixAea({});
    return payload;
}

// The outcome of the AEA_EA and AEA_EAC checks that both readers make before AEA_EAR.
struct Setup {
    std::string status;  // "OK" when AEA_EAR may be read
    int failed_read = -1;  // 1: AEA_EA read failed, 2: AEA_EAC read failed, -1: a check failed or none
};

Setup checkExtendedAddress(ITLA& itla) {
    auto [ea_status, ea] = readRegister(itla, reg::AEA_EA);
    if (ea_status != "OK") return {ea_status, 1};
    // An AEA_EA that reads back 0 fails the check without going on to AEA_EAC.
    if (ea->data() == 0) return {"Invalid extended address", -1};
    auto [eac_status, eac] = readRegister(itla, reg::AEA_EAC);
    if (eac_status != "OK") return {eac_status, 2};
    if (eac->field("INCR")->value() != kIncrementByTwo || eac->field("RAI")->value() != kAutoPostIncrement)
        return {"Extended address not configured", -1};
    return {"OK", -1};
}

}  // namespace

std::string aeaText(std::string_view bytes) {
    // The text ends at the first NUL byte, so the bytes AB, NUL, CD decode as "AB".
    const std::size_t zero = bytes.find('\0');
    if (zero != std::string_view::npos) bytes = bytes.substr(0, zero);
    return decodeUtf8(bytes);
}

long long characterCount(std::string_view utf8) {
    long long count = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

ListValue aeaWords(std::string_view bytes) {
    ListValue words;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const auto high = static_cast<unsigned char>(bytes[i]);
        // Bytes pair up high byte first. An odd last byte becomes a high byte over a low byte of
        // 0: "ABC" gives 0x4142 and 0x4300.
        const unsigned low = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0u;
        words.items.emplace_back(static_cast<long long>(high * 256u + low));
    }
    return words;
}

Value aeaString(ITLA& itla, unsigned address) {
    // The lock is held across every register read, so no other exchange can move the
    // auto-incrementing AEA_EAR in between.
    std::lock_guard hold(itla.linkLock());
    auto [status, reply] = readRegister(itla, address);
    if (status != "AEA") return stringFailure(status, 0);
    // On this path the status stays "AEA", and the count is of characters after decoding.
    if (itla.calvix()) return stringResult(status, aeaText(takeBridgePayload(itla)));

    const unsigned byte_count = reply->data();
    Setup setup = checkExtendedAddress(itla);
    // A failed_read of -1 (a failed check) is reported as step 0.
    if (setup.status != "OK") return stringFailure(setup.status, setup.failed_read > 0 ? setup.failed_read : 0);
    status = setup.status;

    // The bytes are gathered first and decoded as a whole, so that a character whose UTF-8 bytes
    // straddle two words still decodes.
    Bytes bytes;
    for (unsigned i = 0; i < byte_count / 2; ++i) {
        auto [word_status, word] = readRegister(itla, reg::AEA_EAR);
        if (word_status != "OK") return stringFailure(word_status, 3);
        // Each word contributes its high byte first.
        bytes.push_back(static_cast<char>(word->data() >> 8));
        bytes.push_back(static_cast<char>(word->data() & 0xFF));
        status = word_status;
    }
    // An odd count reads one more word and keeps only its low byte. For example, 5 bytes means two
    // full words and then one low byte.
    if (byte_count % 2) {
        auto [word_status, word] = readRegister(itla, reg::AEA_EAR);
        if (word_status != "OK") return stringFailure(word_status, 4);
        bytes.push_back(static_cast<char>(word->data() & 0xFF));
        status = word_status;
    }
    // With a byte count of 0, no AEA_EAR is read and the result is "OK" with count 0 and empty
    // text.
    return stringResult(status, aeaText(bytes));
}

Value aeaList(ITLA& itla, unsigned address) {
    std::lock_guard hold(itla.linkLock());
    auto [status, reply] = readRegister(itla, address);
    if (status != "AEA") return listResult(status, 0);
    if (itla.calvix()) {
        const Bytes payload = takeBridgePayload(itla);
        // The count reported here is the payload's byte count, not the number of words.
        return listResult("AEA", static_cast<long long>(payload.size()), aeaWords(payload));
    }

    const unsigned byte_count = reply->data();
    Setup setup = checkExtendedAddress(itla);
    // Unlike aeaString, a failed check reports 0 and not the step that failed.
    if (setup.status != "OK") return listResult(setup.status, 0);
    // The list reader refuses an odd count, reporting that count. The check comes only after the
    // setup reads.
    if (byte_count % 2) return listResult("Invalid byte count", byte_count);
    status = setup.status;

    ListValue words;
    for (unsigned i = 0; i < byte_count / 2; ++i) {
        auto [word_status, word] = readRegister(itla, reg::AEA_EAR);
        if (word_status != "OK") return listResult(word_status, 0);
        words.items.emplace_back(static_cast<long long>(word->data()));
        status = word_status;
    }
    return listResult(status, byte_count, std::move(words));
}

}  // namespace valdane
