// Identity strings, monitor lists and the extended-address registers, against the virtual module.
#include <gtest/gtest.h>

#include "command_sim_fixture.h"
#include "base/errors.h"
#include "commands/families/aea_read.h"
#include "register_model/catalogue.h"

using namespace valdane;
using namespace valdane::testing;
using sim::Fault;
using sim::ForcedReply;

namespace {

// (count, text) of a string result.
std::pair<long long, std::string> stringOf(const Value& r) {
    // A string command's value is a tuple: the count first, then the text.
    const auto& inner = valueOf(r).as<TupleValue>().items;
    return {inner.at(0).as<long long>(), inner.at(1).as<std::string>()};
}

// (byte count, words) of a list result.
std::pair<long long, std::vector<long long>> listOf(const Value& r) {
    // A list command's value is a tuple: the byte count, then a list of words.
    const auto& inner = valueOf(r).as<TupleValue>().items;
    std::vector<long long> words;
    for (const Value& w : inner.at(1).as<ListValue>().items) words.push_back(w.as<long long>());
    return {inner.at(0).as<long long>(), words};
}

// Default module options with only the serial text replaced.
sim::Options withSerial(std::string serno) {
    sim::Options o;
    o.serno = std::move(serno);
    return o;
}

struct Identity : CommandsOnSim {};

}  // namespace

// Every string register answers with its text only through the extended address: one read of the
// register, then AEA_EA and AEA_EAC, then one AEA_EAR read per two bytes. The 10-byte serial needs
// (10 + 1) / 2 = 5 words, eight frames in all.
TEST_F(Identity, EveryStringCommandReadsItsRegisterThroughTheExtendedAddress) {
    const sim::Options o;
    struct Case { const char* name; unsigned address; std::string text; };
    const Case cases[] = {{"devTyp", reg::DEVTYP, o.devtyp},   {"mfgr", reg::MFGR, o.mfgr},
                          {"model", reg::MODEL, o.model},      {"serNo", reg::SERNO, o.serno},
                          {"mfgDate", reg::MFGDATE, o.mfgdate}, {"release", reg::RELEASE, o.release},
                          {"relBack", reg::RELBACK, o.relback}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value r = run(c.name);
        EXPECT_EQ(statusOf(r), "OK");
        EXPECT_EQ(stringOf(r), std::make_pair(static_cast<long long>(c.text.size()), c.text));
        const std::vector<Frame> frames = sent();
        ASSERT_GE(frames.size(), 3u);
        EXPECT_EQ(frames[0], R(c.address));
        EXPECT_EQ(frames[1], R(reg::AEA_EA));
        EXPECT_EQ(frames[2], R(reg::AEA_EAC));
        EXPECT_EQ(frames.size(), 3 + (c.text.size() + 1) / 2);
    }
}

// Each failure returns the text "Error" with the count each case pins. A byte count of 9 needs
// five words, and the low byte of the fifth supplies the ninth character, so 0x4100 ends the text
// at eight.
TEST_F(Identity, StringReaderOutcomes) {
    struct Case {
        const char* what;
        std::vector<ForcedReply> forced;
        std::string status;
        long long first;
        std::string second;
    };
    // SIM0000001 is 10 bytes: five AEA_EAR words.
    const Case cases[] = {
        {"plain OK instead of AEA", {reply(reg::SERNO, ReplyStatus::OK, 5)}, "OK", 0, "Error"},
        {"first read refused", {reply(reg::SERNO, ReplyStatus::XE)}, "XE", 0, "Error"},
        {"AEA_EA refused", {reply(reg::AEA_EA, ReplyStatus::CP)}, "CP", 1, "Error"},
        {"no extended address", {reply(reg::AEA_EA, ReplyStatus::OK, 0)}, "Invalid extended address", 0, "Error"},
        {"AEA_EAC refused", {reply(reg::AEA_EAC, ReplyStatus::XE)}, "XE", 2, "Error"},
        {"INCR 1", {reply(reg::AEA_EAC, ReplyStatus::OK, 0x4080)}, "Extended address not configured", 0, "Error"},
        {"RAI 2", {reply(reg::AEA_EAC, ReplyStatus::OK, 0x8100)}, "Extended address not configured", 0, "Error"},
        {"second word refused", {reply(reg::AEA_EAR, ReplyStatus::XE, std::nullopt, 1)}, "XE", 3, "Error"},
        {"odd byte refused",
         {reply(reg::SERNO, ReplyStatus::AEA, 9, 0, 1, true), reply(reg::AEA_EAR, ReplyStatus::XE, std::nullopt, 4)}, "XE", 4, "Error"},
        {"odd byte count takes the low byte",
         {reply(reg::SERNO, ReplyStatus::AEA, 9, 0, 1, true), reply(reg::AEA_EAR, ReplyStatus::OK, 0x0041, 4, 1, true)}, "OK", 9,
         "SIM00000A"},
        {"odd byte in the high half reads as a terminating zero",
         {reply(reg::SERNO, ReplyStatus::AEA, 9, 0, 1, true), reply(reg::AEA_EAR, ReplyStatus::OK, 0x4100, 4, 1, true)}, "OK", 8,
         "SIM00000"},
        {"byte count 0", {reply(reg::SERNO, ReplyStatus::AEA, 0, 0, 1, true)}, "OK", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const ForcedReply& f : c.forced) module.forceReply(f);
        const Value r = run("serNo");
        EXPECT_EQ(statusOf(r), c.status);
        EXPECT_EQ(stringOf(r), std::make_pair(c.first, c.second));
        module.clearFaults();
    }
}

// A zero extended address stops after two frames. A refused second word leaves the last three
// words unread. A byte count of 0 sends no AEA_EAR read.
TEST_F(Identity, ReadsStopAtTheFirstFailure) {
    module.forceReply(reply(reg::AEA_EA, ReplyStatus::OK, 0));
    run("serNo");
    EXPECT_EQ(sent(), (std::vector<Frame>{R(reg::SERNO), R(reg::AEA_EA)}));

    module.forceReply(reply(reg::AEA_EAR, ReplyStatus::XE, std::nullopt, 1));
    run("serNo");
    EXPECT_EQ(sent().size(), 5u);  // SERNO, AEA_EA, AEA_EAC and two AEA_EAR

    module.forceReply(reply(reg::SERNO, ReplyStatus::AEA, 0, 0, 1, true));
    run("serNo");
    EXPECT_EQ(sent(), (std::vector<Frame>{R(reg::SERNO), R(reg::AEA_EA), R(reg::AEA_EAC)}));
}

struct IdentityWithZero : CommandsOnSim {
    // The explicit length 6 keeps the zero byte and "DE" after it in the module's text.
    IdentityWithZero() : CommandsOnSim(withSerial(std::string("ABC\0DE", 6))) {}
};
TEST_F(IdentityWithZero, TextIsCutAtTheFirstZeroByte) {
    const Value r = run("serNo");
    EXPECT_EQ(statusOf(r), "OK");
    EXPECT_EQ(stringOf(r), std::make_pair(3LL, std::string("ABC")));
}

// "Aé€b": the two- and three-byte characters straddle word boundaries; the count is in characters.
struct IdentityUtf8 : CommandsOnSim {
    // The literal is split so that "b" is not read as part of the \xAC hex escape. The seven bytes
    // need four words, yet the count is 4 characters.
    IdentityUtf8() : CommandsOnSim(withSerial("A\xC3\xA9\xE2\x82\xAC" "b")) {}
};
TEST_F(IdentityUtf8, CharactersThatStraddleWordsDecode) {
    const Value r = run("serNo");
    EXPECT_EQ(statusOf(r), "OK");
    EXPECT_EQ(stringOf(r), std::make_pair(4LL, std::string("A\xC3\xA9\xE2\x82\xAC" "b")));
}

struct IdentityBadUtf8 : CommandsOnSim {
    IdentityBadUtf8() : CommandsOnSim(withSerial("AB\xFF\xFE")) {}
};
// The decode error escapes run, yet the next exchange succeeds, so the link is left usable.
TEST_F(IdentityBadUtf8, BytesThatAreNotUtf8RaiseAndTheLinkGoesOn) {
    EXPECT_THROW(run("serNo"), DecodeError);
    EXPECT_EQ(statusOf(run("nop")), "OK");
}

// The currents list has 6 bytes, so three words, each read as unsigned: 0xFE0C is 65036. An odd
// byte count is refused before any word is read and returns that count, 5. A word refused midway
// returns no words and a count of 0.
TEST_F(Identity, ListReaderOutcomes) {
    struct Case {
        const char* what;
        std::vector<ForcedReply> forced;
        std::string status;
        long long count;
        std::vector<long long> words;
    };
    const Case cases[] = {
        {"the module's currents", {}, "OK", 6, {1500, 300, 1000}},
        {"words are unsigned", {reply(reg::AEA_EAR, ReplyStatus::OK, 0xFE0C, 1, 1, true)}, "OK", 6, {1500, 65036, 1000}},
        {"plain OK instead of AEA", {reply(reg::CURRENTS, ReplyStatus::OK, 6)}, "OK", 0, {}},
        {"AEA_EA refused", {reply(reg::AEA_EA, ReplyStatus::XE)}, "XE", 0, {}},
        {"no extended address", {reply(reg::AEA_EA, ReplyStatus::OK, 0)}, "Invalid extended address", 0, {}},
        {"AEA_EAC refused", {reply(reg::AEA_EAC, ReplyStatus::CP)}, "CP", 0, {}},
        {"INCR 1", {reply(reg::AEA_EAC, ReplyStatus::OK, 0x4080)}, "Extended address not configured", 0, {}},
        {"odd byte count", {reply(reg::CURRENTS, ReplyStatus::AEA, 5, 0, 1, true)}, "Invalid byte count", 5, {}},
        {"a word refused drops the words read", {reply(reg::AEA_EAR, ReplyStatus::XE, std::nullopt, 2)}, "XE", 0, {}},
        {"byte count 0", {reply(reg::CURRENTS, ReplyStatus::AEA, 0, 0, 1, true)}, "OK", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const ForcedReply& f : c.forced) module.forceReply(f);
        const Value r = run("currents");
        EXPECT_EQ(statusOf(r), c.status);
        EXPECT_EQ(listOf(r), std::make_pair(c.count, c.words));
        module.clearFaults();
    }
    module.forceReply(reply(reg::CURRENTS, ReplyStatus::AEA, 5, 0, 1, true));
    sent();
    run("currents");
    EXPECT_EQ(sent(), (std::vector<Frame>{R(reg::CURRENTS), R(reg::AEA_EA), R(reg::AEA_EAC)}));
    // aeaList with the TEMPS address gives the same result as temps itself.
    EXPECT_EQ(listOf(run("temps")), std::make_pair(4LL, std::vector<long long>{3500, 2500}));
    EXPECT_EQ(listOf(run("aeaList", {reg::TEMPS})), std::make_pair(4LL, std::vector<long long>{3500, 2500}));
}

// aeaText cuts at the first zero byte and decodes UTF-8, and a lone 0xC3 is an incomplete
// sequence. aeaWords pairs the bytes high byte first: 0x0064 = 100 and 0x012C = 300. A trailing
// odd 0xFF becomes the high byte, 0xFF00 = 65280.
TEST(BridgePayload, TextAndWordsFromInlineBytes) {
    EXPECT_EQ(aeaText(std::string("ABC\0", 4)), "ABC");
    EXPECT_EQ(aeaText(""), "");
    EXPECT_THROW(aeaText("\xC3"), DecodeError);
    std::vector<long long> words;
    for (const Value& w : aeaWords(std::string("\x00\x64\x01\x2C\xFF", 5)).items) words.push_back(w.as<long long>());
    EXPECT_EQ(words, (std::vector<long long>{100, 300, 65280}));
    EXPECT_TRUE(aeaWords("").items.empty());
}

// Each of these is one read, or with an argument one write. aeaEar with true writes 0, and the ear
// write of 0x1234 is read back as 0x1234 at the end.
TEST_F(Identity, ExtendedAddressRegistersAreSingleTransactions) {
    struct Case { const char* name; std::vector<Value> args; Frame frame; };
    const Case cases[] = {
        {"aeaEac", {}, R(reg::AEA_EAC)}, {"aeaEa", {}, R(reg::AEA_EA)},     {"aeaEar", {}, R(reg::AEA_EAR)},
        {"aeaEar", {true}, W(reg::AEA_EAR, 0)}, {"eac", {}, R(reg::EAC)}, {"ea", {}, R(reg::EA)},
        {"ear", {}, R(reg::EAR)},          {"ear", {0x1234}, W(reg::EAR, 0x1234)},
        {"lstResp", {}, R(reg::LSTRESP)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value r = run(c.name, c.args);
        EXPECT_EQ(statusOf(r), "OK");
        EXPECT_EQ(registerOf(r)->address(), c.frame.address);
        EXPECT_EQ(sent(), std::vector<Frame>{c.frame});
    }
    EXPECT_EQ(registerOf(run("ear"))->data(), 0x1234u);
}

// A real for ear, a word past 0xFFFF, an address of 256, a register name as text, or a missing
// aeaList address all throw before any frame is sent.
TEST_F(Identity, BadArgumentsSendNothing) {
    EXPECT_THROW(run("ear", {0.5}), TypeError);
    EXPECT_THROW(run("ear", {0x10000}), ValueError);
    EXPECT_THROW(run("aeaString", {256}), ValueError);
    EXPECT_THROW(run("aeaString", {"SERNO"}), TypeError);
    EXPECT_THROW(run("aeaList", {}), TypeError);
    EXPECT_TRUE(sent().empty());
}

// The AEA_EAR reads follow one another on the module; another thread's exchanges wait until the
// string or list is read.
TEST_F(Identity, ExtendedReadsHoldTheLinkAcrossTheirExchanges) {
    std::vector<Value> results;
    {
        // The braces end other's lifetime before the results and frames are checked.
        BackgroundReads other(it);
        for (int i = 0; i < 20; ++i) {
            results.push_back(run("serNo"));
            results.push_back(run("currents"));
        }
    }
    for (const Value& r : results) EXPECT_EQ(statusOf(r), "OK");

    // Between a string or list register and its last AEA_EAR read nothing else reaches the module.
    const std::vector<Frame> frames = sent();
    // Counts the frames still due after a string or list register: SERNO is followed by AEA_EA,
    // AEA_EAC and five words (7), and CURRENTS by two plus three words (5).
    std::size_t expected_ear = 0;
    for (const Frame& f : frames) {
        if (f.address == reg::SERNO) expected_ear = 5 + 2;  // AEA_EA, AEA_EAC, five words
        else if (f.address == reg::CURRENTS) expected_ear = 3 + 2;
        else if (expected_ear > 0) {
            // Any PWR frame counted here arrived inside a string or list read, which the test
            // takes as the other thread's exchange slipping in.
            EXPECT_NE(f.address, static_cast<unsigned>(reg::PWR));
            --expected_ear;
        }
    }
}
