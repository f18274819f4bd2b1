/*
 * Drives the ITLA link of a command context against a scripted port, then checks the status texts,
 * the descriptions, and the opens and bytes that the script records. Each test queues replies with
 * script->respond before the call that consumes them. A read with nothing queued gets a filler
 * reply of four zero bytes, which reads as a NOP. The fixture sends everything the context prints
 * into printed and opens ports only through scriptedOpener over the shared script. On a link never
 * connected, nop, read, writeString and isLocked throw UsageError, so most tests call
 * connectDirect first.
 */
#include <gtest/gtest.h>

#include "base/errors.h"
#include "commands/command_table.h"
#include "link/itla.h"
#include "register_model/catalogue.h"
#include "scripted_port.h"

using namespace valdane;
using namespace valdane::testing;

namespace valdane::testing {
// Builds a reply frame through encodeReply with the status masked to its two low bits, so 1, 2 and
// 3 give the XE, AEA and CP rows of TransactionStatusTable.
std::string reply(unsigned address, unsigned data, unsigned status, bool ce) {
    return encodeReply(ce, static_cast<ReplyStatus>(status & 3), address, data);
}
}  // namespace valdane::testing

namespace {

// Queued six times in AutomaticDetectionTriesEachRateTwice so that the first six probes get no
// usable answer.
const std::string kGarbage = std::string("\x5a\x17\xe3\x99", 4);  // fails the checksum

struct Link : ::testing::Test {
    // Shared with the opener, so the test can queue replies and read opened and written after the
    // context owns the port.
    std::shared_ptr<PortScript> script = std::make_shared<PortScript>();
    std::string printed;
    CommandContext it{[this](const std::string& s) { printed += s; }, scriptedOpener(script)};

    // A fixed rate exchanges nothing on the line (written stays empty in FixedRateDesignations),
    // so this leaves the reply queue as the test set it; ASSERT ends the test if the link did not
    // connect.
    void connectDirect() {
        Value r = it.connect(PortDesignation{7LL}, 9600);
        ASSERT_EQ(r.as<TupleValue>().items[1].as<std::string>(), "Connected");
    }
    // One register exchange reduced to its status text; write defaults to false, so this is a
    // read.
    std::string status(unsigned address, unsigned data = 0, bool write = false) {
        return it.transact(std::make_shared<Register>(address, data), write).first.text();
    }
};

// connect answers a tuple of the rate and a text, e.g. (19200, "Connected"), or (0, ...) on
// failure.
std::pair<long long, std::string> outcome(const Value& v) {
    const auto& items = v.as<TupleValue>().items;
    return {items[0].as<long long>(), items[1].as<std::string>()};
}

}  // namespace

TEST_F(Link, FixedRateDesignations) {
    // Every one of these spellings names COM3; with a fixed rate, connect reports that rate back
    // without probing.
    for (PortDesignation d : {PortDesignation{"COM3"}, PortDesignation{"com3"}, PortDesignation{"3"},
                              PortDesignation{3LL}, PortDesignation{"Port COM3"}}) {
        EXPECT_EQ(outcome(it.connect(d, 19200)), std::make_pair(19200LL, std::string("Connected")));
        EXPECT_EQ(it.description(), "Description: ITLA\nPort       : COM3\nBaud       : 19200\n");
    }
    EXPECT_EQ(script->written, "");
    EXPECT_EQ(script->opened.back(), comPortDevice(3) + "@19200");

    // Malformed designations fail before any open, with a fixed or an automatic rate alike, and
    // leave the link closed; only a negative number throws instead of giving a status.
    for (PortDesignation d : {PortDesignation{"COMX"}, PortDesignation{"abc"}, PortDesignation{"COM"},
                              PortDesignation{"COM7a"}, PortDesignation{" 7"}}) {
        EXPECT_EQ(outcome(it.connect(d, 9600)), std::make_pair(0LL, std::string("Invalid Port Entry")));
        EXPECT_FALSE(it.isOpen());
        EXPECT_EQ(outcome(it.connect(d, std::nullopt)), std::make_pair(0LL, std::string("Invalid Port Entry")));
    }
    EXPECT_THROW(it.connect(PortDesignation{-1LL}, 9600), ValueError);
}

TEST_F(Link, PortThatCannotBeOpened) {
    // Zero successful opens: the very first open fails. The fixed-rate failure resets the
    // description to COM0 and 0, while the automatic attempt reports a different text and leaves
    // COM4 at 9600.
    script->opens_before_failure = 0;
    EXPECT_EQ(outcome(it.connect(PortDesignation{4LL}, 9600)), std::make_pair(0LL, std::string("Could not connect")));
    EXPECT_EQ(it.description(), "Description: ITLA\nPort       : COM0\nBaud       : 0\n");
    EXPECT_EQ(outcome(it.connect(PortDesignation{4LL}, std::nullopt)),
              std::make_pair(0LL, std::string("Port unavailable")));
    EXPECT_EQ(it.description(), "Description: ITLA\nPort       : COM4\nBaud       : 9600\n");
    EXPECT_FALSE(it.isOpen());
}

TEST_F(Link, AutomaticDetectionTriesEachRateTwice) {
    // Six bad replies then one valid NOP: each probe reopens the port and writes one 4-byte NOP,
    // so the seventh open, at 57600, is the first to succeed, after two tries at each of three
    // lower rates starting at 9600.
    for (int i = 0; i < 6; ++i) script->respond({kGarbage});
    script->respond({reply(0, 0)});
    EXPECT_EQ(outcome(it.connect(PortDesignation{"COM2"}, std::nullopt)),
              std::make_pair(57600LL, std::string("Connected")));
    ASSERT_EQ(script->opened.size(), 7u);
    EXPECT_EQ(script->opened.front(), comPortDevice(2) + "@9600");
    EXPECT_EQ(script->opened.back(), comPortDevice(2) + "@57600");
    EXPECT_EQ(script->written, std::string(28, '\0'));  // seven NOP requests
    EXPECT_EQ(it.baud(), 57600u);
}

TEST_F(Link, SilentLineIsNeverConnected) {
    // Only the filler reply arrives: a NOP without an answer must not count as "OK".
    EXPECT_EQ(outcome(it.connect(PortDesignation{1LL}, std::nullopt)),
              std::make_pair(0LL, std::string("Unit not responding")));
    // No reply is ever queued, so all ten probes (two for each of five rates, the last at 115200)
    // get the filler; the port stays open but with baud 0, and exchanges on it report failure
    // rather than throw.
    EXPECT_EQ(script->opened.size(), 10u);
    EXPECT_EQ(script->opened.back(), comPortDevice(1) + "@115200");
    EXPECT_TRUE(it.isOpen());
    EXPECT_EQ(it.description(), "Description: ITLA\nPort       : COM1\nBaud       : 0\n");

    auto [locked, seconds] = it.isLocked(0);
    EXPECT_FALSE(locked);
    EXPECT_EQ(seconds, 0.0);
    EXPECT_EQ(it.nop().first, "No response");
}

TEST_F(Link, TransactionStatusTable) {
    connectDirect();
    struct Case { std::string reply; unsigned request; std::string status; };
    std::string badChecksum = reply(0x30, 5);
    // Sets the first byte's top four bits to 2, which the status text reports as the received
    // checksum 0x2.
    badChecksum[0] = static_cast<char>((badChecksum[0] & 0x0F) | 0x20);
    std::string ceAndBadChecksum = reply(0x30, 5, 0, true);
    // Flips two of the top bits of a frame that carries the error flag; the expected text shows
    // the communication error reported ahead of the bad checksum.
    ceAndBadChecksum[0] = static_cast<char>(ceAndBadChecksum[0] ^ 0x50);
    const Case cases[] = {
        {reply(0x30, 5), 0x30, "OK"},
        {reply(0x30, 5, 1), 0x30, "XE"},
        {reply(0x30, 5, 2), 0x30, "AEA"},
        {reply(0x30, 5, 3), 0x30, "CP"},
        {reply(0x30, 5, 0, true), 0x30, "Communication error"},
        {ceAndBadChecksum, 0x30, "Communication error"},
        {badChecksum, 0x30, "Checksum error (expected 0x6, received 0x2)"},
        {reply(0x31, 5), 0x30, "Register address mismatched"},
        {"", 0x30, "Register address mismatched"},  // the filler reply names NOP
        {"", 0x00, "No response"},
    };
    for (const auto& c : cases) {
        // An empty reply queues nothing, so the filler answers: it mismatches a request for 0x30
        // but, matching a NOP request, gives "No response".
        script->respond(c.reply.empty() ? Chunks{} : Chunks{c.reply});
        EXPECT_EQ(status(c.request), c.status) << c.status;
    }
    // On a mismatch the returned record is the reply's, not the request's: address 0x31, which the
    // catalogue names PWR.
    script->respond({reply(0x31, 7)});
    auto [s, record] = it.transact(std::make_shared<Register>(0x30), false);
    EXPECT_EQ(record->address(), 0x31u);
    EXPECT_EQ(record->name(), "PWR");
}

TEST_F(Link, WorkedExampleWriteFrame) {
    connectDirect();
    script->respond({std::string("\x60\x30\x00\x05", 4)});
    // Pins the exact bytes of a write of 5 to 0x30; toModulePacket shows the same four bytes as
    // one hex word, and a null request returns the very record object of the last exchange.
    auto [status, record] = it.transact(std::make_shared<Register>(0x30, 5), true);
    EXPECT_EQ(status, "OK");
    EXPECT_EQ(record->data(), 5u);
    EXPECT_EQ(script->written, std::string("\x71\x30\x00\x05", 4));
    EXPECT_EQ(it.toModulePacket()->text(), "MODULE_BOUND_PACKET 0x71300005");
    EXPECT_EQ(it.lastPacket()->data(), 5u);
    EXPECT_EQ(it.transact(nullptr, false).second, record);
}

TEST_F(Link, ReadGathersAcrossAttemptsAndFillsMissingReplies) {
    connectDirect();
    // The read gathers across both chunks and returns all six bytes, more than the four asked,
    // printing nothing.
    script->respond({"ab", "cdef"});
    it.write("x");
    EXPECT_EQ(it.read(4), "abcdef");
    EXPECT_EQ(printed, "");
    // With nothing waiting the read returns a whole 4-byte filler frame, not the one byte asked,
    // and prints kNoData.
    EXPECT_EQ(it.read(1), std::string(4, '\0'));
    EXPECT_EQ(printed, std::string(ITLA::kNoData) + "\n");
    printed.clear();
    it.flushBuffer();
    EXPECT_EQ(printed, "");
}

// More than 4 bytes gathered (a reply in two parts where the second part is a whole frame, or a
// reply with a byte more) is a bad reply like any other: a status text, never an exception, with
// the record of the last 4 bytes. The raw frame exchange still refuses to fill a frame from it.
TEST_F(Link, OverlongReplyIsAStatus) {
    connectDirect();
    // Half a frame, an empty chunk, then a whole frame: six bytes gathered, and the record is
    // built from the last four, the whole frame.
    script->respond({reply(0x30, 1).substr(0, 2), "", reply(0x30, 1)});
    auto [status, record] = it.transact(std::make_shared<Register>(0x30), false);
    EXPECT_EQ(status, "Reply length error (expected 4 bytes, received 6)");
    EXPECT_EQ(record->address(), 0x30u);  // the last 4 bytes: the most recent frame on the line
    script->respond({reply(0x30, 1) + "!"});
    EXPECT_EQ(this->status(0x30), "Reply length error (expected 4 bytes, received 5)");
    script->respond({reply(0x30, 1).substr(0, 2), "", reply(0x30, 1)});
    // The status text reaches a command's result as its first tuple item rather than as an
    // exception.
    EXPECT_EQ(runCommand(it, *findCommand("channel1"), {}).as<TupleValue>().items.at(0).as<std::string>(),
              "Reply length error (expected 4 bytes, received 6)");

    script->respond({reply(0x30, 1) + "!"});
    auto frame = std::make_shared<ModuleBoundPacket>();
    // The raw frame exchange throws on the five gathered bytes instead of filling the frame.
    EXPECT_THROW(it.packet(frame, true), ValueError);
    EXPECT_EQ(it.lastPacket()->value(), 0x04000000u);  // the fresh frame stays stored
}

TEST_F(Link, IsLockedPollsUntilPendingClears) {
    connectDirect();
    // A zero timeout sends exactly one NOP (4 bytes written) and, with this reply's data, reports
    // no lock and 0 seconds.
    script->respond({reply(0, 0x0100)});
    EXPECT_EQ(it.isLocked(0), std::make_pair(false, 0.0));
    EXPECT_EQ(script->written.size(), 4u);
    script->respond({reply(0, 0x0100)});
    script->respond({reply(0, 0x0100)});
    script->respond({reply(0, 0x0010)});
    // With time to spare it keeps polling: three more NOPs for the three queued replies, 16 bytes
    // in all, locked on the third, well before 25 seconds.
    auto [locked, seconds] = it.isLocked(25.0);
    EXPECT_TRUE(locked);
    EXPECT_LT(seconds, 25.0);
    EXPECT_EQ(script->written.size(), 16u);

    // Only a valid NOP reply with PENDING clear is a lock: none of these is, whatever its data.
    std::string garbled = reply(0, 0x0010);
    // Flipping one bit of the first byte makes the frame fail its check even though its data would
    // pass.
    garbled[0] = static_cast<char>(garbled[0] ^ 0x40);
    for (const Chunks& bad : {Chunks{}, Chunks{reply(0, 0x0010, 1)}, Chunks{reply(0, 0x0010, 0, true)},
                              Chunks{reply(0x30, 0x0000)}, Chunks{garbled}, Chunks{reply(0, 0x0010, 3)}}) {
        script->respond(bad);
        EXPECT_EQ(it.isLocked(0), std::make_pair(false, 0.0));
    }
}

TEST_F(Link, DebugTraceLines) {
    connectDirect();
    it.debugLevel(3);
    script->respond({reply(0x30, 5)});
    status(0x30);
    // Each header is dashes around the title, 23 + 33 + 23 and 24 + 31 + 24, both 79 columns.
    std::string reqHeader = std::string(23, '-') + " Mode = READ, To Module Register " + std::string(23, '-');
    std::string repHeader = std::string(24, '-') + " Mode = READ, To Host Register " + std::string(24, '-');
    EXPECT_EQ(reqHeader.size(), 79u);
    EXPECT_EQ(repHeader.size(), 79u);
    EXPECT_EQ(printed, reqHeader + "\n" + Register(0x30).text() + "\n" + repHeader + "\n" + Register(0x30, 5).text() + "\n");

    printed.clear();
    it.debugLevel(ITLA::DEBUG_PACKET | ITLA::DEBUG_PACKET_STRING);
    script->respond({reply(0x30, 5)});
    status(0x30);
    // 31 + 18 + 31 makes the 80-column packet header; the 81st character is its newline.
    EXPECT_EQ(printed.substr(0, 81), std::string(31, '-') + " To Module Packet " + std::string(31, '-') + "\n");
    EXPECT_NE(printed.find("MODULE_BOUND_PACKET 0x30300000\n"), std::string::npos);
    EXPECT_NE(printed.find(std::string(32, '-') + " To Host Packet " + std::string(32, '-') + "\n"), std::string::npos);
    // A null argument only reads the level, here the sum of the two packet flags; setting 0
    // returns the new level, 0.
    EXPECT_EQ(it.debugLevel(std::nullopt), 44u);
    EXPECT_EQ(it.debugLevel(0), 0u);
}

TEST_F(Link, ClosedPortAndFailingDevice) {
    // Each of these needs an open port; flushing and disconnecting a closed link do nothing and
    // raise nothing.
    EXPECT_THROW(it.nop(), UsageError);
    EXPECT_THROW(it.read(1), UsageError);
    EXPECT_THROW(it.writeString("x"), UsageError);
    EXPECT_THROW(it.isLocked(0), UsageError);
    EXPECT_NO_THROW(it.flushBuffer());
    EXPECT_NO_THROW(it.disconnect());

    connectDirect();
    // A failing device read surfaces as SerialError, and disconnect still closes the link
    // afterwards.
    script->fail_reads = true;
    EXPECT_THROW(it.nop(), SerialError);
    it.disconnect();
    EXPECT_FALSE(it.isOpen());
    it.setFamilySwitch(Family::Legacy, Value(1LL));
    it.disconnect();
    // A family switch set on a closed link survives a disconnect.
    EXPECT_TRUE(truthy(it.familySwitch(Family::Legacy)));
}

TEST_F(Link, ReadStringTakesOnlyWhatIsWaiting) {
    connectDirect();
    // readString waits for nothing: with no data it returns an empty string, not a filler frame.
    EXPECT_EQ(it.readString(10), "");
    script->respond({"he", "llo"});
    it.writeString("?");
    // Asked for three, it returns every waiting byte of both chunks.
    EXPECT_EQ(it.readString(3), "hello");
    script->respond({"\xff"});
    it.writeString("?");
    // A byte that does not decode raises DecodeError instead of being returned.
    EXPECT_THROW(it.readString(1), DecodeError);
}
