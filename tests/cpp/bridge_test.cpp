// The chassis bridge: frame lines out, reply lines in, through a scripted port.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/errors.h"
#include "commands/command_table.h"
#include "link/bridge_line.h"
#include "link/itla.h"
#include "scripted_port.h"
#include "test_timings.h"

using namespace valdane;
using namespace valdane::testing;

namespace {

Bytes bytes(std::initializer_list<int> b) {
    Bytes out;
    for (int c : b) out.push_back(static_cast<char>(c));
    return out;
}

struct Bridge : ::testing::Test {
    std::shared_ptr<PortScript> script = std::make_shared<PortScript>();
    std::string printed;
    CommandContext it{[this](const std::string& s) { printed += s; }, scriptedOpener(script)};

    // A scripted line has its bytes at once or never: a missing reply line costs 0.3 s, not 1 s.
    Bridge() { it.setTimings(shortTimings()); }

    Value run(const std::string& name, std::vector<Value> args = {}) {
        return runCommand(it, *findCommand(name), std::move(args));
    }
    void connect(long long chassis = 1, long long slot = 1, long long device = 1) {
        script->respond({"\r\nOK;"});
        ASSERT_EQ(text(it.connectOrlo(PortDesignation{4LL}, chassis, slot, device), 1), "Calvix/Orlo Connected");
        script->written.clear();
    }
    static std::string text(const Value& v, std::size_t i) { return v.as<TupleValue>().items.at(i).as<std::string>(); }
    std::string status(unsigned address) { return it.transact(std::make_shared<Register>(address), false).first.text(); }
};

}  // namespace

TEST(BridgeLine, ReplyLinesOfBothFormsAndWhatIsRefused) {
    struct Case {
        std::string line;
        Bytes frame;
        Bytes payload;  // long form only
    };
    const Case good[] = {
        {"60,30,00,05;", bytes({0x60, 0x30, 0x00, 0x05}), {}},
        {"\r\n60,30,00,05;", bytes({0x60, 0x30, 0x00, 0x05}), {}},
        {"C8,Ff,0a,B;", bytes({0xC8, 0xFF, 0x0A, 0x0B}), {}},
        // Long form: AEA for the register, data 0, with a checksum that passes.
        {"02,57,00,64,01,2c,ff;", bytes({0x02, 0x57, 0x00, 0x00}), bytes({0x00, 0x64, 0x01, 0x2C, 0xFF})},
        {"zz,01,41,42,43,00;\r\n", bytes({0x32, 0x01, 0x00, 0x00}), bytes({0x41, 0x42, 0x43, 0x00})},
    };
    for (const Case& c : good) {
        const BridgeReply r = parseBridgeReply(c.line);
        EXPECT_EQ(r.frame, c.frame) << c.line;
        EXPECT_EQ(r.long_form, !c.payload.empty()) << c.line;
        EXPECT_EQ(r.payload, c.payload) << c.line;
    }
    const std::pair<std::string, std::string> bad[] = {
        {"", "nothing arrived"},
        {"\r\n", "nothing arrived"},
        {"60,30,00,05", "no closing"},
        {"60,30,05;", "2 commas"},
        {";", "0 commas"},
        {"60,30,,05;", "a field is empty"},
        {"60,3g,00,05;", "\"3g\" is not a hexadecimal byte"},
        {"60,30,00,100;", "\"100\" is above 0xff"},
        {"02,57,00,64,01,2c,0x1;", "\"0x1\" is not"},
        {"60,30,00,\x01\x02;", "\"60,30,00,\\x01\\x02;\""},
    };
    for (const auto& [line, why] : bad) {
        try {
            parseBridgeReply(line);
            ADD_FAILURE() << "accepted " << line;
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
        }
    }
}

TEST(BridgeLine, FrameLinesAndUnitNumbers) {
    EXPECT_EQ(bridgeFrameLine("1,1,1", 0x30, 0xABCD, true), "byp 1,1,1,1,30,ab,cd;");
    EXPECT_EQ(bridgeFrameLine("2,5,1", 0x01, 0, false), "byp 2,5,1,0,01,00,00;");
    EXPECT_THROW(bridgeFrameLine("1,1,1", 0x100, 0, false), ValueError);
    const std::pair<double, std::string> numbers[] = {{2.5, "2"}, {3.5, "4"}, {-1.0, "-1"}, {2.4999, "2"}, {7.0, "7"}};
    for (const auto& [n, text] : numbers) EXPECT_EQ(bridgeUnitNumber(n), text) << n;
    EXPECT_THROW(bridgeUnitNumber(std::numeric_limits<double>::infinity()), ValueError);
}

TEST_F(Bridge, ConnectSendsThePassLineAndNeedsASemicolon) {
    ::unsetenv("VALDANE_BRIDGE_PASSWORD");
    connect();
    EXPECT_EQ(script->opened.back(), comPortDevice(4) + "@115200");
    EXPECT_EQ(it.description(), "Description: ITLA\nPort       : COM4\nBaud       : 115200\n");
    EXPECT_EQ(it.calvix(), 1);

    ::setenv("VALDANE_BRIDGE_PASSWORD", "s3cret", 1);
    script->written.clear();
    EXPECT_EQ(text(run("connectCalvix", {Value(5LL)}), 1), "Unit not responding");  // nothing answers
    ::unsetenv("VALDANE_BRIDGE_PASSWORD");
    EXPECT_EQ(script->written, "pass s3cret;");
    EXPECT_FALSE(it.isOpen());
    EXPECT_EQ(it.calvix(), 0);
    EXPECT_EQ(text(run("connectOrlo", {Value("COMX")}), 1), "Invalid Port Entry");
    EXPECT_EQ(printed, "");

    // The pass line echoed back is not the answer: the line after it is, within the same second.
    const std::pair<Chunks, std::string> answers[] = {
        {{"\r\npass marigold;\r\n", "OK;"}, "Calvix/Orlo Connected"},
        {{"pass marigold;\r\nOK;\r\n"}, "Calvix/Orlo Connected"},
        {{"pass marigold;"}, "Unit not responding"},
    };
    for (const auto& [chunks, outcome] : answers) {
        script->respond(chunks);
        EXPECT_EQ(text(run("connectCalvix", {Value(5LL)}), 1), outcome);
    }
}

TEST_F(Bridge, FrameLinesCarryTheUnitAndRepliesComeBackAsFrames) {
    connect(2, 5, 1);
    script->respond({"60,30,00,05;"});
    auto [status, record] = it.transact(std::make_shared<Register>(0x30), false);
    EXPECT_EQ(status, "OK");
    EXPECT_EQ(record->data(), 5u);
    EXPECT_EQ(script->written, "byp 2,5,1,0,30,00,00;");
    EXPECT_EQ(it.toModulePacket()->text(), "MODULE_BOUND_PACKET 0x30300000");

    // Raw operations: write() turns a frame into its line, read() gives a reply line's frame bytes.
    script->written.clear();
    script->respond({"\r\n", "61,14,00,02;"});
    EXPECT_EQ(it.write(Bytes("\x61\x14\x00\x02", 4)), 21u);
    EXPECT_EQ(script->written, "byp 2,5,1,1,14,00,02;");
    EXPECT_EQ(it.read(1), Bytes("\x61\x14\x00\x02", 4));
    EXPECT_THROW(it.write("abc"), ValueError);

    script->written.clear();
    EXPECT_THROW(it.reset(), UsageError);
    EXPECT_EQ(script->written, "");
    try {
        it.reset();
    } catch (const UsageError& e) {
        EXPECT_STREQ(e.what(), "Command not valid for Calvix");
    }
}

TEST_F(Bridge, LongRepliesHandTheirBytesToTheExtendedReads) {
    connect();
    script->respond({"02,01,41,42,43,00;"});
    EXPECT_EQ(run("devTyp").as<TupleValue>().items[1].as<TupleValue>().items[1].as<std::string>(), "ABC");
    EXPECT_EQ(script->written, "byp 1,1,1,0,01,00,00;");
    EXPECT_TRUE(it.calvixAea().empty());

    // A short reply with status AEA finds no payload: an empty text.
    script->respond({"32,01,00,00;"});
    const Value again = run("devTyp");
    EXPECT_EQ(text(again, 0), "AEA");
    EXPECT_EQ(again.as<TupleValue>().items[1].as<TupleValue>().items[1].as<std::string>(), "");

    script->respond({"02,58,00,64,01,2c,ff;"});
    const Value temps = run("temps");
    const auto& words = temps.as<TupleValue>().items[1].as<TupleValue>().items[1].as<ListValue>().items;
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[2].as<long long>(), 65280);
}

// A stored payload does not hide a corrupted short reply: only the frame built from a long line
// gets its checksum made up; the unit's own frame is always tested.
TEST_F(Bridge, StoredPayloadNeverMasksABadChecksum) {
    connect();
    script->respond({"02,57,00,64,01;"});
    EXPECT_EQ(status(0x57), "AEA");
    EXPECT_EQ(it.calvixAea().size(), 3u);
    script->respond({"20,30,00,05;"});  // checksum nibble 2, BIP-4 6
    EXPECT_EQ(status(0x30), "Checksum error (expected 0x6, received 0x2)");
    EXPECT_EQ(it.calvixAea().size(), 3u);
}

TEST_F(Bridge, ReplyLinesThatCannotBeUsedFailAndStoreNothing) {
    connect();
    it.setCalvixAea("kept");
    for (const Chunks& reply : {Chunks{}, Chunks{"60,30,00"}, Chunks{"60,30;"}, Chunks{"02,57,00,64,xx;"}}) {
        script->respond(reply);
        EXPECT_THROW(status(0x30), UsageError);
        EXPECT_EQ(it.calvixAea(), "kept");
    }
    // flushBuffer drops one line and ignores a bad one; a long line still leaves its payload.
    script->respond({"garbage;"});
    it.writeString("x");
    it.flushBuffer();
    script->respond({"02,57,00,64,01;"});
    it.writeString("x");
    it.flushBuffer();
    EXPECT_EQ(it.calvixAea(), Bytes("\x00\x64\x01", 3));
}

TEST_F(Bridge, ALateOrDoubledReplyLineIsDroppedBeforeTheNextRequest) {
    connect();
    script->respond({"60,30,00,05;", "\r\n"});
    script->respond({"50,31,00,07;", "50,31,00,07;"});  // answered twice
    script->respond({"80,32,00,09;"});
    EXPECT_EQ(status(0x30), "OK");
    EXPECT_EQ(printed, "");  // the line end after a reply is no stale data
    it.debugLevel(ITLA::DEBUG_PACKET_STRING);
    EXPECT_EQ(status(0x31), "OK");
    auto [status, record] = it.transact(std::make_shared<Register>(0x32), false);
    EXPECT_EQ(status, "OK");
    EXPECT_EQ(record->data(), 9u);
    EXPECT_NE(printed.find("Discarded 12 stale bytes before the request: \"50,31,00,07;\"\n"), std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("Discarded 2"), std::string::npos) << printed;

    // A reply line is read in blocks: what came after its ";" in the same block is not part of it,
    // and is dropped before the next request as if it had stayed at the port.
    printed.clear();
    script->respond({"60,30,00,05;\r\n61,31,00,06;\r\n"});
    script->respond({"50,31,00,07;"});
    EXPECT_EQ(it.transact(std::make_shared<Register>(0x30), false).second->data(), 5u);
    EXPECT_EQ(it.transact(std::make_shared<Register>(0x31), false).second->data(), 7u);
    EXPECT_NE(printed.find("Discarded 16 stale bytes before the request: \"\\r\\n61,31,00,06;\\r\\n\"\n"),
              std::string::npos)
        << printed;
}

TEST_F(Bridge, DisconnectLeavesBridgeModeAndKeepsTheUnit) {
    connect(3, 2, 1);
    it.setCalvixAea("x");
    it.disconnect();
    EXPECT_EQ(it.calvix(), 0);
    EXPECT_EQ(it.calvixAea(), "x");
    EXPECT_EQ(it.addressField("chassis").as<long long>(), 3);
    EXPECT_EQ(it.writeStringCalvix(0x30, 0xABCD, Value("WRITE")), "byp 3,2,1,1,30,ab,cd;");
    EXPECT_EQ(it.writeStringCalvix(0x30, 0xABCD, Value("READ")), "byp 3,2,1,0,30,ab,cd;");
    EXPECT_THROW(it.writeStringCalvix(0x30, 0x10000, Value("READ")), ValueError);
    it.setAddressField("slot", Value(4.5));
    EXPECT_EQ(it.writeStringCalvix(1, 0, Value()), "byp 3,4,1,0,01,00,00;");
    EXPECT_THROW(it.setAddressField("device", Value("one")), TypeError);
    EXPECT_EQ(it.readStringCalvix("60,30,00,05;"), Bytes("\x60\x30\x00\x05", 4));
}
