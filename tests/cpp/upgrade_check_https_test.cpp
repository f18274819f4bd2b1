// The version check end to end: the real HTTPS client against a status page served on 127.0.0.1
// by tests/tools/status_page_server.py, whose certificate is signed by a CA made for the test run.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "temp_folder.h"
#include "update/https_client.h"
#include "update/upgrade_check.h"

extern char** environ;

namespace valdane::update {
namespace {

using testing::TempFolder;

// The status page server, one for all tests of the suite; it ends when its standard input closes.
class StatusPageServer {
public:
    StatusPageServer() {
        int toServer[2], fromServer[2];
        if (::pipe(toServer) != 0 || ::pipe(fromServer) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toServer[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromServer[1], 1);
        posix_spawn_file_actions_addclose(&actions, toServer[1]);
        posix_spawn_file_actions_addclose(&actions, fromServer[0]);
        const std::string script = VALDANE_TEST_TOOLS_DIR "/status_page_server.py";
        const std::string dir = folder.path().string();
        char* argv[] = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str()),
                        const_cast<char*>(dir.c_str()), nullptr};
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toServer[0]);
        ::close(fromServer[1]);
        input_ = toServer[1];
        if (spawned != 0) {
            pid_ = -1;
            ::close(fromServer[0]);
            return;
        }
        FILE* out = ::fdopen(fromServer[0], "r");
        if (out && std::fscanf(out, "%d %d", &port, &silentPort) != 2) port = silentPort = 0;
        if (out) std::fclose(out);
    }
    ~StatusPageServer() {
        if (input_ >= 0) ::close(input_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }
    std::string ca() const { return (folder / "ca.pem").string(); }
    std::string requests() const { return folder.read("requests.log"); }

    TempFolder folder;
    int port = 0;
    int silentPort = 0;

private:
    pid_t pid_ = -1;
    int input_ = -1;
};

class AnswerYes : public CheckDialogs {
public:
    Answer ask(const std::string&, const std::string&) override { return Answer::Yes; }
    void tell(const std::string& title, const std::string& text) override { told.push_back(title + "|" + text); }
    std::vector<std::string> told;
};

class UpgradeCheckHttps : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new StatusPageServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(server->port, 0) << "the status page server did not start";
        ::setenv("VALDANE_CA_BUNDLE", server->ca().c_str(), 1);
        checkIsDue();
    }
    void checkIsDue() {
        folder.write("Version", "[LASTCHECK] = '01-Jan-2020'\n[VERSION] = '3.2.15'\n");
        store.getValues(folder / "Version", today(), "3.2.15");
    }
    void TearDown() override { ::unsetenv("VALDANE_CA_BUNDLE"); }

    // The check as the console runs it: the real GET, with the CA from VALDANE_CA_BUNDLE; the
    // tests of the time-out give a short one (the program's is pinned below).
    CheckOutcome check(const std::string& url, std::chrono::milliseconds timeout = HttpsOptions{}.timeout) {
        HttpsOptions options = httpsOptionsFromEnvironment();
        options.timeout = timeout;
        return upgradecheck(store, folder / "Version", today(), dialogs,
                            [&](const std::string& u) { return httpsGet(u, options); },
                            {url, "https://127.0.0.1/support"});
    }
    std::string lastCheckInFile() {
        VersionStore saved;
        saved.parse(folder.read("Version"));
        return *saved.find("LASTCHECK");
    }

    static constexpr std::chrono::milliseconds kShortTimeout{400};
    static StatusPageServer* server;
    TempFolder folder;
    VersionStore store;
    AnswerYes dialogs;
};

StatusPageServer* UpgradeCheckHttps::server = nullptr;

TEST_F(UpgradeCheckHttps, VersionsDiffer) {
    EXPECT_EQ(check(server->url("/CLI_VERSION_STATUS")), CheckOutcome::OtherVersion);
    EXPECT_EQ(dialogs.told, std::vector<std::string>{
                                "Check for Latest Version|Current Version: [3, 2, 15]. Latest version: [3, 2, 17]\n"
                                "----Added sweep triggers\n----Faster connect\n"
                                "Download new version from https://127.0.0.1/support \nSuspend check for 5 days."});
    EXPECT_EQ(lastCheckInFile(), formatDate(addDays(today(), -25)));
    EXPECT_NE(server->requests().find("/CLI_VERSION_STATUS Cache-Control: no-cache\n"), std::string::npos)
        << server->requests();
}

TEST_F(UpgradeCheckHttps, EqualVersionsAndRedirects) {
    EXPECT_EQ(check(server->url("/equal")), CheckOutcome::UpToDate);
    EXPECT_EQ(dialogs.told,
              std::vector<std::string>{"Check for Latest Version|Latest Version Installed. Suspending check for 30 days."});
    EXPECT_EQ(lastCheckInFile(), formatDate(today()));

    // A redirect is followed; one to itself ends after a few rounds as a failure.
    checkIsDue();
    EXPECT_EQ(check(server->url("/redirect")), CheckOutcome::OtherVersion);
    checkIsDue();
    EXPECT_THROW(check(server->url("/loop")), HttpsError);
}

// Each failure leaves LASTCHECK alone and shows no box; the status bar's line says why.
TEST_F(UpgradeCheckHttps, FailuresLeaveLastCheckAloneAndSayWhy) {
    const std::string port = std::to_string(server->port);
    const struct {
        std::string url;
        bool trustTheTestCa;
        const char* statusLine;
    } cases[] = {
        {server->url("/short"), true, "Version check: page not understood"},  // names "3.2"
        {server->url("/missing"), true, "Version check: page not understood"},
        // The system's store does not trust the test CA.
        {server->url("/CLI_VERSION_STATUS"), false, "Version check: certificate not trusted (127.0.0.1)"},
        {"https://127.0.0.1:1/CLI_VERSION_STATUS", true, "Version check: cannot reach 127.0.0.1"},
        {"http://127.0.0.1:" + port + "/CLI_VERSION_STATUS", true, "Version check: GET of the status page failed: "},
    };
    for (const auto& c : cases) {
        if (c.trustTheTestCa) {
            ::setenv("VALDANE_CA_BUNDLE", server->ca().c_str(), 1);
        } else {
            ::unsetenv("VALDANE_CA_BUNDLE");
        }
        try {
            check(c.url);
            ADD_FAILURE() << c.url << " did not fail";
        } catch (...) {
            const std::string line = checkFailureText(std::current_exception());
            EXPECT_TRUE(line.starts_with(c.statusLine)) << c.url << ": " << line;
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(dialogs.told.empty());
    EXPECT_EQ(lastCheckInFile(), "01-Jan-2020");
}

// The program's own time-out; the tests run with a short one.
TEST(HttpsOptions, TheProgramsTimeOutIsTenSeconds) {
    EXPECT_EQ(HttpsOptions{}.timeout, std::chrono::seconds(10));
}

// The setting that changes it: seconds, whole or with a fraction; anything else is refused with
// the variable's name.
TEST(HttpsOptions, TheTimeOutSettingTakesSeconds) {
    using std::chrono::milliseconds;
    const struct {
        const char* value;  // nullptr: unset
        std::optional<milliseconds> timeout;
        bool refused;
    } cases[] = {
        {nullptr, std::nullopt, false}, {"", std::nullopt, false},  {"10", milliseconds(10000), false},
        {"2.5", milliseconds(2500), false}, {"0.1", milliseconds(100), false}, {"600", milliseconds(600000), false},
        {"0", std::nullopt, true},      {"0.05", std::nullopt, true}, {"601", std::nullopt, true},
        {"-3", std::nullopt, true},     {"10s", std::nullopt, true},  {" 10", std::nullopt, true},
        {"nan", std::nullopt, true},    {"ten", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value) ::setenv("VALDANE_HTTPS_TIMEOUT", c.value, 1);
        else ::unsetenv("VALDANE_HTTPS_TIMEOUT");
        if (c.refused) {
            try {
                httpsTimeoutFromEnvironment();
                ADD_FAILURE() << "accepted";
            } catch (const std::invalid_argument& error) {
                EXPECT_NE(std::string(error.what()).find("VALDANE_HTTPS_TIMEOUT is \"" + std::string(c.value) + "\""),
                          std::string::npos) << error.what();
            }
        } else {
            EXPECT_EQ(httpsTimeoutFromEnvironment(), c.timeout);
        }
    }
    ::unsetenv("VALDANE_HTTPS_TIMEOUT");
}

// Below the program's 10 s: a request that ignored the time-out it was given (and so ran into
// the default, or into none) takes longer than this, however loaded the machine.
constexpr double kWellBelowTheDefault = 6.0;

std::chrono::milliseconds elapsedSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

TEST_F(UpgradeCheckHttps, ServerThatNeverAnswersEndsAtTheTimeOut) {
    const auto start = std::chrono::steady_clock::now();
    try {
        check("https://127.0.0.1:" + std::to_string(server->silentPort) + "/CLI_VERSION_STATUS", kShortTimeout);
        ADD_FAILURE() << "the silent server gave a page";
    } catch (...) {
        EXPECT_EQ(checkFailureText(std::current_exception()), "Version check: no answer from 127.0.0.1 within 0.4 s");
    }
    const auto elapsed = elapsedSince(start);
    EXPECT_LT(elapsed.count() / 1000.0, kWellBelowTheDefault) << "the time-out given did not end the request";
    EXPECT_EQ(lastCheckInFile(), "01-Jan-2020");
}

// The process's peak resident memory so far, in KiB.
long peakMemoryKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// A page without end or one announced as 100 MB ends at the size limit, with the memory bounded,
// and the check fails as for any other failure; a page that trickles without end ends at the
// time-out, which counts the whole transfer.
TEST_F(UpgradeCheckHttps, PagesWithoutEndAreCutAtTheSizeLimitAndTheTimeOut) {
    const long before = peakMemoryKb();
    for (const char* path : {"/endless", "/huge"}) {
        try {
            check(server->url(path));
            ADD_FAILURE() << path << " was read";
        } catch (const HttpsError& error) {
            EXPECT_NE(std::string(error.what()).find("the page is larger than 1048576 bytes"), std::string::npos)
                << path << ": " << error.what();
            EXPECT_EQ(checkFailureText(std::current_exception()), "Version check: page from 127.0.0.1 too large");
        }
    }
    EXPECT_LT(peakMemoryKb() - before, 32 * 1024) << "KiB more at the peak";
    EXPECT_EQ(lastCheckInFile(), "01-Jan-2020");
    EXPECT_TRUE(dialogs.told.empty());

    HttpsOptions options = httpsOptionsFromEnvironment();
    HttpsOptions shortWait = options;
    shortWait.timeout = kShortTimeout;
    const auto start = std::chrono::steady_clock::now();
    try {
        httpsGet(server->url("/trickle"), shortWait);
        ADD_FAILURE() << "the trickling page was read to an end";
    } catch (const HttpsError& error) {
        EXPECT_NE(std::string(error.what()).find("timed out"), std::string::npos) << error.what();
    }
    // The page never pauses for 0.4 s: only a time-out that counts the whole transfer ends it.
    const auto elapsed = elapsedSince(start);
    EXPECT_LT(elapsed.count() / 1000.0, kWellBelowTheDefault) << "the time-out did not end the request";

    // The limit itself: the real page passes at its own size and not one byte below.
    const std::size_t size = httpsGet(server->url("/CLI_VERSION_STATUS"), options).size();
    options.maxBodyBytes = size;
    EXPECT_EQ(httpsGet(server->url("/CLI_VERSION_STATUS"), options).size(), size);
    options.maxBodyBytes = size - 1;
    EXPECT_THROW(httpsGet(server->url("/CLI_VERSION_STATUS"), options), HttpsError);
}

}  // namespace
}  // namespace valdane::update
