// The amplifier's text commands: connectAmbrel's port, the exchanges with the virtual amplifier,
// the wait before a reply is read, and the replies that cannot be read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "base/errors.h"
#include "commands/families/amplifier_reply.h"
#include "commands/command_table.h"
#include "scripted_port.h"
#include "sim/virtual_amplifier.h"
#include "test_timings.h"
#include "unread_bytes.h"

using namespace valdane;
using namespace valdane::testing;

namespace {

struct Opened {
    std::string device;
    unsigned baud = 0;
    std::chrono::milliseconds timeout{0};
};

class Amplifier : public ::testing::Test {
protected:
    Amplifier() { ::setenv("VALDANE_COM53", amplifier.devicePath().c_str(), 1); }

    Value run(const std::string& name, std::vector<Value> args = {}) {
        return runCommand(it, *findCommand(name), std::move(args));
    }

    // Waits until at least `count` bytes wait unread on the link's port (false after a generous bound).
    bool waitForUnreadBytes(std::size_t count) { return valdane::testing::waitForUnreadBytes(it, linkPort, count); }

    sim::VirtualAmplifier amplifier;
    std::vector<Opened> opened;
    std::string printed;
    SerialPort* linkPort = nullptr;  // the port opened last, owned by `it`
    CommandContext it{[this](const std::string& s) { printed += s; },
            [this](const std::string& device, unsigned baud, std::chrono::milliseconds timeout) {
                opened.push_back({device, baud, timeout});
                auto opened_port = openSerialPort(device, baud, timeout);
                linkPort = opened_port.get();
                return opened_port;
            }};
};

}  // namespace

TEST_F(Amplifier, ConnectOpensTheComPortAt9600WithAOneSecondTimeout) {
    for (const Value& port : {Value(53), Value("53"), Value("COM53"), Value("com53"), Value(amplifier.devicePath())}) {
        printed.clear();
        EXPECT_TRUE(run("connectAmbrel", {port, 115200}).isNone());
        EXPECT_EQ(printed, "Connected\n");
        ASSERT_FALSE(opened.empty());
        EXPECT_EQ(opened.back().device, amplifier.devicePath());
        EXPECT_EQ(opened.back().baud, 9600u);
        EXPECT_EQ(opened.back().timeout, std::chrono::milliseconds(1000));
    }
    // The module link's records stay as they were.
    EXPECT_EQ(it.port(), 0u);
    EXPECT_EQ(it.baud(), 0u);
    EXPECT_EQ(it.familySwitch(Family::Ambrel).as<long long>(), 1);

    // A port that cannot be opened: the error propagates, the link and the switch are unchanged.
    it.setFamilySwitch(Family::Ambrel, Value(0));
    printed.clear();
    ::setenv("VALDANE_COM54", "/nonexistent/valdane-amplifier", 1);
    EXPECT_THROW(run("connectAmbrel", {54}), SerialError);
    EXPECT_THROW(run("connectAmbrel", {"abc"}), SerialError);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(it.familySwitch(Family::Ambrel).as<long long>(), 0);
    EXPECT_TRUE(it.isOpen());
}

TEST_F(Amplifier, TextExchangesWithTheAmplifier) {
    it.setTimings(shortTimings());  // the amplifier answers at once; each query waits 0.1 s
    EXPECT_THROW(run("AmbrelPower"), UsageError);  // no link yet
    run("connectAmbrel", {53});
    run("setAmbrelxx", {0});  // the switch is not consulted
    EXPECT_EQ(it.familySwitch(Family::Ambrel).as<long long>(), 0);

    EXPECT_TRUE(run("AmbrelWavelength", {980.7}).isNone());
    EXPECT_EQ(run("AmbrelWavelength").as<long long>(), 980);
    EXPECT_DOUBLE_EQ(run("AmbrelPower").as<double>(), 12.5);
    EXPECT_EQ(run("AmbrelSerial").as<std::string>(), "AMB0000001");
    EXPECT_EQ(run("AmbrelModel").as<std::string>(), "AMB-20");
    EXPECT_EQ(amplifier.commands(),
              (std::vector<std::string>{":SYSTEM:WAVELENTH 0980;", ":SYSTEM:WAVELENGTH ?;", ":SYSTEM:POWER ?;",
                                        ":SYSTEM:CONFIG:SERIAL ?;", ":SYSTEM:CONFIG:MODEL ?;"}));

    amplifier.replaceNextReply("PWR twelve dBm;");
    try {
        run("AmbrelPower");
        ADD_FAILURE() << "an unreadable reply was accepted";
    } catch (const UsageError& e) {
        EXPECT_NE(std::string(e.what()).find("\"PWR twelve dBm;\""), std::string::npos) << e.what();
    }
    amplifier.setSilent(true);
    EXPECT_THROW(run("AmbrelSerial"), UsageError);
}

// A reply that comes after the answering wait is not the answer to the next query, and a reply
// labelled for another query, or an error reply, is refused with a clear error instead of being read.
// With the short timings the wait is 0.1 s; the late reply comes 0.5 s after it.
TEST_F(Amplifier, LateAndForeignRepliesAreNeverTakenForTheAnswer) {
    it.setTimings(shortTimings());
    run("connectAmbrel", {53});
    amplifier.delayNextReply(shortTimings().amplifier_answer_wait + std::chrono::milliseconds(500));
    EXPECT_THROW(run("AmbrelWavelength"), UsageError);  // nothing within the wait
    // The late "WL 1550 nm;" arrives and waits unread when the next query goes out.
    ASSERT_TRUE(waitForUnreadBytes(std::string("WL 1550 nm;").size())) << "the late reply never came";
    EXPECT_DOUBLE_EQ(run("AmbrelPower").as<double>(), 12.5);
    EXPECT_EQ(run("AmbrelWavelength").as<long long>(), 1550);

    const struct {
        const char* command;
        std::string reply;
        std::string error_part;
    } cases[] = {
        {"AmbrelPower", "WL 1550 nm;", "does not answer \":SYSTEM:POWER ?;\""},
        {"AmbrelSerial", "ERROR 42;", "The amplifier refused \":SYSTEM:CONFIG:SERIAL ?;\": it answered \"ERROR 42;\""},
        {"AmbrelModel", "SN AMB0000001;", "does not answer \":SYSTEM:CONFIG:MODEL ?;\""},
        {"AmbrelWavelength", "ERR;", "The amplifier refused"},
    };
    for (const auto& c : cases) {
        amplifier.replaceNextReply(c.reply);
        try {
            run(c.command);
            ADD_FAILURE() << c.command << " took " << c.reply;
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error_part), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(run("AmbrelSerial").as<std::string>(), "AMB0000001");
}

TEST_F(Amplifier, QueryWaitsHalfASecondAndDropsWhatWasWaiting) {
    auto script = std::make_shared<PortScript>();
    CommandContext scripted({}, scriptedOpener(script));
    runCommand(scripted, *findCommand("connectAmbrel"), {Value(7)});
    EXPECT_EQ(script->opened, std::vector<std::string>{comPortDevice(7) + "@9600"});

    // A reply already waiting (one that came after an earlier query's wait) answers nothing asked now.
    script->pending.push_back("WL 980 nm;");
    script->respond({"WL 1550 nm;"});
    const auto start = std::chrono::steady_clock::now();
    const Value r = runCommand(scripted, *findCommand("AmbrelWavelength"), {});
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(r.as<long long>(), 1550);
    EXPECT_EQ(script->written, ":SYSTEM:WAVELENGTH ?;");
}

TEST(AmplifierReply, ParsesWhatTheQueriesNeed) {
    EXPECT_EQ(parseAmplifierWhole(kWavelengthQuery, "WL 1550 nm;"), 1550);
    EXPECT_EQ(parseAmplifierWhole(kWavelengthQuery, "WL 1550\r\n"), 1550);
    EXPECT_EQ(parseAmplifierWhole(kWavelengthQuery, "\r\nwavelength +980"), 980);
    EXPECT_DOUBLE_EQ(parseAmplifierReal(kPowerQuery, "PWR -3.25 dBm;"), -3.25);
    EXPECT_DOUBLE_EQ(parseAmplifierReal(kPowerQuery, "POWER 1e1 dBm"), 10.0);
    EXPECT_EQ(parseAmplifierText(kSerialQuery, "SN AB1234;"), "AB1234");
    EXPECT_EQ(parseAmplifierText(kModelQuery, "MODEL A B;tail"), "A B");
    EXPECT_EQ(parseAmplifierText(kSerialQuery, "SN ;"), "");

    for (const char* bad : {"", "WL1550;", "WL 1550;", "WL  1550 nm;", "WL 15x0 nm;", "WL +-5 nm",
                            "WL 99999999999999999999 nm", "PWR 1550 nm;", "SN 1550 nm;", "ERR 1550 nm;"})
        EXPECT_THROW(parseAmplifierWhole(kWavelengthQuery, bad), UsageError) << bad;
    for (const char* bad : {"PWR", "PWR abc dBm;", "PWR 1.5.2 dBm", "WL 1550 nm;", "ERROR 42;", "ERR"})
        EXPECT_THROW(parseAmplifierReal(kPowerQuery, bad), UsageError) << bad;
    for (const char* bad : {"SN AB1234", "SNAB1234;", "ERROR 42;", "MODEL AB1234;"})
        EXPECT_THROW(parseAmplifierText(kSerialQuery, bad), UsageError) << bad;
    try {
        parseAmplifierText(kSerialQuery, "SN \x01\"x");
        ADD_FAILURE();
    } catch (const UsageError& e) {
        EXPECT_NE(std::string(e.what()).find("\"SN \\x01\\\"x\""), std::string::npos) << e.what();
    }
}

// Amplifiers label their replies in their own ways: any label is taken but an error reply and a
// label that another query's answer carries.
TEST(AmplifierReply, TakesAnyLabelButAnotherQuerysOrAnError) {
    EXPECT_EQ(parseAmplifierWhole(kWavelengthQuery, "XX 1550 nm;"), 1550);
    EXPECT_EQ(parseAmplifierWhole(kWavelengthQuery, "lambda 980 nm;"), 980);
    EXPECT_DOUBLE_EQ(parseAmplifierReal(kPowerQuery, "PW -3.25 dBm;"), -3.25);
    EXPECT_DOUBLE_EQ(parseAmplifierReal(kPowerQuery, "P 7"), 7.0);
    EXPECT_EQ(parseAmplifierText(kSerialQuery, "S/N AB1234;"), "AB1234");
    EXPECT_EQ(parseAmplifierText(kModelQuery, "MD AMP-7;"), "AMP-7");
    EXPECT_EQ(parseAmplifierText(kModelQuery, "model AMP-7;"), "AMP-7");

    const struct {
        const AmplifierQuery& query;
        const char* reply;
        const char* error_part;
    } refused[] = {
        {kModelQuery, "SN AMB0000001;", "labelled for another query"},
        {kModelQuery, "serial AMB0000001;", "labelled for another query"},
        {kSerialQuery, "MODEL AMP-7;", "labelled for another query"},
        {kPowerQuery, "wavelength 1550 nm;", "labelled for another query"},
        {kWavelengthQuery, "POWER 12;", "labelled for another query"},
        {kModelQuery, "ERROR 42;", "The amplifier refused"},
        {kPowerQuery, "\r\nerr 5;", "The amplifier refused"},
    };
    for (const auto& c : refused) {
        try {
            parseAmplifierText(c.query, c.reply);
            ADD_FAILURE() << c.reply << " was taken for the answer to " << c.query.command;
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error_part), std::string::npos) << e.what();
        }
    }
}

// The whole exchange with amplifiers whose labels differ from the virtual amplifier's own.
TEST(AmplifierLabels, QueriesTakeTheAmplifiersOwnLabels) {
    const sim::AmplifierLabels label_sets[] = {
        {"W", "PW", "S/N", "MD"},
        {"LAMBDA", "P_OUT", "SERNO", "TYPE"},
        {"wl", "pwr", "sn", "model"},
    };
    for (const sim::AmplifierLabels& labels : label_sets) {
        sim::AmplifierOptions options;
        options.power = -3.25;
        options.model = "AMP-7";
        options.labels = labels;
        sim::VirtualAmplifier amplifier(options);
        CommandContext it;
        it.setTimings(shortTimings());
        runCommand(it, *findCommand("connectAmbrel"), {Value(amplifier.devicePath())});
        EXPECT_EQ(runCommand(it, *findCommand("AmbrelWavelength"), {}).as<long long>(), 1550) << labels.wavelength;
        EXPECT_DOUBLE_EQ(runCommand(it, *findCommand("AmbrelPower"), {}).as<double>(), -3.25) << labels.power;
        EXPECT_EQ(runCommand(it, *findCommand("AmbrelSerial"), {}).as<std::string>(), "AMB0000001") << labels.serial;
        EXPECT_EQ(runCommand(it, *findCommand("AmbrelModel"), {}).as<std::string>(), "AMP-7") << labels.model;
    }
    EXPECT_TRUE(sim::parseAmplifierLabels("W,PW,S/N,MD"));
    for (const char* bad : {"", "W,PW,SN", "W,PW,SN,MD,X", "W,,SN,MD", "W,P W,SN,MD", "W,PW;,SN,MD"})
        EXPECT_FALSE(sim::parseAmplifierLabels(bad)) << bad;
}
